#include "service/cleanroom/v0/v0.h"

#include <fmt/format.h>

#include "lib/setup/slot.h"

namespace corvane::service::cleanroom::v0 {
namespace {

using lib::validation::Error;

struct Values {
  Error request_missing, invalid_cleanroom_name, invalid_member_name;
};

std::unique_ptr<const Values> Build();

constinit lib::setup::Slot<Values> values("cleanroom/v0", Build);

}  // namespace

const Error& RequestMissingError() { return values.Get().request_missing; }
const Error& InvalidCleanroomNameError() { return values.Get().invalid_cleanroom_name; }
const Error& InvalidMemberNameError() { return values.Get().invalid_member_name; }

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->request_missing = {common::FIELD_CODE_NOT_FOUND, "Request message is missing"};
  v->invalid_cleanroom_name = {
      common::FIELD_CODE_MALFORMED,
      fmt::format("invalid cleanroom's resource name, it must match /{}/", CleanroomResource()->NamePattern())};
  v->invalid_member_name = {
      common::FIELD_CODE_MALFORMED,
      fmt::format("invalid member's resource name, it must match /{}/", MemberResource()->NamePattern())};
  return v;
}

}  // namespace

}  // namespace corvane::service::cleanroom::v0
