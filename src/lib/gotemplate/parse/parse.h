// Parser of the template language: text to parse trees.
#ifndef CORVANE_LIB_GOTEMPLATE_PARSE_PARSE_H_
#define CORVANE_LIB_GOTEMPLATE_PARSE_PARSE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/gotemplate/parse/node.h"

namespace corvane::lib::gotemplate::parse {

// Nesting limits that keep the parser's recursion (and the evaluator's)
// within the stack of a thread, also under the sanitizers.
inline constexpr int kMaxParenDepth = 100;     // "max expression depth exceeded"
inline constexpr int kMaxControlDepth = 200;   // "max nesting depth exceeded"

struct ParseOutput {
  // Trees by template name: the top-level one and one per define or block.
  std::map<std::string, std::shared_ptr<Tree>, std::less<>> trees;
  // Empty on success; otherwise the message, "template: name:line: ...".
  std::string error;
};

// Parses `text` as the template `name`. `has_function` answers whether a
// function name is defined (function tables plus built-ins); an identifier for
// which it answers false is a parse error.
ParseOutput Parse(std::string_view name, std::string_view text,
                  const std::function<bool(std::string_view)>& has_function);

// Go's strconv.Unquote for "...", `...` and '...' literals.
bool Unquote(std::string_view quoted, std::string* out);

}  // namespace corvane::lib::gotemplate::parse

#endif  // CORVANE_LIB_GOTEMPLATE_PARSE_PARSE_H_
