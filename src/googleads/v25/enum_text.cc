#include "googleads/v25/enum_text.h"

namespace corvane::googleads::v25 {

std::string EnumValueText(const google::protobuf::EnumDescriptor& type, int number) {
  if (const auto* value = type.FindValueByNumber(number)) return value->name();
  return std::to_string(number);
}

}  // namespace corvane::googleads::v25
