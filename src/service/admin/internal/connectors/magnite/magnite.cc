#include "service/admin/internal/connectors/magnite/magnite.h"

#include <memory>

#include "lib/setup/slot.h"

namespace corvane::service::admin::internal::connectors::magnite {
namespace {

constinit lib::setup::Slot<std::map<std::string, std::string>> values("magnite");

}  // namespace

const std::map<std::string, std::string>& DeviceIDTypes() { return values.Get(); }

void Setup() {
  values.Set(std::make_unique<std::map<std::string, std::string>>(std::map<std::string, std::string>{
      {"a", "idfa"}, {"g", "aaid"}, {"r", "rida"}, {"s", "tifa"}, {"i4", "ip"}, {"i6", "ip"}}));
}

}  // namespace corvane::service::admin::internal::connectors::magnite
