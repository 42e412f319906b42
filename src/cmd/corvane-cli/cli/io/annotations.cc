#include "cmd/corvane-cli/cli/io/annotations.h"

#include <nlohmann/json.hpp>

#include "lib/unicode/unicode.h"

namespace corvane::cli::io {
namespace {

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string ParseMessage(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

lib::errors::Result<std::optional<Annotations>> ParseAnnotations(std::string_view text) {
  if (text.empty()) return std::optional<Annotations>();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return lib::errors::Fail(lib::errors::Wrap(lib::errors::New(ParseMessage(e)), "json.Unmarshal"));
  }
  if (doc.is_null()) return std::optional<Annotations>();
  if (!doc.is_object()) {
    return lib::errors::Fail(lib::errors::Wrap(
        lib::errors::New("json: cannot unmarshal {} into an object of strings", doc.type_name()),
        "json.Unmarshal"));
  }
  Annotations annotations;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) {
      annotations[key] = "";
    } else if (value.is_string()) {
      annotations[key] = value.get<std::string>();
    } else {
      return lib::errors::Fail(lib::errors::Wrap(
          lib::errors::New("json: cannot unmarshal {} into the value of {}, which must be a string",
                           value.type_name(), lib::unicode::Quote(key)),
          "json.Unmarshal"));
    }
  }
  return std::optional<Annotations>(std::move(annotations));
}

}  // namespace corvane::cli::io
