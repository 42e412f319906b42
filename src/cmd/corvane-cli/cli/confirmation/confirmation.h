// The yes-or-no question asked before a destructive command.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CONFIRMATION_CONFIRMATION_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CONFIRMATION_CONFIRMATION_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "lib/cli/command.h"

namespace corvane::cli::confirmation {

// The longest answer read: far more than any "y" or "yes" with blanks around
// it. A longer one is refused.
inline constexpr size_t kMaxAnswerBytes = 64 << 10;

// Writes "<question> [y/N]: " ("Are you sure [y/N]: " for an empty question)
// to standard output and reads one line from standard input. True when the
// answer agrees; otherwise writes "answer is not 'y' or 'yes', aborting" and
// returns false. An empty line, end of input or a read failure is no.
bool Input(std::string_view question);
// The same over the given streams.
bool Input(std::string_view question, std::FILE* in, std::FILE* out);

// Whether a line agrees: its first word (after leading blanks, up to a blank
// or the end) is "y" or "yes" in any letter case, by Unicode simple case
// folding.
bool Agrees(std::string_view line);

// The flag of the commands that ask.
struct Options {
  bool assume_yes = false;

  // Declares --assume-yes/-y.
  void Declare(lib::cli::Command& cmd);

  // True without asking under --assume-yes, else the answer to Input.
  bool Confirm(std::string_view question) const { return assume_yes || Input(question); }
};

}  // namespace corvane::cli::confirmation

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CONFIRMATION_CONFIRMATION_H_
