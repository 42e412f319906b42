#include "cmd/corvane-cli/cli/commands/trait_schema/kind_names.h"

#include <array>

#include "lib/protojson/print.h"

namespace corvane::cli::commands {
namespace {

struct KindName {
  std::string_view short_name;
  std::string_view enum_name;
};

// The kinds of trait, event-schema column and dimension-table column types,
// which share their enumeration names.
const std::array<KindName, 5>& KindNames() {
  static constexpr std::array<KindName, 5> kNames = {{
      {"bool", "KIND_BOOL"},
      {"int", "KIND_INT64"},
      {"float", "KIND_FLOAT64"},
      {"string", "KIND_STRING"},
      {"list", "KIND_LIST"},
  }};
  return kNames;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON string that starts with the quote at `begin`: the
// position after its closing quote, or the end of the text when unclosed.
size_t StringEnd(std::string_view text, size_t begin) {
  for (size_t i = begin + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

void KindLongNames(nlohmann::ordered_json& doc) {
  if (doc.is_array()) {
    for (auto& element : doc) KindLongNames(element);
    return;
  }
  if (!doc.is_object()) return;
  for (auto& [key, value] : doc.items()) {
    if (key == "kind" && value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      for (const KindName& k : KindNames()) {
        if (name == k.short_name) {
          value = std::string(k.enum_name);
          break;
        }
      }
    } else {
      KindLongNames(value);
    }
  }
}

std::string ShortKindNames(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool kind_value_next = false;  // the last token was the key "kind" (and its colon)
  size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c != '"') {
      if (!IsBlank(c) && c != ':') kind_value_next = false;
      out += c;
      ++i;
      continue;
    }
    const size_t end = StringEnd(json, i);
    const std::string_view token = json.substr(i, end - i);
    size_t next = end;
    while (next < json.size() && IsBlank(json[next])) ++next;
    const bool is_key = next < json.size() && json[next] == ':';
    bool renamed = false;
    if (!is_key && kind_value_next && token.size() >= 2) {
      const std::string_view content = token.substr(1, token.size() - 2);
      for (const KindName& k : KindNames()) {
        if (content == k.enum_name) {
          out += '"';
          out += k.short_name;
          out += '"';
          renamed = true;
          break;
        }
      }
    }
    if (!renamed) out += token;
    kind_value_next = is_key && token == "\"kind\"";
    i = end;
  }
  return out;
}

lib::errors::Error PrintWithShortKindNames(CliContext& ctx, const google::protobuf::Message& message) {
  auto text = lib::protojson::Print(message);
  if (!text) return text.error();
  return ctx.Print(ShortKindNames(*text) + "\n");
}

}  // namespace corvane::cli::commands
