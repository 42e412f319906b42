// Map flags: entries key=value separated by ";", the flag repeatable.
//
//   KeyValues renames;                          // --rename-map 'a=b;c=d'
//   c.Flag("rename-map", &renames);
//   for (const auto& [from, to] : renames.entries) ...
//
// Commas are no separators here (a value may hold them); an empty entry is
// skipped, and a later entry of the same key wins.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_KEY_VALUES_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_KEY_VALUES_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli {

struct KeyValues {
  std::map<std::string, std::string> entries;
};

}  // namespace corvane::cli

namespace corvane::lib::cli::internal {

// An entry without "=" fails with "expected <key>=<value> but got <entry>"
// (the entry quoted).
template <>
class FieldBinding<corvane::cli::KeyValues> final : public Binding {
 public:
  FieldBinding(corvane::cli::KeyValues* target, bool) : target_(target) {}
  errors::Error Set(const std::vector<std::string>& texts) override {
    std::map<std::string, std::string> entries;
    for (const std::string& text : texts) {
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
          return errors::New("expected <key>=<value> but got {}", unicode::Quote(entry));
        }
        entries[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
    }
    target_->entries = std::move(entries);
    return errors::Error();
  }
  bool IsList() const override { return true; }

 private:
  corvane::cli::KeyValues* target_;
};

}  // namespace corvane::lib::cli::internal

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_KEY_VALUES_H_
