// Normalisation of raw values before they become identifiers.
#ifndef CORVANE_LIB_NORMALIZE_NORMALIZE_H_
#define CORVANE_LIB_NORMALIZE_NORMALIZE_H_

#include <string>
#include <string_view>

namespace corvane::lib::normalize {

// An e-mail address as it is hashed: leading and trailing (Unicode) white
// space removed, then every character mapped to lower case. No validation.
std::string Email(std::string_view email);

}  // namespace corvane::lib::normalize

#endif  // CORVANE_LIB_NORMALIZE_NORMALIZE_H_
