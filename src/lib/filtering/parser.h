// The text language of list filters (the list-filter syntax of AIP-160):
//
//   filter     = [expression]
//   expression = sequence {"AND" sequence}
//   sequence   = factor {factor}              (two or more: a FUZZY call)
//   factor     = term {"OR" term}
//   term       = ["NOT" | "-"] simple
//   simple     = restriction | "(" expression ")"
//   restriction= comparable [comparator arg]  (comparators = != < <= > >= :)
//   comparable = member | function
//   member     = name {"." name}              (name: bare text or quoted string)
//   function   = name "(" [arg {"," arg}] ")"
//
// A member is a field reference (ExprField); a single quoted string is a
// string literal. Which members are fields and which are values is settled
// by the compiler. Every call is checked against the given functions and
// their argument counts.
#ifndef CORVANE_LIB_FILTERING_PARSER_H_
#define CORVANE_LIB_FILTERING_PARSER_H_

#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/filtering/expr.h"
#include "lib/filtering/sql.h"

namespace corvane::lib::filtering {

// Nesting deeper than this is refused (it bounds the parser's stack).
inline constexpr int kMaxFilterDepth = 64;

// The tree of `filter`, or no tree (nullptr) for an empty filter.
errors::Result<ExprPtr> ParseFilter(std::string_view filter, const std::vector<FuncDecl>& funcs);

}  // namespace corvane::lib::filtering

#endif  // CORVANE_LIB_FILTERING_PARSER_H_
