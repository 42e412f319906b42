// The deployment environment of the server side.
#ifndef CORVANE_LIB_UTIL_UTIL_H_
#define CORVANE_LIB_UTIL_UTIL_H_

#include <string>

namespace corvane::lib::util {

// CORVANE_ENVIRONMENT as read at the first call (once); empty when it was unset.
const std::string& Environment();

// The variable's current value (empty when unset).
std::string ReadEnvironment();

}  // namespace corvane::lib::util

#endif  // CORVANE_LIB_UTIL_UTIL_H_
