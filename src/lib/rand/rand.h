// Short random identifiers from the process-wide pseudo-random generator
// (seeded once per process; not for secrets).
#ifndef CORVANE_LIB_RAND_RAND_H_
#define CORVANE_LIB_RAND_RAND_H_

#include <string>

namespace corvane::lib::rand {

// A random non-negative 31-bit number as 8 lower-case hex digits ("%08x"),
// so the first digit is 0 to 7.
std::string ShortHex();

// A lower-case letter followed by the last 7 digits of a ShortHex.
std::string IDSlug();

}  // namespace corvane::lib::rand

#endif  // CORVANE_LIB_RAND_RAND_H_
