#include "lib/dbx/query.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::lib::dbx {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The keywords and names of a statement fold ASCII letters alone, whatever
// the locale of the process or of the calling thread (a Turkish one lowers
// 'I' to another letter than 'i', a Latin-1 one takes bytes of UTF-8 for
// letters).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlpha(char c) { return (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The WHERE clause `conditions` (" WHERE ..." or empty) made ready for one
// more condition ANDed to them all: " WHERE (...) AND ", or " WHERE ".
std::string WhereAnd(std::string_view conditions) {
  constexpr std::string_view kWhere = " WHERE ";
  if (conditions.empty()) return std::string(kWhere);
  return " WHERE (" + std::string(conditions.substr(kWhere.size())) + ") AND ";
}

void AppendPlaceholder(std::string* out, int* next, const Dialect& d) {
  if (d.use_index_placeholders) {
    *out += '$';
    *out += std::to_string((*next)++);
  } else {
    *out += '?';
    ++*next;
  }
}

// Index of the last keyword IN (any case) standing between separators.
std::size_t FindLastIn(std::string_view s) {
  auto before = [](char c) { return IsSpace(c) || c == '|' || c == ')' || c == '?'; };
  auto after = [](char c) { return IsSpace(c) || c == '|' || c == '(' || c == '?'; };
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 1; i + 2 < s.size(); ++i) {
    if (Lower(s[i]) == 'i' && Lower(s[i + 1]) == 'n' && before(s[i - 1]) && after(s[i + 2])) {
      found = i;
    }
  }
  return found;
}

// A select entry of two or more plain name parts joined by ".".
bool IsDottedNamePath(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    if (i < s.size() && s[i] == '"') ++i;
    if (i >= s.size() || !IsAlpha(s[i])) return false;
    while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]))) ++i;
    if (i < s.size() && s[i] == '"') ++i;
    ++parts;
    if (i == s.size()) return parts >= 2;
    if (s[i] != '.') return false;
    ++i;
  }
}

std::string Unquoted(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '"') out += c;
  }
  return out;
}

bool IsNameChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// One past the end of the quoted name, string, dollar-quoted string or
// comment that starts at s[i], as the server's lexer reads them, or i where
// none starts there: in a string that E or e starts a backslash escapes the
// next byte; a doubled quote stands for one; "$tag$" opens a string that
// the same tag closes; "--" runs to the end of the line and "/*" to its
// "*/", nested. One left open runs to the end.
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
  constexpr std::size_t kNone = std::string_view::npos;
  const char c = s[i];
  const char next = i + 1 < s.size() ? s[i + 1] : '\0';
  // Whether s[at] starts a token, not continuing a name before it.
  auto starts_token = [&](std::size_t at) { return at == 0 || !IsNameChar(s[at - 1]); };
  if (c == '"' || c == '\'') {
    const bool escapes = c == '\'' && i > 0 && Lower(s[i - 1]) == 'e' && starts_token(i - 1);
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      if (escapes && s[j] == '\\') {
        ++j;
      } else if (s[j] == c) {
        if (j + 1 < s.size() && s[j + 1] == c) {
          ++j;
        } else {
          return j + 1;
        }
      }
    }
    return s.size();
  }
  if (c == '-' && next == '-') {
    const std::size_t end = s.find_first_of("\n\r", i);
    return end == kNone ? s.size() : end + 1;
  }
  if (c == '/' && next == '*') {
    int depth = 0;
    for (std::size_t j = i; j + 1 < s.size(); ++j) {
      if (s[j] == '/' && s[j + 1] == '*') {
        ++depth;
        ++j;
      } else if (s[j] == '*' && s[j + 1] == '/') {
        ++j;
        if (--depth == 0) return j + 1;
      }
    }
    return s.size();
  }
  if (c == '$' && starts_token(i) && !IsDigit(next)) {
    std::size_t j = i + 1;
    while (j < s.size() && s[j] != '$' && IsNameChar(s[j])) ++j;
    if (j == s.size() || s[j] != '$') return i;
    const std::string_view tag = s.substr(i, j + 1 - i);
    const std::size_t end = s.find(tag, j + 1);
    return end == kNone ? s.size() : end + tag.size();
  }
  return i;
}

// Whether `s` ends inside a "--" comment, which would take in what the
// runtime writes after it on its line.
bool EndsInLineComment(std::string_view s) {
  if (s.find("--") == std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t end = SkipQuoted(s, i);
    if (end == i) {
      ++i;
      continue;
    }
    if (end == s.size() && s[i] == '-' && s.back() != '\n' && s.back() != '\r') return true;
    i = end;
  }
  return false;
}

// Appends a text of the caller's, ended by a line break where it ends in a
// line comment: what follows it is the runtime's, never part of the comment.
void AppendCallerText(std::string* out, std::string_view text) {
  *out += text;
  if (EndsInLineComment(text)) *out += '\n';
}

// Calls `at(i, depth)` for each index of `s` that stands outside quotes and
// comments (those themselves left out), with the depth of the parentheses
// and brackets around it: a parenthesis or bracket counts as inside the
// pair it opens or closes.
template <typename At>
void ForEachOutsideQuotes(std::string_view s, At at) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t end = SkipQuoted(s, i); end != i) {
      i = end;
      continue;
    }
    const char c = s[i];
    if (c == '(' || c == '[') ++depth;
    at(i, depth);
    if (c == ')' || c == ']') --depth;
    ++i;
  }
}

// Calls `at(i)` for each index of `s` that stands outside parentheses and
// quotes, parentheses and quotes themselves left out.
template <typename At>
void ForEachAtTop(std::string_view s, At at) {
  ForEachOutsideQuotes(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] != '(' && s[i] != ')') at(i);
  });
}

// The entries of a select list: split at the commas outside parentheses
// and quotes.
std::vector<std::string_view> SplitList(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  ForEachAtTop(s, [&](std::size_t i) {
    if (s[i] != ',') return;
    out.push_back(Trim(s.substr(start, i - start)));
    start = i + 1;
  });
  out.push_back(Trim(s.substr(start)));
  return out;
}

// A DISTINCT list without its leading "ON (...)".
std::string_view WithoutDistinctOn(std::string_view d) {
  d = Trim(d);
  if (d.size() < 2 || Lower(d[0]) != 'o' || Lower(d[1]) != 'n') return d;
  std::string_view rest = Trim(d.substr(2));
  if (rest.empty() || rest[0] != '(') return d;
  // The parenthesis that closes the first.
  std::size_t close = std::string_view::npos;
  ForEachOutsideQuotes(rest, [&](std::size_t i, int depth) {
    if (close == std::string_view::npos && rest[i] == ')' && depth == 1) close = i;
  });
  return close == std::string_view::npos ? d : Trim(rest.substr(close + 1));
}

// The last part of a quoted, qualified column name, unquoted.
std::string LastPart(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return Unquoted(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// The name that starts at s[*i], as the server reads it: a quoted one as
// written (a doubled quote standing for one), an unquoted one with its
// ASCII letters lowered. False where no name starts there.
bool ReadName(std::string_view s, std::size_t* i, std::string* name) {
  name->clear();
  std::size_t at = *i;
  if (at < s.size() && s[at] == '"') {
    for (++at; at < s.size(); ++at) {
      if (s[at] != '"') {
        *name += s[at];
      } else if (at + 1 < s.size() && s[at + 1] == '"') {
        *name += '"';
        ++at;
      } else {
        *i = at + 1;
        return !name->empty();
      }
    }
    return false;
  }
  if (at >= s.size() || IsDigit(s[at]) || s[at] == '$' || !IsNameChar(s[at])) return false;
  while (at < s.size() && IsNameChar(s[at])) *name += Lower(s[at++]);
  *i = at;
  return true;
}

// Whether `s` starts with the keyword `word` (lower case) standing alone.
bool StartsWithKeyword(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(s[i]) != word[i]) return false;
  }
  return s.size() == word.size() || !IsNameChar(s[word.size()]);
}

// A select entry as the server reads it: a column, "[qualifier.]column
// [[AS] alias]"; a star, "*" or "qualifier.* [[AS] alias]" (the server
// expands such a star whatever alias follows it); or anything else (an
// expression, a function call). `path` holds the names of a column or
// star, folded as the server folds them.
struct Entry {
  enum class Kind : std::uint8_t { kColumn, kStar, kOther };
  Kind kind = Kind::kOther;
  std::vector<std::string> path;
};

// `s` with each comment read as the blank the server reads it as.
std::string WithoutComments(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t end = SkipQuoted(s, i);
    if (end == i) {
      out += s[i++];
      continue;
    }
    const bool comment = s[i] == '-' || s[i] == '/';
    out += comment ? std::string_view(" ") : s.substr(i, end - i);
    i = end;
  }
  return out;
}

Entry ReadEntry(std::string_view text) {
  // A comment stands where a blank may.
  const bool comments = text.find("--") != std::string_view::npos || text.find("/*") != std::string_view::npos;
  const std::string plain = comments ? WithoutComments(text) : std::string();
  const std::string_view e = comments ? Trim(plain) : text;
  Entry out;
  std::size_t i = 0;
  std::string name;
  Entry::Kind kind = Entry::Kind::kColumn;
  while (true) {
    if (i < e.size() && e[i] == '*' && (i == 0 || e[i - 1] == '.')) {
      kind = Entry::Kind::kStar;
      ++i;
      break;
    }
    if (!ReadName(e, &i, &name)) return out;
    out.path.push_back(name);
    if (i < e.size() && e[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  // An alias, "AS alias" or the alias alone, stands after a blank or right
  // after a quote or a star (t.label"l", "label"l, t.*l); nothing else
  // follows a column or star. "isnull" and "notnull" alone are the postfix
  // tests, not aliases. A bare star takes no alias.
  std::string_view rest = Trim(e.substr(i));
  if (!rest.empty()) {
    if (kind == Entry::Kind::kStar && out.path.empty()) return out;
    const bool as = StartsWithKeyword(rest, "as");
    if (as) rest = Trim(rest.substr(2));
    std::size_t j = 0;
    if (!ReadName(rest, &j, &name) || j != rest.size()) return out;
    if (!as && rest[0] != '"' && (name == "isnull" || name == "notnull")) return out;
  }
  out.kind = kind;
  return out;
}

// The rows All's select list makes: its entries (a DISTINCT the list
// starts with left out of the first), and whether DISTINCT or DISTINCT ON
// picks them.
struct RowsShape {
  std::vector<Entry> entries;
  bool distinct = false;
  bool distinct_on = false;
  bool others = false;  // an entry is neither a column nor a star
};

RowsShape ShapeOf(const std::string& distinct, const std::vector<std::string>& select) {
  RowsShape out;
  std::vector<std::string_view> texts;
  if (!distinct.empty()) {
    std::string_view list = WithoutDistinctOn(distinct);
    (list.size() == Trim(distinct).size() ? out.distinct : out.distinct_on) = true;
    texts = SplitList(list);
  } else if (select.empty()) {
    texts = {"*"};
  } else {
    for (const std::string& s : select) {
      for (std::string_view e : SplitList(s)) texts.push_back(e);
    }
    // A DISTINCT written at the head of the list.
    std::string_view& first = texts.front();
    if (StartsWithKeyword(first, "distinct")) {
      std::string_view rest = Trim(first.substr(8));
      std::string_view list = StartsWithKeyword(rest, "on") ? WithoutDistinctOn(rest) : rest;
      (list.size() == rest.size() ? out.distinct : out.distinct_on) = true;
      first = list;
    }
  }
  for (std::string_view t : texts) {
    out.entries.push_back(ReadEntry(t));
    if (out.entries.back().kind == Entry::Kind::kOther) out.others = true;
  }
  return out;
}

// Whether each column of `key` (quoted, qualified) is among `entries`: a
// star whose path `names_target` takes as naming the target, or the column
// with a qualifier it takes (the path without the column).
template <typename NamesTarget>
bool EachKeyColumnAmong(const std::vector<std::string>& key, const std::vector<Entry>& entries,
                        NamesTarget names_target) {
  for (const std::string& k : key) {
    const std::string column = LastPart(k);
    const bool among = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      if (e.kind == Entry::Kind::kStar) return names_target(e.path, e.path.size());
      return e.kind == Entry::Kind::kColumn && e.path.back() == column && names_target(e.path, e.path.size() - 1);
    });
    if (!among) return false;
  }
  return true;
}

}  // namespace

bool IsIdentifierPath(std::string_view s) {
  std::size_t i = 0;
  auto part = [&](bool allow_hyphen) {
    if (i < s.size() && s[i] == '"') ++i;
    if (i >= s.size() || !IsAlpha(s[i])) return false;
    ++i;
    while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || (allow_hyphen && s[i] == '-'))) ++i;
    if (i < s.size() && s[i] == '"') ++i;
    return true;
  };
  if (!part(true)) return false;
  while (i < s.size()) {
    if (s[i] != '.') return false;
    ++i;
    if (i + 1 == s.size() && s[i] == '*') return true;
    if (!part(false)) return false;
  }
  return true;
}

std::string IdentQuote(std::string_view name, const Dialect& d) {
  if (name == "?" || (name.size() == 4 && Lower(name[0]) == 'n' && Lower(name[1]) == 'u' &&
                      Lower(name[2]) == 'l' && Lower(name[3]) == 'l')) {
    return std::string(name);
  }
  if (!IsIdentifierPath(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 4);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == "*" || (!part.empty() && (part.front() == d.lq || part.back() == d.rq))) {
      out += part;
    } else {
      out += d.lq;
      out += part;
      out += d.rq;
    }
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

namespace {

// AppendConverted, each placeholder written as a NULL of its argument's type
// where `nulls` gives the clause's arguments.
void AppendConvertedText(std::string* out, std::string_view clause, int* next, const Dialect& d,
                         const std::vector<Value>* nulls) {
  std::size_t arg = 0;
  for (std::size_t i = 0; i < clause.size(); ++i) {
    char c = clause[i];
    if (c == '\\' && i + 1 < clause.size() && clause[i + 1] == '?') {
      *out += '?';
      ++i;
    } else if (c == '?' && nulls != nullptr) {
      const bool array = arg < nulls->size() && (*nulls)[arg].is_text_array();
      *out += array ? "NULL::text[]" : "NULL";
      ++arg;
    } else if (c == '?') {
      AppendPlaceholder(out, next, d);
    } else {
      *out += c;
    }
  }
  if (EndsInLineComment(clause)) *out += '\n';
}

}  // namespace

void AppendConverted(std::string* out, std::string_view clause, int* next, const Dialect& d) {
  AppendConvertedText(out, clause, next, d, nullptr);
}

namespace {

void AppendInExpandedText(std::string* out, std::string_view clause, std::size_t nargs, int* next,
                          const Dialect& d) {
  std::size_t in = FindLastIn(clause);
  std::string_view right = clause;
  std::size_t used = 0;
  if (in != std::string_view::npos) {
    std::string_view left = Trim(clause.substr(0, in));
    right = Trim(clause.substr(in + 2));
    std::size_t k = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t comma = left.find(',', start);
      std::string_view col = left.substr(start, comma == std::string_view::npos ? comma : comma - start);
      if (k) *out += ',';
      if (Trim(col) == "?") {
        AppendPlaceholder(out, next, d);
        ++used;
      } else {
        *out += IdentQuote(Trim(col), d);
      }
      ++k;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    *out += " IN ";
    std::size_t n = nargs > used ? nargs - used : 0;
    bool replaced = false;
    for (std::size_t i = 0; i < right.size(); ++i) {
      char c = right[i];
      if (c == '\\' && i + 1 < right.size() && right[i + 1] == '?') {
        *out += '?';
        ++i;
      } else if (c == '?' && !replaced) {
        replaced = true;
        *out += '(';
        for (std::size_t j = 0; j < n; ++j) {
          if (j) *out += ',';
          if (k > 1 && j % k == 0) *out += '(';
          AppendPlaceholder(out, next, d);
          if (k > 1 && (j % k == k - 1 || j + 1 == n)) *out += ')';
        }
        *out += ')';
      } else {
        *out += c;
      }
    }
    return;
  }
  bool replaced = false;
  for (std::size_t i = 0; i < right.size(); ++i) {
    char c = right[i];
    if (c == '\\' && i + 1 < right.size() && right[i + 1] == '?') {
      *out += '?';
      ++i;
    } else if (c == '?' && !replaced) {
      replaced = true;
      *out += '(';
      for (std::size_t j = 0; j < nargs; ++j) {
        if (j) *out += ',';
        AppendPlaceholder(out, next, d);
      }
      *out += ')';
    } else {
      *out += c;
    }
  }
}

}  // namespace

void AppendInExpanded(std::string* out, std::string_view clause, std::size_t nargs, int* next,
                      const Dialect& d) {
  AppendInExpandedText(out, clause, nargs, next, d);
  if (EndsInLineComment(clause)) *out += '\n';
}

void Query::AppendSelect(std::vector<std::string> cols) {
  for (auto& c : cols) select_.push_back(std::move(c));
}

void Query::AppendSoftDelete(std::string quoted_column) {
  where_.push_back(Where{WhereKind::kSoftDelete, false, quoted_column + " is null", {}});
}

void Query::SetSQL(std::string sql, std::vector<Value> args) {
  raw_ = Statement{std::move(sql), std::move(args)};
}

const Query::Statement& Query::Build() {
  if (!built_) built_ = raw_ ? *raw_ : Render();
  return *built_;
}

std::string Query::FromList() const {
  std::string out;
  for (std::size_t i = 0; i < from_.size(); ++i) {
    if (i) out += ", ";
    AppendCallerText(&out, IdentQuote(from_[i], *dialect_));
  }
  return out;
}

int* Query::Numbering(const void* clause, const std::vector<Value>& own, std::vector<Value>* args, int* next,
                      int* again) const {
  if (dialect_->use_index_placeholders) {
    for (const auto& [c, first] : numbered_) {
      if (c == clause) {
        *again = first;
        return again;
      }
    }
    numbered_.emplace_back(clause, *next);
  }
  args->insert(args->end(), own.begin(), own.end());
  return next;
}

void Query::RenderWhere(std::string* out, std::vector<Value>* args, int* next) const {
  bool first = true;
  for (const Where& w : where_) {
    if (w.kind == WhereKind::kSoftDelete && with_deleted_) continue;
    *out += first ? " WHERE " : (w.or_ ? " OR " : " AND ");
    first = false;
    *out += '(';
    int again = 0;
    int* const n = Numbering(&w, w.args, args, next, &again);
    if (w.kind == WhereKind::kIn) {
      if (w.args.empty()) {
        *out += "1=0";
      } else {
        AppendInExpanded(out, w.clause, w.args.size(), n, *dialect_);
      }
    } else {
      AppendConverted(out, w.clause, n, *dialect_);
    }
    *out += ')';
  }
}

void Query::RenderGroupBy(std::string* out) const {
  if (group_by_.empty()) return;
  *out += " GROUP BY ";
  for (std::size_t i = 0; i < group_by_.size(); ++i) {
    if (i) *out += ", ";
    AppendCallerText(out, group_by_[i]);
  }
}

void Query::RenderTail(std::string* out, std::vector<Value>* args, int* next) const {
  RenderGroupBy(out);
  // Each list's clauses, with their placeholders numbered where each first
  // stood in the statement.
  auto clauses = [&](const std::vector<Clause>& list, std::string_view sep) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) *out += sep;
      int again = 0;
      AppendConverted(out, list[i].text, Numbering(&list[i], list[i].args, args, next, &again), *dialect_);
    }
  };
  if (!having_.empty()) {
    *out += " HAVING ";
    clauses(having_, " AND ");
  }
  if (!order_by_.empty()) {
    *out += " ORDER BY ";
    clauses(order_by_, ", ");
  }
  if (limit_) *out += " LIMIT " + std::to_string(*limit_);
  if (offset_ != 0) *out += " OFFSET " + std::to_string(offset_);
  if (!for_.empty()) {
    *out += " FOR ";
    AppendCallerText(out, for_);
  }
}

void Query::RenderSelect(std::string* out, std::vector<Value>* args, int* next, std::string_view added) const {
  *out += "SELECT ";
  if (!distinct_.empty()) {
    *out += "DISTINCT ";
    AppendCallerText(out, distinct_);
  } else if (!select_.empty()) {
    for (std::size_t i = 0; i < select_.size(); ++i) {
      if (i) *out += ", ";
      const std::string& col = select_[i];
      if (!joins_.empty() && IsDottedNamePath(col)) {
        *out += IdentQuote(col, *dialect_) + " as \"" + Unquoted(col) + "\"";
      } else {
        AppendCallerText(out, IdentQuote(col, *dialect_));
      }
    }
  } else {
    *out += '*';
  }
  *out += added;
  RenderFromOn(out, args, next);
}

void Query::RenderRows(std::string* out, std::vector<Value>* args, int* next) const {
  if (!marked()) {
    RenderSelect(out, args, next);
    return;
  }
  const std::string q = Own("q");
  const std::string own = Own("dbx own");
  *out += "SELECT " + q + ".*, " + own + "." + mark_column_ + " FROM (";
  RenderSelect(out, args, next);
  *out += ") AS " + q + ", " + own;
}

bool Query::CountsPlainly() const {
  return (select_.empty() || own_select_) && distinct_.empty() && group_by_.empty() && having_.empty() &&
         !limit_ && offset_ == 0 && for_.empty();
}

void Query::RenderCheckOfAll(std::string* rows, bool plain, std::vector<Value>* args, int* next) const {
  // The rows' own clause stands whole before the check: a plain one's
  // conditions may be joined by OR.
  *rows = plain ? WhereAnd(*rows) : *rows + " AND ";
  // The server reads it and plans it away: the plan is the statement's alone.
  *rows += "NOT (false AND EXISTS (SELECT FROM (";
  RenderSelect(rows, args, next);
  *rows += ") AS " + Own("dbx all") + "))";
}

void Query::RenderCount(std::string* out, std::vector<Value>* args, int* next) const {
  if (CountsPlainly()) {
    *out += "SELECT COUNT(*)";
    RenderFromJoins(out, args, next);
    std::string rows;
    RenderWhere(&rows, args, next);
    // The order is left out of the count, and read as All's.
    if (!order_by_.empty()) RenderCheckOfAll(&rows, /*plain=*/true, args, next);
    *out += rows;
    if (count_ == CountKind::kAny) *out += " LIMIT 1";
    return;
  }
  const std::string q = Own("q");
  *out += "SELECT COUNT(*) FROM (";
  // Whether any: the first row alone is read.
  if (count_ == CountKind::kAny) *out += "SELECT 1 FROM (";
  RenderSelect(out, args, next);
  if (count_ == CountKind::kAny) *out += ") AS " + q + " LIMIT 1";
  *out += ") AS " + q;
}

void Query::RenderFromJoins(std::string* out, std::vector<Value>* args, int* next) const {
  *out += " FROM " + FromList();
  for (const Clause& j : joins_) {
    *out += " INNER JOIN ";
    if (columns_only_) {
      AppendConvertedText(out, j.text, next, *dialect_, &j.args);
      continue;
    }
    int again = 0;
    AppendConverted(out, j.text, Numbering(&j, j.args, args, next, &again), *dialect_);
  }
}

void Query::RenderFromOn(std::string* out, std::vector<Value>* args, int* next) const {
  RenderFromJoins(out, args, next);
  if (columns_only_) {
    RenderGroupBy(out);
    return;
  }
  RenderWhere(out, args, next);
  RenderTail(out, args, next);
}

// A list of columns and stars makes a row of each row the FROM list, the
// joins and the conditions leave; an UPDATE or DELETE carries such a select
// where nothing else (a join, another FROM table, a limit, an offset, a
// locking clause) stands with it. DISTINCT, GROUP BY, HAVING and any other
// entry (an aggregate, a window, a set-returning function) may make other
// rows, and take no locking clause beside them.
Query::ChangeForm Query::FormOfChange() const {
  if (target_key_.empty()) return ChangeForm::kPlain;
  const RowsShape shape = ShapeOf(distinct_, select_);
  if (shape.distinct || shape.distinct_on || shape.others || !group_by_.empty() || !having_.empty()) {
    return ChangeForm::kSelection;
  }
  if (!joins_.empty() || from_.size() > 1 || limit_ || offset_ != 0 || !for_.empty()) return ChangeForm::kKeys;
  return ChangeForm::kPlain;
}

// The key is added to All's select list as a column of the runtime's own
// name. That adds no row where DISTINCT ON picks the rows, nor beside
// columns and stars; under DISTINCT and GROUP BY, and beside an entry that
// may be an aggregate, it adds none only where an entry already is each of
// its columns: "<target>.<column>" (an unqualified column, or one whose
// qualifier names a schema too, where the target is all the FROM list
// names), "<target>.*" (likewise "<schema>.<target>.*") or "*". Another
// table's column of the same name is another column, and so may be another
// schema's table of the target's name beside it; alone, a schema other
// than the target's is the server's error.
bool Query::RowsCarryKey() const {
  const RowsShape shape = ShapeOf(distinct_, select_);
  if (!shape.distinct && !shape.others && group_by_.empty() && having_.empty()) return true;
  std::string table;
  std::size_t at = 0;
  if (!ReadName(target_, &at, &table)) return false;
  const bool alone = from_.size() == 1 && joins_.empty();
  // Whether `path` names the target (the path of a star; a bare star does)
  // or one of its columns (the path without the column).
  return EachKeyColumnAmong(target_key_, shape.entries, [&](const std::vector<std::string>& path, std::size_t n) {
    return (n == 0 && (alone || path.empty())) || (n == 1 && path[0] == table) ||
           (n == 2 && alone && path[1] == table);
  });
}

bool Query::ListMayNameOwnKey() const {
  if (raw_ || target_key_.empty()) return true;
  if ((select_.empty() || own_select_) && distinct_.empty()) return true;
  const RowsShape shape = ShapeOf(distinct_, select_);
  std::string table;
  std::size_t at = 0;
  if (!ReadName(target_, &at, &table)) return true;
  // An unqualified name, the table's name or the schema's and the table's:
  // never another instance's alias.
  return EachKeyColumnAmong(target_key_, shape.entries, [&](const std::vector<std::string>& path, std::size_t n) {
    return n == 0 || (n == 1 && path[0] == table) || (n == 2 && path[1] == table);
  });
}

bool Query::ChangesKeys() const {
  if (delete_) return true;
  for (const auto& [col, value] : update_) {
    for (const std::string& k : target_key_) {
      if (LastPart(k) == col) return true;
    }
    if (std::find(target_referenced_.begin(), target_referenced_.end(), col) != target_referenced_.end()) return true;
  }
  return false;
}

bool Query::ChangeChecksAll() const {
  if (raw_ || target_key_.empty()) return false;
  if (!distinct_.empty() || !order_by_.empty() || !group_by_.empty()) return true;
  return FormOfChange() == ChangeForm::kPlain && !select_.empty() && !own_select_;
}

bool Query::BindingMayRefuse() const {
  if (raw_ || (select_.empty() && distinct_.empty()) || (own_select_ && distinct_.empty())) return false;
  const RowsShape shape = ShapeOf(distinct_, select_);
  return shape.entries.size() != 1 || shape.entries[0].kind == Entry::Kind::kStar;
}

std::string Query::ChangeRefusal() const {
  if (raw_ || FormOfChange() != ChangeForm::kSelection || RowsCarryKey()) return "";
  std::string key;
  for (const std::string& k : target_key_) key += (key.empty() ? "" : ", ") + LastPart(k);
  std::string what;
  if (!distinct_.empty()) {
    what = "Distinct(\"" + distinct_ + "\")";
  } else {
    std::string list;
    for (const std::string& s : select_) list += (list.empty() ? "" : ", ") + s;
    what = "Select(\"" + list + "\")" +
           (!group_by_.empty() ? " with GroupBy" : !having_.empty() ? " with Having" : "");
  }
  return "the rows of " + what + " do not carry the key (" + key + ") that names the rows to change";
}

// Of a query whose select an UPDATE or DELETE cannot carry, the rows
// changed are those whose key All's select returns, sent as All sends it
// (its list, order, limit, offset and locking clause) with the target's key
// added as columns of the runtime's own names; the list, a positional
// order and an alias mean in it what they mean in All. A join that repeats
// a row names it more than once and it changes once.
//
// A list of columns and stars takes the lock in that select (after the
// caller's own locking clause; the server takes the strongest of the two,
// and NOWAIT or SKIP LOCKED if either says it), as strongly as the UPDATE
// or DELETE itself locks the rows, so that no lock another transaction
// takes meanwhile (a foreign key's FOR KEY SHARE) stands between the two:
// `key IN (SELECT "q"."dbx key 1" FROM (SELECT <list>, key AS "dbx key 1"
//  FROM ... FOR ... OF t) AS "q")`. Under READ COMMITTED a row that another
// transaction changed is checked again against the select's conditions and
// joins, on its newest version, and left out when they no longer hold, as
// a one-table UPDATE checks its WHERE.
//
// DISTINCT, GROUP BY, HAVING and any other list take no locking clause.
// Their select runs as All runs it, on the statement's snapshot, and the
// rows it returns are locked by a select of the target around it that
// checks the query's conditions and joins again (parenthesised whole, as an
// Or joins all the conditions before it):
// `key IN (SELECT key FROM t <joins> WHERE (<conditions>) AND key IN
//  (SELECT "q"."dbx key 1" FROM (<All's select, key AS "dbx key 1">) AS "q")
//  FOR ... OF t)`.
void Query::RenderChangedRows(std::string* out, std::vector<Value>* args, int* next) const {
  const ChangeForm form = FormOfChange();
  if (form == ChangeForm::kPlain) {
    RenderWhere(out, args, next);
    return;
  }
  std::string key, added, of_rows;
  for (std::size_t i = 0; i < target_key_.size(); ++i) {
    const std::string name = Own("dbx key " + std::to_string(i + 1));
    key += (i ? ", " : "") + target_key_[i];
    added += ", " + target_key_[i] + " AS " + name;
    of_rows += (i ? ", " : "") + Own("q") + "." + name;
  }
  const std::string in = (target_key_.size() == 1 ? key : "(" + key + ")") + " IN (SELECT ";
  const std::string lock = std::string(ChangesKeys() ? " FOR UPDATE OF " : " FOR NO KEY UPDATE OF ") + target_;
  const std::string as_q = ") AS " + Own("q") + ')';
  *out += " WHERE " + in;
  if (form == ChangeForm::kKeys) {
    *out += of_rows + " FROM (";
    RenderSelect(out, args, next, added);
    *out += lock + as_q;
    return;
  }
  *out += key;
  RenderFromJoins(out, args, next);
  std::string conditions;
  RenderWhere(&conditions, args, next);
  *out += WhereAnd(conditions);
  *out += in + of_rows + " FROM (";
  RenderSelect(out, args, next, added);
  *out += as_q + lock + ')';
}

Query::Statement Query::Render() const {
  Statement st;
  int next = 1;
  numbered_.clear();
  std::string& out = st.sql;
  if (!comment_.empty()) {
    std::size_t start = 0;
    while (start <= comment_.size()) {
      std::size_t nl = comment_.find('\n', start);
      out += "-- " + comment_.substr(start, nl == std::string::npos ? nl : nl - start) + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  // The mark's query stands first among the WITH queries, where it sees
  // none of the caller's (without RECURSIVE): its name is the table's
  // whatever WITH query a caller names so.
  const bool mark = marked() && !delete_ && update_.empty() && count_ == CountKind::kNone;
  if (!with_.empty() || mark) {
    out += "WITH ";
    const bool recursive = !with_.empty() && StartsWithKeyword(Trim(with_[0].text), "recursive");
    if (recursive) out += "RECURSIVE ";
    if (mark) {
      // One row, whose column is the table's and null: the rows' select
      // joins it as a single row, read once.
      out += Own("dbx own") + " AS (SELECT " + Own("o") + "." + mark_column_ + " FROM (VALUES (1)) AS " + Own("v") +
             " LEFT JOIN " + mark_table_ + " AS " + Own("o") + " ON false)";
      if (!with_.empty()) out += ", ";
    }
    for (std::size_t i = 0; i < with_.size(); ++i) {
      if (i) out += ", ";
      std::string_view text = with_[i].text;
      if (i == 0 && recursive) text = Trim(Trim(text).substr(std::string_view("recursive").size()));
      if (columns_only_) {
        AppendConvertedText(&out, text, &next, *dialect_, &with_[i].args);
        continue;
      }
      AppendConverted(&out, text, &next, *dialect_);
      st.args.insert(st.args.end(), with_[i].args.begin(), with_[i].args.end());
    }
    out += ' ';
  }
  if (delete_ || !update_.empty()) {
    const bool plain = FormOfChange() == ChangeForm::kPlain;
    if (delete_) {
      out += "DELETE FROM " + (plain ? FromList() : target_);
    } else {
      out += "UPDATE " + (plain ? FromList() : target_) + " SET ";
      bool first = true;
      for (const auto& [col, val] : update_) {  // ascending byte order of the names
        if (!first) out += ", ";
        first = false;
        out += IdentQuote(col, *dialect_) + " = ";
        AppendPlaceholder(&out, &next, *dialect_);
        st.args.push_back(val);
      }
    }
    std::string rows;
    RenderChangedRows(&rows, &st.args, &next);
    if (ChangeChecksAll()) RenderCheckOfAll(&rows, plain, &st.args, &next);
    out += rows;
  } else if (count_ != CountKind::kNone) {
    RenderCount(&out, &st.args, &next);
  } else {
    RenderRows(&out, &st.args, &next);
  }
  out += ';';
  return st;
}

namespace qm {

QueryMod From(std::string table) {
  return [t = std::move(table)](Query& q) { q.AppendFrom(t); };
}
QueryMod GroupBy(std::string clause) {
  return [c = std::move(clause)](Query& q) { q.AppendGroupBy(c); };
}
QueryMod Limit(std::int64_t n) {
  return [n](Query& q) { q.SetLimit(n); };
}
QueryMod Offset(std::int64_t n) {
  return [n](Query& q) { q.SetOffset(n); };
}
QueryMod For(std::string clause) {
  return [c = std::move(clause)](Query& q) { q.SetFor(c); };
}
QueryMod Distinct(std::string clause) {
  return [c = std::move(clause)](Query& q) { q.SetDistinct(c); };
}
QueryMod Comment(std::string comment) {
  return [c = std::move(comment)](Query& q) { q.SetComment(c); };
}
QueryMod WithDeleted() {
  return [](Query& q) { q.SetWithDeleted(true); };
}
QueryMod Load(std::string path, std::vector<QueryMod> mods) {
  return [l = LoadRequest{std::move(path), std::move(mods)}](Query& q) { q.AppendLoad(l); };
}

}  // namespace qm

}  // namespace corvane::lib::dbx
