// A command-line argument naming a file that the parser opens for reading
// before the command runs; a file that cannot be opened fails the parse.
// "-" names standard input, and a leading "~" (alone or before "/") the
// home directory.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

struct InputFile {
  std::string path;
  std::shared_ptr<std::FILE> file;  // closed when the last holder lets go (never standard input)

  // The whole content; failures read "read <path>: <reason>".
  lib::errors::Result<std::string> ReadAll() const;
  void Close() { file.reset(); }
};

// The reason of a failed system call on a file, as messages show it
// ("no such file or directory").
std::string SystemReason(int err);

}  // namespace corvane::cli

namespace corvane::lib::cli {
// Opens the named file; failures read "open <path>: <reason>", with the path
// as typed.
template <>
errors::Result<corvane::cli::InputFile> ParseValue<corvane::cli::InputFile>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_
