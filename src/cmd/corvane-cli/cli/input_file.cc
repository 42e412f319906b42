#include "cmd/corvane-cli/cli/input_file.h"

#include <cerrno>
#include <cstdlib>

#include "lib/io/whole_file.h"

namespace corvane::cli {

lib::errors::Result<std::string> InputFile::ReadAll(const FileKind& kind) const {
  if (!file) return lib::errors::Fail(lib::errors::New("read {}: file already closed", path));
  return lib::io::ReadWholeFile(file.get(), kind.name, path, kind.max_bytes);
}

}  // namespace corvane::cli

namespace corvane::lib::cli {
template <>
errors::Result<corvane::cli::InputFile> ParseValue<corvane::cli::InputFile>(std::string_view text) {
  corvane::cli::InputFile f;
  f.path = std::string(text);
  f.opened_path = f.path;
  if (f.path == "-") {
    // Standard input stays open for the rest of the process.
    f.file = std::shared_ptr<std::FILE>(stdin, [](std::FILE*) {});
    return f;
  }
  std::string open_path = f.path;
  if (open_path == "~" || open_path.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      open_path = std::string(home) + open_path.substr(1);
    }
  }
  f.opened_path = open_path;
  std::FILE* file = std::fopen(open_path.c_str(), "rbe");
  if (file == nullptr) return errors::Fail(errors::New("open {}: {}", f.path, corvane::cli::SystemReason(errno)));
  f.file = std::shared_ptr<std::FILE>(file, [](std::FILE* p) { std::fclose(p); });
  return f;
}
}  // namespace corvane::lib::cli
