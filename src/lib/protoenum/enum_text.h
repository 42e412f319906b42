// The text of an enumeration value: its declared name, or the number in
// decimal digits when the enumeration declares no value with that number (an
// undeclared number read from the wire is kept as it came).
#ifndef CORVANE_LIB_PROTOENUM_ENUM_TEXT_H_
#define CORVANE_LIB_PROTOENUM_ENUM_TEXT_H_

#include <string>
#include <type_traits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

namespace corvane::lib::protoenum {

std::string EnumText(const google::protobuf::EnumDescriptor& type, int number);

// For a generated enumeration type; `number` may be an undeclared value.
template <typename E>
  requires google::protobuf::is_proto_enum<E>::value
std::string EnumText(E number) {
  return EnumText(*google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(number));
}

}  // namespace corvane::lib::protoenum

#endif  // CORVANE_LIB_PROTOENUM_ENUM_TEXT_H_
