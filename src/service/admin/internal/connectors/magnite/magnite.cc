#include "service/admin/internal/connectors/magnite/magnite.h"

#include <memory>

#include "lib/setup/slot.h"

namespace corvane::service::admin::internal::connectors::magnite {
namespace {

std::unique_ptr<const std::map<std::string, std::string>> Build();

constinit lib::setup::Slot<std::map<std::string, std::string>> values("magnite", Build);

}  // namespace

const std::map<std::string, std::string>& DeviceIDTypes() { return values.Get(); }

namespace {

std::unique_ptr<const std::map<std::string, std::string>> Build() {
  return std::make_unique<std::map<std::string, std::string>>(std::map<std::string, std::string>{
      {"a", "idfa"}, {"g", "aaid"}, {"r", "rida"}, {"s", "tifa"}, {"i4", "ip"}, {"i6", "ip"}});
}

}  // namespace

}  // namespace corvane::service::admin::internal::connectors::magnite
