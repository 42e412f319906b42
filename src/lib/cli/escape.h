// Text from outside the program (the node's messages, its version), made safe
// to print on a terminal.
#ifndef CORVANE_LIB_CLI_ESCAPE_H_
#define CORVANE_LIB_CLI_ESCAPE_H_

#include <string>
#include <string_view>

namespace corvane::lib::cli {

// `text` with every character that does not print (controls such as the
// terminal's escape sequences, line breaks, invalid bytes) written the way %q
// writes it ("\x1b", "\n", "\xff", "\u0085"); everything else, quotes and
// backslashes included, as it is. ASCII characters in `keep` stay too (the
// line breaks of a message of several lines).
std::string EscapeNonPrinting(std::string_view text, std::string_view keep = {});

}  // namespace corvane::lib::cli

#endif  // CORVANE_LIB_CLI_ESCAPE_H_
