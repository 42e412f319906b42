// The query object: a statement under construction, built by query modifiers
// and rendered for PostgreSQL (double-quoted identifiers, each "?" turned into
// the next "$n", "in ?" lists expanded to one placeholder per value).
#ifndef CORVANE_LIB_DBX_QUERY_H_
#define CORVANE_LIB_DBX_QUERY_H_

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/dbx/value.h"

namespace corvane::lib::dbx {

// The SQL dialect record of a data-access package. Only the quotes, the
// numbered placeholders and the TOP switch change what the renderer writes;
// the others are fixed in the statement texts of the operations.
struct Dialect {
  char lq = '"';
  char rq = '"';
  bool use_index_placeholders = true;
  bool use_last_insert_id = false;
  bool use_schema = false;
  bool use_default_keyword = true;
  bool use_top_clause = false;
  bool use_output_clause = false;
  bool use_case_when_exists_clause = false;
  bool use_auto_columns = false;
};

// One statement argument made from any value type that has an Encode.
class Arg {
 public:
  template <typename T>
    requires(!std::same_as<std::remove_cvref_t<T>, Arg>) &&
            requires(const T& v) { { Encode(v) } -> std::same_as<Value>; }
  Arg(const T& v) : value_(Encode(v)) {}  // NOLINT: implicit on purpose
  const Value& value() const { return value_; }
  Value& value() { return value_; }

 private:
  Value value_;
};

// Marks an argument as secret: the debug trace masks it.
inline Arg Secret(Arg a) {
  a.value().secret = true;
  return a;
}

// Column name to new value: the argument of UpdateAll.
using M = std::map<std::string, Arg>;

// Quotes an identifier by the dialect's rule: a plain or dotted name is
// quoted part by part ("t"."c", "t".*); null, "?" and anything that is not of
// the identifier form (an expression) stay as they are.
std::string IdentQuote(std::string_view name, const Dialect& d = Dialect{});
// True when `name` has the identifier form that IdentQuote quotes.
bool IsIdentifierPath(std::string_view name);

class Query;
using QueryMod = std::function<void(Query&)>;

// A relation to load with the rows of a query: its name, or a dotted path of
// names ("Roles.Permissions"), and the modifiers of the last step's query.
struct LoadRequest {
  std::string path;
  std::vector<QueryMod> mods;
};

class Query {
 public:
  struct Clause {
    std::string text;
    std::vector<Value> args;
  };
  enum class WhereKind : std::uint8_t { kPlain, kIn, kSoftDelete };
  struct Where {
    WhereKind kind = WhereKind::kPlain;
    bool or_ = false;
    std::string clause;
    std::vector<Value> args;
  };
  struct Statement {
    std::string sql;
    std::vector<Value> args;
  };

  explicit Query(const Dialect* dialect) : dialect_(dialect) {}
  const Dialect& dialect() const { return *dialect_; }

  void Apply(const std::vector<QueryMod>& mods) {
    for (const auto& m : mods) m(*this);
  }

  // Pieces, as the modifiers set them.
  void AppendSelect(std::vector<std::string> cols);
  void SetSelect(std::vector<std::string> cols) { select_ = std::move(cols); }
  const std::vector<std::string>& select() const { return select_; }
  // What the rows' binding asks of a query's parts (table.h, RowsOf).
  const std::vector<std::string>& from() const { return from_; }
  bool joined() const { return !joins_.empty(); }
  bool with_queries() const { return !with_.empty(); }
  const std::string& distinct() const { return distinct_; }
  bool given_sql() const { return raw_.has_value(); }
  void AppendFrom(std::string table) { from_.push_back(std::move(table)); }
  void AppendInnerJoin(Clause c) { joins_.push_back(std::move(c)); }
  void AppendWhere(Where w) { where_.push_back(std::move(w)); }
  void AppendGroupBy(std::string clause) { group_by_.push_back(std::move(clause)); }
  void AppendHaving(Clause c) { having_.push_back(std::move(c)); }
  void AppendOrderBy(Clause c) { order_by_.push_back(std::move(c)); }
  void AppendWith(Clause c) { with_.push_back(std::move(c)); }
  void SetLimit(std::int64_t limit) { limit_ = limit; }
  void SetOffset(std::int64_t offset) { offset_ = offset; }
  void SetFor(std::string clause) { for_ = std::move(clause); }
  void SetDistinct(std::string clause) { distinct_ = std::move(clause); }
  void SetComment(std::string comment) { comment_ = std::move(comment); }
  // What Count and Exists ask of All's rows: how many, or whether any.
  enum class CountKind : std::uint8_t { kNone, kRows, kAny };
  // A query of conditions, joins, FROM tables and WITH queries alone (the
  // runtime's own select list, no DISTINCT, grouping, limit, offset or
  // locking clause) counts as `SELECT COUNT(*) FROM ...` with its order left
  // out (Exists adds `LIMIT 1`; All's select stands beside it for the
  // server to read the order, as ChangeChecksAll says); any other counts
  // All's select as a
  // subquery, `SELECT COUNT(*) FROM (<All's select>) AS "q"`, so that the
  // count is that of the rows All returns and fails where All fails.
  void SetCount(CountKind kind) { count_ = kind; }
  // The select list of a query whose modifiers give none: the table's star,
  // which the runtime gives.
  void SetOwnSelect(std::string star) {
    select_ = {std::move(star)};
    own_select_ = true;
  }
  bool own_select() const { return own_select_; }
  // All's rows carry, after the select list's columns, `column` of the
  // query's own `table` as the statement's name for it resolves: a column
  // that is null in every row, whose table libpq names (PQftable), so that
  // the binding tells the query's own table's columns from others' by what
  // the server read in the same statement, rows or none:
  // `WITH "dbx own" AS (SELECT "o"."id" FROM (VALUES (1)) AS "v" LEFT JOIN
  //  "t" AS "o" ON false)[, <the caller's>] SELECT "q".*, "dbx own"."id"
  //  FROM (<All's select>) AS "q", "dbx own"` (the WITH query is one row).
  // The select list and its positions mean in it what they mean
  // in All; the first WITH query sees none of the caller's, so the name is
  // the table's whatever WITH query the caller names so (but under the
  // caller's RECURSIVE, where every WITH query sees every other).
  void SetOwnMark(std::string table, std::string column) {
    mark_table_ = std::move(table);
    mark_column_ = std::move(column);
  }
  bool marked() const { return !mark_column_.empty(); }
  // All's select as the server describes it for its columns alone: its
  // list, FROM, joins, grouping and WITH queries, without its conditions,
  // HAVING, order, limit, offset and locking clause, which name no column
  // of its rows, and with no argument: each placeholder of a join or a WITH
  // query is written as a NULL (of text[] for a text array), which names
  // the same columns of the same tables. (libpq reads no description of a
  // statement of more than some 7,500 parameters: it drops the session.)
  void SetColumnsOnly(bool only) { columns_only_ = only; }
  void SetDelete(bool del) { delete_ = del; }
  void SetUpdate(std::map<std::string, Value> update) { update_ = std::move(update); }
  // The table that an update or delete changes (quoted, unqualified) and the
  // columns that name its rows (its key), each quoted and qualified. A query
  // whose modifiers an UPDATE or DELETE carries as its select does (its
  // conditions; a select list of columns and stars and its order alone
  // change no row) keeps the one-table form, `UPDATE "t" SET ... WHERE ...`.
  // Any other names the rows by the key All's select gives (see
  // RenderChangedRows). `referenced` names the other columns (unquoted)
  // whose update the server counts as a change of a key: those foreign keys
  // point at and those a generated key column is computed from. An update
  // of one of them, or of the key, locks the rows it names as such an
  // UPDATE locks them.
  void SetTarget(std::string table, std::vector<std::string> key, std::vector<std::string> referenced = {}) {
    target_ = std::move(table);
    target_key_ = std::move(key);
    target_referenced_ = std::move(referenced);
  }
  // Whether an update or delete sends All's own select beside the change,
  // for the server to read and refuse as it refuses All's, where the
  // change's statement does not send it as All sends it: a DISTINCT, an
  // order or a grouping (the key added to the list stands at a position
  // they may name, and the table's own statement leaves the order out),
  // and a caller's select list that the table's own statement leaves out.
  // It adds
  // `AND NOT (false AND EXISTS (SELECT FROM (<All's select>) AS "dbx all"))`,
  // which the server plans away once it has read it: no row is read.
  bool ChangeChecksAll() const;
  // Whether All's binding may refuse the rows' columns (two of them would
  // fill one field): a caller's list of more than one entry, or of a star.
  bool BindingMayRefuse() const;
  // Whether each key column of the table the change names may be given by
  // an entry of the select list: a star (bare, of the table, of the schema's
  // table), or the key column unqualified or qualified by the table's name
  // (or the schema's and the table's), never by another instance's alias.
  // Where none can, and All's key fields are filled all the same, they come
  // from another instance of the table (a self-join's "p.*").
  bool ListMayNameOwnKey() const;
  // Why an update or delete of the query's rows cannot be made, or empty:
  // under DISTINCT, GROUP BY or HAVING, and beside a select entry that is
  // neither a column nor a star, the rows are named by the key the select's
  // rows already carry, and a list without it names none.
  std::string ChangeRefusal() const;
  // The not-deleted condition "<column> is null" of a soft-delete table. It
  // is a flagged condition, so WithDeleted drops exactly it.
  void AppendSoftDelete(std::string quoted_column);
  void SetWithDeleted(bool with) { with_deleted_ = with; }
  // The statement given whole; it is sent as it stands.
  void SetSQL(std::string sql, std::vector<Value> args);
  // Relations that One and All of a table query load after the rows.
  void AppendLoad(LoadRequest load) { loads_.push_back(std::move(load)); }
  // The statement carries a record's key, whose rows may be few or many (a
  // relationship query): its runs go through the executor's PlannedForArgs
  // calls, so the server plans each run for the key it carries.
  void SetPlannedForArgs() { planned_for_args_ = true; }
  bool planned_for_args() const { return planned_for_args_; }
  const std::vector<LoadRequest>& loads() const { return loads_; }

  // The statement and its arguments. The first call builds and keeps them; a
  // query is spent by its first run and every later call gives the same.
  const Statement& Build();
  bool built() const { return built_.has_value(); }

 private:
  Statement Render() const;
  // All's select: its list (`added` after it: columns the runtime adds to
  // it), FROM, joins, conditions, grouping, order, limit, offset and
  // locking clause; Count, Exists, UpdateAll and DeleteAll start from it.
  void RenderSelect(std::string* out, std::vector<Value>* args, int* next, std::string_view added = {}) const;
  // All's select as One and All send it: marked (SetOwnMark) or as it is.
  void RenderRows(std::string* out, std::vector<Value>* args, int* next) const;
  void RenderCount(std::string* out, std::vector<Value>* args, int* next) const;
  // Appends to `rows`, the rows' WHERE clause of a change or a count (a
  // plain one: the query's conditions), All's select for the server to read
  // (ChangeChecksAll).
  void RenderCheckOfAll(std::string* rows, bool plain, std::vector<Value>* args, int* next) const;
  bool CountsPlainly() const;
  void RenderFromOn(std::string* out, std::vector<Value>* args, int* next) const;
  // How an update or delete names the rows it changes.
  enum class ChangeForm : std::uint8_t {
    kPlain,      // the query's own conditions: WHERE ...
    kKeys,       // the keys of All's select, locked in it: WHERE key IN (SELECT ... FROM (<All's> FOR ...))
    kSelection,  // the keys of All's select as All runs it, then locked: see RenderChangedRows
  };
  ChangeForm FormOfChange() const;
  // What follows an UPDATE's SET or a DELETE's table: the rows it changes.
  void RenderChangedRows(std::string* out, std::vector<Value>* args, int* next) const;
  // Whether adding the target's key to All's select list leaves its rows
  // as they are.
  bool RowsCarryKey() const;
  // Whether the statement deletes its rows or changes a column that a
  // foreign key can point at: the row lock the server takes for it is then
  // FOR UPDATE, else FOR NO KEY UPDATE.
  bool ChangesKeys() const;
  void RenderFromJoins(std::string* out, std::vector<Value>* args, int* next) const;
  // The counter that the placeholders of `clause` (a part of the query's,
  // by its address) take where it is written: the first time in the
  // statement, the statement's next numbers (`own` is then appended to
  // `args`); each later time, in `again`, the numbers of that first time,
  // so that a text the statement holds twice (All's select beside a change
  // or a count) names the same `$n` and every argument goes out once.
  int* Numbering(const void* clause, const std::vector<Value>& own, std::vector<Value>* args, int* next,
                 int* again) const;
  void RenderWhere(std::string* out, std::vector<Value>* args, int* next) const;
  void RenderGroupBy(std::string* out) const;
  void RenderTail(std::string* out, std::vector<Value>* args, int* next) const;
  std::string FromList() const;
  // A name of the runtime's own (an alias, a column's name) in the
  // dialect's quotes, as it stands: `"dbx own"`.
  std::string Own(std::string_view name) const { return dialect_->lq + std::string(name) + dialect_->rq; }

  const Dialect* dialect_;
  std::vector<std::string> select_;
  std::vector<std::string> from_;
  std::vector<Clause> joins_;
  std::vector<Where> where_;
  std::vector<std::string> group_by_;
  std::vector<Clause> having_;
  std::vector<Clause> order_by_;
  std::vector<Clause> with_;
  std::optional<std::int64_t> limit_;
  std::int64_t offset_ = 0;
  std::string for_;
  std::string distinct_;
  std::string comment_;
  CountKind count_ = CountKind::kNone;
  bool own_select_ = false;
  std::string mark_table_;
  std::string mark_column_;
  bool columns_only_ = false;
  bool delete_ = false;
  bool with_deleted_ = false;
  bool planned_for_args_ = false;
  std::map<std::string, Value> update_;
  std::string target_;
  std::vector<std::string> target_key_;
  std::vector<std::string> target_referenced_;
  std::optional<Statement> raw_;
  std::optional<Statement> built_;
  std::vector<LoadRequest> loads_;
  // While a statement is rendered: each clause written so far, and the
  // number of its first placeholder (Numbering).
  mutable std::vector<std::pair<const void*, int>> numbered_;
};

// Appends `clause` with each unescaped "?" made the next placeholder ("$n"
// from *next) and each "\?" made a literal "?"; a clause that ends in a
// "--" comment is ended by a line break, so that what follows it is never
// part of the comment (AppendInExpanded too).
void AppendConverted(std::string* out, std::string_view clause, int* next, const Dialect& d);
// The where-in expansion of `clause` for `nargs` values ("a in ?" becomes
// "\"a\" IN ($1,$2)").
void AppendInExpanded(std::string* out, std::string_view clause, std::size_t nargs, int* next,
                      const Dialect& d);

namespace internal {
inline void AppendArgs(std::vector<Value>*) {}
template <typename T>
void AppendOne(std::vector<Value>* out, const T& v) {
  if constexpr (std::same_as<T, Arg>) {
    out->push_back(v.value());
  } else {
    out->push_back(Encode(v));
  }
}
template <typename T, typename... Rest>
void AppendArgs(std::vector<Value>* out, const T& first, const Rest&... rest) {
  AppendOne(out, first);
  AppendArgs(out, rest...);
}
// WhereIn spreads a list argument into one value per element.
inline void AppendSpread(std::vector<Value>*) {}
template <typename T, typename... Rest>
void AppendSpread(std::vector<Value>* out, const T& first, const Rest&... rest) {
  if constexpr (requires { typename T::value_type; first.begin(); } &&
                !std::same_as<T, std::string> && !std::same_as<T, Bytes>) {
    for (const auto& e : first) AppendOne(out, e);
  } else {
    AppendOne(out, first);
  }
  AppendSpread(out, rest...);
}
}  // namespace internal

// Query modifiers.
namespace qm {

template <typename... S>
QueryMod Select(S... cols) {
  std::vector<std::string> v{std::string(cols)...};
  return [v](Query& q) { q.AppendSelect(v); };
}
QueryMod From(std::string table);
template <typename... A>
QueryMod Where(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [w = Query::Where{Query::WhereKind::kPlain, false, std::move(clause), std::move(v)}](
             Query& q) { q.AppendWhere(w); };
}
// Joined to the conditions before it with OR.
template <typename... A>
QueryMod Or(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [w = Query::Where{Query::WhereKind::kPlain, true, std::move(clause), std::move(v)}](
             Query& q) { q.AppendWhere(w); };
}
// "column in ?" with the values (or lists of values) given.
template <typename... A>
QueryMod WhereIn(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendSpread(&v, args...);
  return [w = Query::Where{Query::WhereKind::kIn, false, std::move(clause), std::move(v)}](
             Query& q) { q.AppendWhere(w); };
}
template <typename... A>
QueryMod InnerJoin(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [c = Query::Clause{std::move(clause), std::move(v)}](Query& q) { q.AppendInnerJoin(c); };
}
QueryMod GroupBy(std::string clause);
template <typename... A>
QueryMod Having(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [c = Query::Clause{std::move(clause), std::move(v)}](Query& q) { q.AppendHaving(c); };
}
template <typename... A>
QueryMod OrderBy(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [c = Query::Clause{std::move(clause), std::move(v)}](Query& q) { q.AppendOrderBy(c); };
}
template <typename... A>
QueryMod With(std::string clause, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [c = Query::Clause{std::move(clause), std::move(v)}](Query& q) { q.AppendWith(c); };
}
QueryMod Limit(std::int64_t n);
QueryMod Offset(std::int64_t n);
QueryMod For(std::string clause);
QueryMod Distinct(std::string clause);
QueryMod Comment(std::string comment);
// Keeps the rows of a soft-delete table that are marked deleted; as a load
// modifier, the related rows marked deleted are loaded too.
QueryMod WithDeleted();
// Loads the relation (or dotted path of relations) `path` with the rows that
// One or All read; `mods` apply to the query of the path's last relation.
QueryMod Load(std::string path, std::vector<QueryMod> mods = {});
template <typename... A>
QueryMod SQL(std::string sql, const A&... args) {
  std::vector<Value> v;
  internal::AppendArgs(&v, args...);
  return [s = std::move(sql), v](Query& q) { q.SetSQL(s, v); };
}

}  // namespace qm

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_QUERY_H_
