// The reader of the configuration file and of service-account key files:
// strict JSON into a document, with the parser's own position and reason on
// failure, and a bound on nesting so that a hostile file cannot exhaust the
// stack of whatever walks the document afterwards.
//
//   auto doc = jsonw::Parse(R"({"contexts": {}})");
//   if (!doc) return doc.error();  // "parse error at line 1, column 3: ..."
#ifndef CORVANE_LIB_JSONW_READER_H_
#define CORVANE_LIB_JSONW_READER_H_

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/errors/errors.h"

namespace corvane::lib::jsonw {

// Arrays and objects nested deeper than this are refused. The files read here
// nest four levels; the bound leaves room for members the reader ignores.
inline constexpr int kMaxDepth = 1000;

struct ParseOptions {
  // An object that holds two members of one name is refused ("json:
  // duplicate member <name quoted>"); else the last of them is kept.
  bool unique_members = false;
};

// Parses one JSON text. Fails with the parser's message (line, column, what
// was expected) or with "json: nesting exceeds 1000 levels".
errors::Result<nlohmann::json> Parse(std::string_view text, const ParseOptions& options = {});

}  // namespace corvane::lib::jsonw

#endif  // CORVANE_LIB_JSONW_READER_H_
