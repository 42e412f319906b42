// Wire bytes as spaced lowercase hex ("08 00"), for readable expectations.
#ifndef CORVANE_LIB_PROTOTEST_HEX_H_
#define CORVANE_LIB_PROTOTEST_HEX_H_

#include <string>
#include <string_view>

namespace corvane::lib::prototest {

std::string Hex(std::string_view bytes);

// The inverse of Hex; spaces are ignored. Aborts on anything but hex digit
// pairs, as its input is always a test's own literal.
std::string Unhex(std::string_view text);

}  // namespace corvane::lib::prototest

#endif  // CORVANE_LIB_PROTOTEST_HEX_H_
