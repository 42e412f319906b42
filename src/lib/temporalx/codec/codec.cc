#include "lib/temporalx/codec/codec.h"

#include "lib/setup/slot.h"

namespace corvane::lib::temporalx::codec {
namespace {

std::unique_ptr<const errors::Error> Build();

constinit setup::Slot<errors::Error> values("temporalx/codec", Build);

}  // namespace

const errors::Error& ErrExternalBodyMissing() { return values.Get(); }

namespace {

std::unique_ptr<const errors::Error> Build() {
  return std::make_unique<errors::Error>(errors::New("temporalx: external body is missing"));
}

}  // namespace

}  // namespace corvane::lib::temporalx::codec
