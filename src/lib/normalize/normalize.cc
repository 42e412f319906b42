#include "lib/normalize/normalize.h"

#include "lib/unicode/unicode.h"

namespace corvane::lib::normalize {

std::string Email(std::string_view email) { return unicode::ToLower(unicode::TrimSpace(email)); }

}  // namespace corvane::lib::normalize
