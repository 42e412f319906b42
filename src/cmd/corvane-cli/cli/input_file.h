// A command-line argument naming a file that the parser opens for reading
// before the command runs; a file that cannot be opened fails the parse.
// "-" names standard input, and a leading "~" (alone or before "/") the
// home directory.
//
// A command reads such a file whole only through ReadAll, which holds no
// more than the bound of the file's kind: a device or a pipe without end
// ("/dev/zero", a FIFO whose writer goes on) fails there.
//
//   auto text = file.ReadAll(kKeyFile);
//   if (!text) return text.error();  // "key file /dev/zero is over the 1048576 byte limit"
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

// What a whole-read file holds, as messages name it, and the most bytes it
// may have: far more than a real file of the kind comes near.
struct FileKind {
  std::string_view name;
  size_t max_bytes;
};

// A service-account key: one context record or key object of a few kilobytes.
inline constexpr FileKind kKeyFile{"key file", 1 << 20};
// Cloud credentials handed to the node as they are.
inline constexpr FileKind kCredentialsFile{"credentials file", 1 << 20};
// A Delta Sharing profile: an address and a token.
inline constexpr FileKind kProfileFile{"profile file", 1 << 20};
// A JSON list of definitions sent in one call (trait schemas): tens of
// thousands of entries fit.
inline constexpr FileKind kDefinitionsFile{"definitions file", 16 << 20};

struct InputFile {
  std::string path;         // as typed
  std::string opened_path;  // the file opened: "~" expanded ("-": standard input)
  std::shared_ptr<std::FILE> file;  // closed when the last holder lets go (never standard input)

  // The rest of the content, at most `kind.max_bytes` of it: a longer file
  // fails with "<kind> <path> is over the <max> byte limit", a failed read
  // with "read <path>: <reason>".
  lib::errors::Result<std::string> ReadAll(const FileKind& kind) const;
  void Close() { file.reset(); }
};

// The reason of a failed system call on a file, as messages show it
// ("no such file or directory").
using lib::errors::SystemReason;

}  // namespace corvane::cli

namespace corvane::lib::cli {
// Opens the named file; failures read "open <path>: <reason>", with the path
// as typed.
template <>
errors::Result<corvane::cli::InputFile> ParseValue<corvane::cli::InputFile>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_INPUT_FILE_H_
