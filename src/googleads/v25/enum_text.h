#ifndef CORVANE_GOOGLEADS_V25_ENUM_TEXT_H_
#define CORVANE_GOOGLEADS_V25_ENUM_TEXT_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <string>

namespace corvane::googleads::v25 {

// The text form of an enumeration value: the name that the enumeration
// declares for the number, or, for a number it does not declare (enumerations
// are open, so any 32-bit number can be held), the number in decimal digits
// with a leading "-" when negative. The generated *_Name functions give an
// empty text in that case instead.
std::string EnumValueText(const google::protobuf::EnumDescriptor& type, int number);

// The same for a value of a generated enumeration type.
template <typename E>
std::string EnumValueText(E value) {
  return EnumValueText(*google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

}  // namespace corvane::googleads::v25

#endif  // CORVANE_GOOGLEADS_V25_ENUM_TEXT_H_
