#include "lib/dbx/query.h"

#include <algorithm>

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

// Calls `at(i)` for each index of `s` that stands outside parentheses and
// quotes, parentheses and quotes themselves left out.
template <typename At>
void ForEachAtTop(std::string_view s, At at) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0) {
      at(i);
    }
  }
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

// The alias of a select entry, "expr AS name" (any case, outside
// parentheses and quotes), or empty.
std::string_view AliasOf(std::string_view e) {
  std::string_view alias;
  ForEachAtTop(e, [&](std::size_t i) {
    if (i > 0 && IsSpace(e[i - 1]) && i + 2 < e.size() && Lower(e[i]) == 'a' && Lower(e[i + 1]) == 's' &&
        IsSpace(e[i + 2])) {
      alias = Trim(e.substr(i + 2));
    }
  });
  return alias;
}

// A DISTINCT list without its leading "ON (...)".
std::string_view WithoutDistinctOn(std::string_view d) {
  d = Trim(d);
  if (d.size() < 2 || Lower(d[0]) != 'o' || Lower(d[1]) != 'n') return d;
  std::string_view rest = Trim(d.substr(2));
  if (rest.empty() || rest[0] != '(') return d;
  int depth = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '(') ++depth;
    if (rest[i] == ')' && --depth == 0) return Trim(rest.substr(i + 1));
  }
  return d;
}

// The last part of a quoted, qualified column name, unquoted.
std::string LastPart(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return Unquoted(dot == std::string_view::npos ? name : name.substr(dot + 1));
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

void AppendConverted(std::string* out, std::string_view clause, int* next, const Dialect& d) {
  for (std::size_t i = 0; i < clause.size(); ++i) {
    char c = clause[i];
    if (c == '\\' && i + 1 < clause.size() && clause[i + 1] == '?') {
      *out += '?';
      ++i;
    } else if (c == '?') {
      AppendPlaceholder(out, next, d);
    } else {
      *out += c;
    }
  }
}

void AppendInExpanded(std::string* out, std::string_view clause, std::size_t nargs, int* next,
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
    out += IdentQuote(from_[i], *dialect_);
  }
  return out;
}

void Query::RenderWhere(std::string* out, std::vector<Value>* args, int* next) const {
  bool first = true;
  for (const Where& w : where_) {
    if (w.kind == WhereKind::kSoftDelete && with_deleted_) continue;
    *out += first ? " WHERE " : (w.or_ ? " OR " : " AND ");
    first = false;
    *out += '(';
    if (w.kind == WhereKind::kIn) {
      if (w.args.empty()) {
        *out += "1=0";
      } else {
        AppendInExpanded(out, w.clause, w.args.size(), next, *dialect_);
      }
    } else {
      AppendConverted(out, w.clause, next, *dialect_);
    }
    *out += ')';
    args->insert(args->end(), w.args.begin(), w.args.end());
  }
}

void Query::RenderTail(std::string* out, std::vector<Value>* args, int* next) const {
  if (!group_by_.empty()) {
    *out += " GROUP BY ";
    for (std::size_t i = 0; i < group_by_.size(); ++i) {
      if (i) *out += ", ";
      *out += group_by_[i];
    }
  }
  if (!having_.empty()) {
    *out += " HAVING ";
    for (std::size_t i = 0; i < having_.size(); ++i) {
      if (i) *out += " AND ";
      AppendConverted(out, having_[i].text, next, *dialect_);
      args->insert(args->end(), having_[i].args.begin(), having_[i].args.end());
    }
  }
  if (!order_by_.empty()) {
    *out += " ORDER BY ";
    for (std::size_t i = 0; i < order_by_.size(); ++i) {
      if (i) *out += ", ";
      AppendConverted(out, order_by_[i].text, next, *dialect_);
      args->insert(args->end(), order_by_[i].args.begin(), order_by_[i].args.end());
    }
  }
  if (limit_) *out += " LIMIT " + std::to_string(*limit_);
  if (offset_ != 0) *out += " OFFSET " + std::to_string(offset_);
  if (!for_.empty()) *out += " FOR " + for_;
}

void Query::RenderSelect(std::string* out, std::vector<Value>* args, int* next, bool star) const {
  *out += "SELECT ";
  if (count_ && !star) {
    *out += distinct_.empty() ? "COUNT(*)" : "COUNT(DISTINCT " + distinct_ + ")";
  } else if (!distinct_.empty() && !star) {
    *out += "DISTINCT " + distinct_;
  } else if (!select_.empty() && !star) {
    for (std::size_t i = 0; i < select_.size(); ++i) {
      if (i) *out += ", ";
      const std::string& col = select_[i];
      if (!joins_.empty() && IsDottedNamePath(col)) {
        *out += IdentQuote(col, *dialect_) + " as \"" + Unquoted(col) + "\"";
      } else {
        *out += IdentQuote(col, *dialect_);
      }
    }
  } else {
    *out += '*';
  }
  RenderFromOn(out, args, next);
}

void Query::RenderFromJoins(std::string* out, std::vector<Value>* args, int* next) const {
  *out += " FROM " + FromList();
  for (const Clause& j : joins_) {
    *out += " INNER JOIN ";
    AppendConverted(out, j.text, next, *dialect_);
    args->insert(args->end(), j.args.begin(), j.args.end());
  }
}

void Query::RenderFromOn(std::string* out, std::vector<Value>* args, int* next) const {
  RenderFromJoins(out, args, next);
  RenderWhere(out, args, next);
  RenderTail(out, args, next);
}

Query::ChangeForm Query::FormOfChange() const {
  if (target_key_.empty()) return ChangeForm::kPlain;
  if (!distinct_.empty() || !group_by_.empty() || !having_.empty()) return ChangeForm::kSelection;
  if (!joins_.empty() || from_.size() > 1 || limit_ || offset_ != 0 || !for_.empty()) return ChangeForm::kKeys;
  return ChangeForm::kPlain;
}

// The rows' columns by the names the server gives them: an entry's alias,
// else a column's own name (under joins a dotted select entry is aliased
// by its whole name, which binds to the target's field too); "*" and
// "<target>.*" give every column of the target.
std::vector<std::string> Query::KeyColumnsOfRows() const {
  std::vector<std::string_view> entries;
  bool dotted_aliased = false;
  if (!distinct_.empty()) {
    entries = SplitList(WithoutDistinctOn(distinct_));
  } else if (select_.empty()) {
    entries = {"*"};
  } else {
    dotted_aliased = !joins_.empty();
    for (const std::string& s : select_) {
      for (std::string_view e : SplitList(s)) entries.push_back(e);
    }
  }
  const std::string table = Unquoted(target_);
  bool every = false;
  std::vector<std::string> names;
  for (std::string_view e : entries) {
    if (e == "*" || (e.ends_with(".*") && Unquoted(e.substr(0, e.size() - 2)) == table)) {
      every = true;
    } else if (std::string_view alias = AliasOf(e); !alias.empty()) {
      names.push_back(Unquoted(alias));
    } else if (IsIdentifierPath(e)) {
      names.push_back(dotted_aliased && IsDottedNamePath(e) ? Unquoted(e) : LastPart(e));
    }
  }
  std::vector<std::string> out;
  for (const std::string& k : target_key_) {
    const std::string col = LastPart(k);
    std::string found;
    for (const std::string& n : names) {
      if (n == col || (found.empty() && n == table + "." + col)) found = n;
    }
    if (found.empty() && every) found = col;
    if (found.empty()) return {};
    out.push_back(std::string(1, dialect_->lq) + "q" + dialect_->rq + "." + dialect_->lq + found + dialect_->rq);
  }
  return out;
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

std::string Query::ChangeRefusal() const {
  if (raw_ || FormOfChange() != ChangeForm::kSelection || !KeyColumnsOfRows().empty()) return "";
  std::string key;
  for (const std::string& k : target_key_) key += (key.empty() ? "" : ", ") + LastPart(k);
  std::string what;
  if (!distinct_.empty()) {
    what = "Distinct(\"" + distinct_ + "\")";
  } else {
    std::string list;
    for (const std::string& s : select_) list += (list.empty() ? "" : ", ") + s;
    what = "Select(\"" + list + "\") with " + (group_by_.empty() ? "Having" : "GroupBy");
  }
  return "the rows of " + what + " do not carry the key (" + key + ") that names the rows to change";
}

// Of a query whose select an UPDATE or DELETE cannot carry (joins, another
// FROM table, a limit, offset or locking clause), the rows changed are
// those whose key its select, as All runs it, returns: a join that repeats
// a row names it more than once and it changes once, and a limit, offset
// or order counts the rows as All does. The subquery's FROM names the
// target table again, so its conditions and joins read that table as in
// All, and it locks the rows it names (after the caller's own locking
// clause; the server takes the strongest of the two, and NOWAIT or SKIP
// LOCKED if either says it), as strongly as the UPDATE or DELETE itself
// locks them, so that no lock another transaction takes meanwhile (a
// foreign key's FOR KEY SHARE) stands between the two. Under READ
// COMMITTED a row that another transaction changed is checked again
// against the subquery's conditions and joins, on its newest version, and
// left out when they no longer hold, as a one-table UPDATE checks its
// WHERE.
//
// DISTINCT, GROUP BY and HAVING take no locking clause. Their select runs
// as All runs it, on the statement's snapshot, and the rows it returns are
// locked by a select of the target around it that checks the query's
// conditions and joins again (parenthesised whole, as an Or joins all the
// conditions before it):
// `key IN (SELECT key FROM t <joins> WHERE (<conditions>) AND key IN
//  (SELECT "q".key FROM (<All's select>) AS "q") FOR ... OF t)`.
void Query::RenderChangedRows(std::string* out, std::vector<Value>* args, int* next) const {
  const ChangeForm form = FormOfChange();
  if (form == ChangeForm::kPlain) {
    RenderWhere(out, args, next);
    return;
  }
  std::string key;
  for (std::size_t i = 0; i < target_key_.size(); ++i) {
    if (i) key += ", ";
    key += target_key_[i];
  }
  const std::string in = (target_key_.size() == 1 ? key : "(" + key + ")") + " IN (SELECT ";
  const std::string lock = std::string(ChangesKeys() ? " FOR UPDATE OF " : " FOR NO KEY UPDATE OF ") + target_;
  *out += " WHERE " + in + key;
  RenderFromJoins(out, args, next);
  if (form == ChangeForm::kKeys) {
    RenderWhere(out, args, next);
    RenderTail(out, args, next);
  } else {
    std::string conditions;
    RenderWhere(&conditions, args, next);
    constexpr std::string_view kWhere = " WHERE ";
    *out += conditions.empty() ? " WHERE " : " WHERE (" + conditions.substr(kWhere.size()) + ") AND ";
    std::string of_rows;
    for (const std::string& c : KeyColumnsOfRows()) of_rows += (of_rows.empty() ? "" : ", ") + c;
    *out += in + of_rows + " FROM (";
    RenderSelect(out, args, next, /*star=*/false);
    *out += std::string(") AS ") + dialect_->lq + "q" + dialect_->rq + ')';
  }
  *out += lock + ')';
}

Query::Statement Query::Render() const {
  Statement st;
  int next = 1;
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
  if (!with_.empty()) {
    out += "WITH ";
    for (std::size_t i = 0; i < with_.size(); ++i) {
      if (i) out += ", ";
      AppendConverted(&out, with_[i].text, &next, *dialect_);
      st.args.insert(st.args.end(), with_[i].args.begin(), with_[i].args.end());
    }
    out += ' ';
  }
  const bool plain = FormOfChange() == ChangeForm::kPlain;
  if (delete_) {
    out += "DELETE FROM " + (plain ? FromList() : target_);
    RenderChangedRows(&out, &st.args, &next);
  } else if (!update_.empty()) {
    out += "UPDATE " + (plain ? FromList() : target_) + " SET ";
    bool first = true;
    for (const auto& [col, val] : update_) {  // ascending byte order of the names
      if (!first) out += ", ";
      first = false;
      out += IdentQuote(col, *dialect_) + " = ";
      AppendPlaceholder(&out, &next, *dialect_);
      st.args.push_back(val);
    }
    RenderChangedRows(&out, &st.args, &next);
  } else if (count_ && (!group_by_.empty() || !having_.empty())) {
    out += "SELECT COUNT(*) FROM (";
    RenderSelect(&out, &st.args, &next, /*star=*/true);
    out += ") AS q";
  } else {
    RenderSelect(&out, &st.args, &next, /*star=*/false);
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
