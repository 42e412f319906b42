#include "cmd/corvane-cli/cli/sort_fields.h"

#include <cctype>
#include <string>

namespace corvane::cli {

std::vector<::admin::SortField> SortFields(std::string_view text, bool trim) {
  std::vector<::admin::SortField> out;
  while (true) {
    const size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    if (trim) {
      while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
      while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    }
    ::admin::SortField& sort = out.emplace_back();
    if (piece.starts_with("-")) {
      sort.set_desc(true);
      piece.remove_prefix(1);
    }
    sort.set_key(std::string(piece));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace corvane::cli
