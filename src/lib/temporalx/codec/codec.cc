#include "lib/temporalx/codec/codec.h"

#include "lib/setup/slot.h"

namespace corvane::lib::temporalx::codec {
namespace {

constinit setup::Slot<errors::Error> values("temporalx/codec");

}  // namespace

const errors::Error& ErrExternalBodyMissing() { return values.Get(); }

void Setup() { values.Set(std::make_unique<errors::Error>(errors::New("temporalx: external body is missing"))); }

}  // namespace corvane::lib::temporalx::codec
