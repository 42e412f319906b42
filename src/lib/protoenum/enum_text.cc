#include "lib/protoenum/enum_text.h"

namespace corvane::lib::protoenum {

std::string EnumText(const google::protobuf::EnumDescriptor& type, int number) {
  if (const google::protobuf::EnumValueDescriptor* value = type.FindValueByNumber(number)) {
    return value->name();
  }
  return std::to_string(number);
}

}  // namespace corvane::lib::protoenum
