// Test helper: a coarse syntax check of rendered BigQuery SQL. It follows
// string literals ('...', "...", r'...'), quoted names (`...`) and "--"
// comments, and reports the first unbalanced parenthesis or unclosed quote.
#ifndef CORVANE_LIB_BQX_TESTING_SQL_SHAPE_H_
#define CORVANE_LIB_BQX_TESTING_SQL_SHAPE_H_

#include <string>
#include <string_view>

namespace corvane::lib::bqx::testing {

// Empty when the shape is sound, else what is wrong and where.
inline std::string SqlShapeProblem(std::string_view sql) {
  int depth = 0;
  for (size_t i = 0; i < sql.size(); i++) {
    char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t nl = sql.find('\n', i);
      if (nl == std::string_view::npos) break;
      i = nl;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      bool raw = c != '`' && i > 0 && (sql[i - 1] == 'r' || sql[i - 1] == 'R');
      size_t start = i;
      for (i++; i < sql.size() && sql[i] != c; i++) {
        if (sql[i] == '\n') return "newline in quoted text at " + std::to_string(start);
        if (sql[i] == '\\' && !raw) i++;
      }
      if (i >= sql.size()) return "unclosed quote at " + std::to_string(start);
      continue;
    }
    if (c == '(') depth++;
    if (c == ')' && --depth < 0) return "unbalanced ) at " + std::to_string(i);
  }
  if (depth != 0) return "unclosed ( (" + std::to_string(depth) + ")";
  return "";
}

}  // namespace corvane::lib::bqx::testing

#endif  // CORVANE_LIB_BQX_TESTING_SQL_SHAPE_H_
