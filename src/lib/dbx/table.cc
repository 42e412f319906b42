#include "lib/dbx/table.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "lib/dbx/key_array.h"

namespace corvane::lib::dbx {
namespace {

using errors::New;
using errors::Wrap;

using Names = std::vector<std::string_view>;

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

void Remove(std::vector<int>* v, int x) { v->erase(std::remove(v->begin(), v->end(), x), v->end()); }

Names NamesOf(const TableDef& t, const std::vector<int>& idx) {
  Names out;
  out.reserve(idx.size());
  for (int i : idx) out.push_back(t.column(static_cast<std::size_t>(i)).name);
  return out;
}

std::vector<std::uint64_t> Mapping(const std::vector<int>& idx) {
  return std::vector<std::uint64_t>(idx.begin(), idx.end());
}

// `"a"=$k,"b"=$k+1`, or joined by " AND " for a key clause.
void AppendAssignments(std::string* out, const TableDef& t, const std::vector<int>& idx, int* next,
                       std::string_view sep) {
  for (std::size_t i = 0; i < idx.size(); ++i) {
    if (i) *out += sep;
    *out += '"';
    *out += t.column(static_cast<std::size_t>(idx[i])).name;
    *out += "\"=$";
    *out += std::to_string((*next)++);
  }
}

// `("id"=$k) OR ("id"=$k+1)` for n records.
void AppendRepeatedKey(std::string* out, const TableDef& t, std::size_t n, int* next) {
  for (std::size_t r = 0; r < n; ++r) {
    *out += r ? ") OR (" : "(";
    AppendAssignments(out, t, t.key(), next, " AND ");
  }
  *out += ')';
}

std::vector<Value> Args(const TableDef& t, const void* rec, const std::vector<std::uint64_t>& map) {
  std::vector<Value> args;
  args.reserve(map.size());
  for (std::uint64_t i : map) {
    const ColumnSpec& c = t.column(i);
    args.push_back(c.access.encode(rec));
    if (c.flags & kSecret) args.back().secret = true;
  }
  return args;
}

// The table positions of the names; a name the table lacks is refused.
Result<std::vector<int>> KnownColumns(const TableDef& t, std::span<const std::string> names) {
  std::vector<int> idx;
  idx.reserve(names.size());
  for (const auto& n : names) {
    int i = t.ColumnIndex(n);
    if (i < 0) return errors::Fail(New("unknown column \"{}\" in table {}", n, t.name()));
    idx.push_back(i);
  }
  return idx;
}

// The names of a column choice that enter its statement: a whitelist must
// name the table's own columns; greylist and blacklist drop other names;
// none and infer take no names.
Result<std::vector<std::string>> ChoiceNames(const TableDef& t, const Columns& c) {
  switch (c.kind) {
    case Columns::kWhitelist: {
      auto known = KnownColumns(t, c.cols);
      if (!known) return errors::Fail(known.error());
      return c.cols;
    }
    case Columns::kGreylist:
    case Columns::kBlacklist: {
      std::vector<std::string> out;
      for (const auto& n : c.cols) {
        if (t.ColumnIndex(n) >= 0) out.push_back(n);
      }
      return out;
    }
    case Columns::kNone:
    case Columns::kInfer:
      return std::vector<std::string>{};
  }
  return errors::Fail(New("unknown column choice kind {}", static_cast<int>(c.kind)));
}

std::vector<int> NonZeroDefaults(const TableDef& t, const void* rec) {
  std::vector<int> nz;
  for (int i : t.with_default()) {
    if (!t.column(static_cast<std::size_t>(i)).access.is_zero(rec)) nz.push_back(i);
  }
  return nz;
}

struct InsertLists {
  std::vector<int> insert;
  std::vector<int> returned;
};

InsertLists ResolveInsert(const TableDef& t, Columns::Kind kind, const std::vector<std::string>& names,
                          const std::vector<int>& nz) {
  InsertLists out;
  std::vector<int> given;
  for (const auto& n : names) given.push_back(t.ColumnIndex(n));
  auto base = [&](int i) { return Contains(t.without_default(), i) || Contains(nz, i); };
  switch (kind) {
    case Columns::kNone:
      return out;
    case Columns::kInfer:
      for (int i : t.all()) {
        if (base(i)) out.insert.push_back(i);
      }
      break;
    case Columns::kWhitelist:
      out.insert = given;
      break;
    case Columns::kGreylist:
      for (int i : t.all()) {
        if (base(i) || Contains(given, i)) out.insert.push_back(i);
      }
      break;
    case Columns::kBlacklist:
      for (int i : t.all()) {
        if (base(i) && !Contains(given, i)) out.insert.push_back(i);
      }
      break;
  }
  for (int i : t.with_default()) {
    if (!Contains(out.insert, i)) out.returned.push_back(i);
  }
  return out;
}

std::vector<int> ResolveUpdate(const TableDef& t, Columns::Kind kind,
                               const std::vector<std::string>& names) {
  std::vector<int> given;
  for (const auto& n : names) given.push_back(t.ColumnIndex(n));
  std::vector<int> out;
  switch (kind) {
    case Columns::kNone:
      break;
    case Columns::kInfer:
      for (int i : t.all()) {
        if (!t.is_key(i)) out.push_back(i);
      }
      break;
    case Columns::kWhitelist:
      out = given;
      break;
    case Columns::kGreylist:
      for (int i : t.all()) {
        if (!t.is_key(i) || Contains(given, i)) out.push_back(i);
      }
      break;
    case Columns::kBlacklist:
      for (int i : t.all()) {
        if (!t.is_key(i) && !Contains(given, i)) out.push_back(i);
      }
      break;
  }
  return out;
}

// Drops the generated columns and, unless the choice is a whitelist, the
// layer's creation-time column: an update never rewrites when a row was made.
void TrimUpdate(const TableDef& t, Columns::Kind kind, std::vector<int>* cols) {
  for (int g : t.generated()) Remove(cols, g);
  if (kind != Columns::kWhitelist) {
    int created = t.ColumnIndex(t.layer().created_column);
    if (created >= 0) Remove(cols, created);
  }
}

void AppendNames(std::string* key, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) *key += ',';
    *key += names[i];
  }
}

void Stamp(const TableDef& t, void* rec, const Context& ctx, bool created_when_zero,
           bool updated_always) {
  if (ctx.skip_timestamps() || (t.created() < 0 && t.updated() < 0)) return;
  const Time now = Time::Now();
  if (t.created() >= 0) {
    const FieldAccess& a = t.column(static_cast<std::size_t>(t.created())).access;
    if (created_when_zero && a.time_unset(rec)) a.set_time(rec, now);
  }
  if (t.updated() >= 0) {
    const FieldAccess& a = t.column(static_cast<std::size_t>(t.updated())).access;
    if (updated_always || a.time_unset(rec)) a.set_time(rec, now);
  }
}

Error ScanInto(const TableDef& t, const Rows& rows, const std::vector<std::uint64_t>& map, void* rec) {
  for (std::size_t c = 0; c < map.size() && c < static_cast<std::size_t>(rows.columns()); ++c) {
    if (Error e = t.column(map[c]).access.scan(rec, rows.Get(0, static_cast<int>(c)))) {
      return Wrap(e, "scanning column {}", t.column(map[c]).name);
    }
  }
  return {};
}

Result<std::int64_t> Affected(const Result<ExecResult>& r) {
  return r->RowsAffected();
}

M SoftDeleteMap(const TableDef& t, Time now) {
  M m;
  m.emplace(std::string(t.column(static_cast<std::size_t>(t.deleted())).name), Arg(now));
  return m;
}

// Checks the names of an update map and marks the values of secret columns.
Result<std::map<std::string, Value>> UpdateMap(const TableDef& t, const M& cols) {
  std::map<std::string, Value> out;
  for (const auto& [name, arg] : cols) {
    int i = t.ColumnIndex(name);
    if (i < 0) return errors::Fail(New("unknown column \"{}\" in table {}", name, t.name()));
    Value v = arg.value();
    if (t.column(static_cast<std::size_t>(i)).flags & kSecret) v.secret = true;
    out.emplace(name, std::move(v));
  }
  return out;
}

}  // namespace

// --- upsert options, keys, builder -----------------------------------------------------

UpsertOptionFunc UpsertConflictTarget(std::string target) {
  return [t = std::move(target)](UpsertOptions& o) { o.conflictTarget = t; };
}

UpsertOptionFunc UpsertUpdateSet(std::string set) {
  return [s = std::move(set)](UpsertOptions& o) { o.updateSet = s; };
}

std::string makeCacheKey(const Columns& columns, std::span<const std::string_view> nz) {
  std::string key = std::to_string(static_cast<int>(columns.kind));
  AppendNames(&key, columns.cols);
  if (!nz.empty()) {
    key += '.';
    for (std::size_t i = 0; i < nz.size(); ++i) {
      if (i) key += ',';
      key += nz[i];
    }
  }
  return key;
}

std::string buildUpsertQueryPostgres(const Dialect& d, std::string_view table,
                                     bool update_on_conflict, std::span<const std::string_view> ret,
                                     std::span<const std::string_view> update,
                                     std::span<const std::string_view> conflict,
                                     std::span<const std::string_view> insert,
                                     std::span<const UpsertOptionFunc> opts) {
  auto quoted_join = [&](std::span<const std::string_view> names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += IdentQuote(names[i], d);
    }
    return out;
  };
  UpsertOptions o;
  for (const auto& f : opts) f(o);

  std::string buf = "INSERT INTO ";
  buf += table;
  buf += ' ';
  if (insert.empty()) {
    buf += "DEFAULT VALUES";
  } else {
    buf += '(' + quoted_join(insert) + ") VALUES (";
    for (std::size_t i = 0; i < insert.size(); ++i) {
      if (i) buf += ',';
      buf += d.use_index_placeholders ? "$" + std::to_string(i + 1) : "?";
    }
    buf += ')';
  }
  buf += " ON CONFLICT ";
  if (!o.conflictTarget.empty()) {
    buf += o.conflictTarget;
  } else if (!conflict.empty()) {
    buf += '(' + quoted_join(conflict) + ')';
  }
  buf += ' ';
  if (update_on_conflict && !update.empty()) {
    buf += "DO UPDATE SET ";
    if (!o.updateSet.empty()) {
      buf += o.updateSet;
    } else {
      bool first = true;
      for (std::string_view u : update) {
        if (u.empty()) continue;
        if (!first) buf += ',';
        first = false;
        std::string q = IdentQuote(u, d);
        buf += q + " = EXCLUDED." + q;
      }
    }
  } else {
    buf += "DO NOTHING";
  }
  if (!ret.empty()) buf += " RETURNING " + quoted_join(ret);
  return buf;
}

// --- TableDef -------------------------------------------------------------------

TableDef::TableDef(const TableSpec& spec) : spec_(spec) {
  quoted_ = "\"" + std::string(spec.name) + "\"";
  const int n = static_cast<int>(spec.columns.size());
  is_key_.assign(spec.columns.size(), false);
  for (int i = 0; i < n; ++i) {
    const ColumnSpec& c = spec.columns[static_cast<std::size_t>(i)];
    index_.emplace(c.name, i);
    all_.push_back(i);
    if (c.flags & (kDefault | kNullable | kGenerated)) {
      with_default_.push_back(i);
    } else {
      without_default_.push_back(i);
    }
    if (c.flags & kGenerated) generated_.push_back(i);
    if (c.access.set_time) {
      if (c.name == spec.layer->created_column) created_ = i;
      if (c.name == spec.layer->updated_column) updated_ = i;
      if (!spec.soft_delete_column.empty() && c.name == spec.soft_delete_column) deleted_ = i;
    }
  }
  for (std::string_view k : spec.key) {
    int i = ColumnIndex(k);
    key_.push_back(i);
    if (i >= 0) is_key_[static_cast<std::size_t>(i)] = true;
  }
}

int TableDef::ColumnIndex(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

std::string TableDef::Msg(std::string_view text) const {
  std::string m(layer().error_prefix);
  m += text;
  return m;
}

// --- trace ----------------------------------------------------------------------

void Trace(const Context& ctx, const Layer& layer, std::string_view sql,
           std::span<const Value> args, TraceForm form) {
  if (!ctx.debug()) return;
  std::string out(sql);
  out += '\n';
  if (form == TraceForm::kList) out += '[';
  bool first = true;
  for (const Value& v : args) {
    if (v.secret && layer.secrets == SecretTrace::kOmit) continue;
    if (!first) out += ' ';
    first = false;
    out += v.secret ? std::string(kSecretMask) : TraceText(v);
  }
  if (form == TraceForm::kList) out += ']';
  out += '\n';
  ctx.debug_writer() << out << std::flush;
}

// --- binding --------------------------------------------------------------------

namespace {

// The OID of the table that the query's table name names on the session
// the statement ran on, asked of the server for the rows of a statement
// given whole (qm::SQL), which the runtime cannot mark: a cache of it would
// go on naming a table dropped and made again (which gets another OID)
// with nothing in the rows to tell.
Result<unsigned> OwnTableOid(const TableDef& t, const RowSource& src) {
  static constexpr char kSql[] = "SELECT to_regclass($1)::oid";
  const Value name = Encode(t.quoted());
  Trace(*src.ctx, t.layer(), kSql, std::span(&name, 1), TraceForm::kList);
  auto rows = src.exec->Query(*src.ctx, kSql, std::span(&name, 1));
  const std::string what = "looking up table " + std::string(t.name());
  if (!rows) return errors::Fail(Wrap(rows.error(), what));
  if (rows->size() != 1 || rows->Get(0, 0).null) {
    return errors::Fail(Wrap(New("the session knows no such table"), what));
  }
  std::int64_t oid = 0;
  if (Error e = Scan(rows->Get(0, 0), &oid)) return errors::Fail(Wrap(e, what));
  return static_cast<unsigned>(oid);
}

// The field a column of a table fills by the runtime's own alias of a
// joined select entry, "[<schema>.]<table>.<column>", or -1.
int FieldOfAlias(const TableDef& t, std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return -1;
  const std::string_view table = name.substr(0, dot);
  if (table == t.name() || (table.size() > t.name().size() && table.ends_with(t.name()) &&
                            table[table.size() - t.name().size() - 1] == '.')) {
    return t.ColumnIndex(name.substr(dot + 1));
  }
  return -1;
}

// Each result column's field, or -1 (see BindOne). Fields go by the names
// the server gives the columns, which follow a rename, and not by their
// numbers in the table (PQftablecol), which would need the table's names
// read from the catalogue, and read again after each rename. The columns
// are those of the select list: a marked query's last column is the mark.
Result<std::vector<int>> MapResult(const TableDef& t, const Rows& rows, const RowSource& src) {
  const int n = rows.columns() - (src.marked ? 1 : 0);
  std::vector<int> map(static_cast<std::size_t>(n > 0 ? n : 0), -1);
  unsigned own = 0;  // the own table's OID, where another's may stand beside it
  if (src.marked) {
    own = rows.TableOf(n);
  } else if (!src.own_only) {
    bool others = false;  // a column of a table that may be another's would fill a field
    for (int c = 0; c < n && !others; ++c) {
      const std::string_view name = rows.ColumnName(c);
      others = rows.TableOf(c) != 0 && (t.ColumnIndex(name) >= 0 || FieldOfAlias(t, name) >= 0);
    }
    if (others) {
      auto oid = OwnTableOid(t, src);
      if (!oid) return errors::Fail(oid.error());
      own = *oid;
    }
  }
  // The fields filled so far: a word of bits for most tables, no allocation.
  std::uint64_t filled = 0;
  std::vector<bool> filled_wide(t.num_columns() > 64 ? t.num_columns() : 0);
  for (int c = 0; c < n; ++c) {
    const std::string_view name = rows.ColumnName(c);
    int i = t.ColumnIndex(name);
    // Asked of libpq only where it decides: beside another table's
    // columns, and for the alias of a joined entry.
    const unsigned table = own != 0 || i < 0 ? rows.TableOf(c) : 0;
    if (own != 0 && table != 0 && table != own) continue;
    if (i < 0 && table != 0) i = FieldOfAlias(t, name);
    if (i < 0) continue;
    const auto at = static_cast<std::size_t>(i);
    const bool twice = filled_wide.empty() ? (filled >> at & 1) != 0 : filled_wide[at];
    if (twice) {
      // Two columns that would fill one field: the first one's number.
      const auto first = std::find(map.begin(), map.end(), i) - map.begin();
      return errors::Fail(New("column {}: columns {} and {} of the rows would both fill its field",
                              t.column(at).name, first + 1, c + 1));
    }
    if (filled_wide.empty()) {
      filled |= std::uint64_t{1} << at;
    } else {
      filled_wide[at] = true;
    }
    map[static_cast<std::size_t>(c)] = i;
  }
  return map;
}

Error BindRow(const TableDef& t, const Rows& rows, int r, const std::vector<int>& map, void* rec) {
  for (std::size_t c = 0; c < map.size(); ++c) {
    if (map[c] < 0) continue;
    const ColumnSpec& col = t.column(static_cast<std::size_t>(map[c]));
    if (Error e = col.access.scan(rec, rows.Get(r, static_cast<int>(c)))) {
      return Wrap(Wrap(e, "column {}", col.name), "failed to bind pointers to obj");
    }
  }
  return {};
}

// `for_keys`: the statement carries keys its plan depends on; the server
// plans it for them at every run.
Result<Rows> RunBound(const Query::Statement& st, const TableDef& t, const Context& ctx, Executor& exec,
                      bool for_keys = false) {
  Trace(ctx, t.layer(), st.sql, st.args, TraceForm::kList);
  auto rows = for_keys ? exec.QueryPlannedForArgs(ctx, st.sql, st.args) : exec.Query(ctx, st.sql, st.args);
  if (!rows) return errors::Fail(Wrap(rows.error(), "bind failed to execute query"));
  return rows;
}

// Whether the query's rows can hold no table's columns but its own (see
// BindingOf). A FROM table or a join under the table's name has the server
// refuse the statement (the name is given twice), so "<table>".* is the
// query's own table's columns.
bool ReadsOwnTableOnly(const TableDef& t, const Query& q) {
  const std::vector<std::string>& sel = q.select();
  const bool own_select = q.distinct().empty() && sel.size() == 1 &&
                          sel[0].size() == t.quoted().size() + 2 && sel[0].starts_with(t.quoted()) &&
                          sel[0].ends_with(".*");
  return !q.given_sql() && !q.with_queries() && ((!q.joined() && q.from().size() == 1) || own_select);
}

// Whether BindingOf marks the query.
bool Marks(const TableDef& t, const Query& q) {
  return !q.given_sql() && !t.key().empty() && !ReadsOwnTableOnly(t, q);
}

}  // namespace

RowSource BindingOf(const TableDef& t, Query* q, const Context& ctx, Executor& exec) {
  RowSource src{ReadsOwnTableOnly(t, *q), false, &ctx, &exec};
  if (Marks(t, *q)) {
    const std::string key(t.column(static_cast<std::size_t>(t.key()[0])).name);
    q->SetOwnMark(t.quoted(), IdentQuote(key, t.dialect()));
    src.marked = true;
  }
  return src;
}

Error BindOne(const TableDef& t, const Rows& rows, const RowSource& src, void* rec) {
  auto map = MapResult(t, rows, src);
  if (!map) return Wrap(map.error(), "failed to bind pointers to obj");
  if (rows.size() == 0) return ErrNoRows();
  return BindRow(t, rows, 0, *map, rec);
}

Error BindAll(const TableDef& t, const Rows& rows, const RowSource& src, const std::function<void*()>& add) {
  auto map = MapResult(t, rows, src);
  if (!map) return Wrap(map.error(), "failed to bind pointers to obj");
  for (int r = 0; r < rows.size(); ++r) {
    if (Error e = BindRow(t, rows, r, *map, add())) return e;
  }
  return {};
}

// --- single-record operations -------------------------------------------------------------

std::vector<Value> KeyValues(const TableDef& t, const void* rec) {
  std::vector<Value> keys;
  keys.reserve(t.key().size());
  for (int i : t.key()) {
    const ColumnSpec& c = t.column(static_cast<std::size_t>(i));
    keys.push_back(c.access.encode(rec));
    if (c.flags & kSecret) keys.back().secret = true;
  }
  return keys;
}

Error InsertRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                const Columns& columns) {
  const AbandonOnThrow scope(exec);
  if (rec == nullptr) return New(t.Msg("no " + std::string(t.name()) + " provided for insertion"));
  const std::string fail = t.Msg("unable to insert into " + std::string(t.name()));
  Stamp(t, rec, ctx, /*created_when_zero=*/true, /*updated_always=*/false);
  auto names = ChoiceNames(t, columns);
  if (!names) return Wrap(names.error(), fail);
  const std::vector<int> nz = NonZeroDefaults(t, rec);
  const Names nz_names = NamesOf(t, nz);
  const std::string key = makeCacheKey(Columns{columns.kind, *names}, nz_names);

  std::shared_ptr<const insertCache> entry = t.insert_cache().Get(key);
  const bool miss = entry == nullptr;
  if (miss) {
    InsertLists l = ResolveInsert(t, columns.kind, *names, nz);
    for (int g : t.generated()) Remove(&l.insert, g);
    auto e = std::make_shared<insertCache>();
    e->valueMapping = Mapping(l.insert);
    e->retMapping = Mapping(l.returned);
    std::string& q = e->query;
    q = "INSERT INTO " + t.quoted();
    if (l.insert.empty()) {
      q += " DEFAULT VALUES";
    } else {
      q += " (";
      for (std::size_t i = 0; i < l.insert.size(); ++i) {
        if (i) q += ',';
        q += '"' + std::string(t.column(static_cast<std::size_t>(l.insert[i])).name) + '"';
      }
      q += ") VALUES (";
      for (std::size_t i = 0; i < l.insert.size(); ++i) {
        if (i) q += ',';
        q += '$' + std::to_string(i + 1);
      }
      q += ')';
    }
    if (!l.returned.empty()) {
      q += " RETURNING ";
      for (std::size_t i = 0; i < l.returned.size(); ++i) {
        if (i) q += ',';
        q += '"' + std::string(t.column(static_cast<std::size_t>(l.returned[i])).name) + '"';
      }
    }
    entry = std::move(e);
  }

  const std::vector<Value> args = Args(t, rec, entry->valueMapping);
  Trace(ctx, t.layer(), entry->query, args, TraceForm::kList);
  if (!entry->retMapping.empty()) {
    auto rows = exec.QueryRow(ctx, entry->query, args);
    if (!rows) return Wrap(rows.error(), fail);
    if (Error e = ScanInto(t, *rows, entry->retMapping, rec)) return Wrap(e, fail);
  } else {
    auto r = exec.Exec(ctx, entry->query, args);
    if (!r) return Wrap(r.error(), fail);
  }
  if (miss) t.insert_cache().Put(key, entry);
  return {};
}

Result<std::int64_t> UpdateRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                               const Columns& columns) {
  const AbandonOnThrow scope(exec);
  const std::string name(t.name());
  Stamp(t, rec, ctx, /*created_when_zero=*/false, /*updated_always=*/true);
  auto names = ChoiceNames(t, columns);
  if (!names) return errors::Fail(Wrap(names.error(), t.Msg("unable to update " + name + " row")));
  const std::string key = makeCacheKey(Columns{columns.kind, *names}, {});

  std::shared_ptr<const updateCache> entry = t.update_cache().Get(key);
  const bool miss = entry == nullptr;
  if (miss) {
    std::vector<int> set = ResolveUpdate(t, columns.kind, *names);
    TrimUpdate(t, columns.kind, &set);
    if (set.empty()) {
      return errors::Fail(New(t.Msg("unable to update " + name + ", could not build whitelist")));
    }
    auto e = std::make_shared<updateCache>();
    int next = 1;
    e->query = "UPDATE " + t.quoted() + " SET ";
    AppendAssignments(&e->query, t, set, &next, ",");
    e->query += " WHERE ";
    AppendAssignments(&e->query, t, t.key(), &next, " AND ");
    e->valueMapping = Mapping(set);
    e->valueMapping.insert(e->valueMapping.end(), t.key().begin(), t.key().end());
    // Writing a column that a generated key column is computed from moves
    // the row to a new key; the statement returns it into the record.
    const bool moves_key = std::any_of(set.begin(), set.end(), [&](int i) {
      return (t.column(static_cast<std::size_t>(i)).flags & kKeySource) != 0;
    });
    if (moves_key) {
      std::vector<int> ret;
      for (int k : t.key()) {
        if (Contains(t.generated(), k)) ret.push_back(k);
      }
      e->query += " RETURNING ";
      for (std::size_t i = 0; i < ret.size(); ++i) {
        if (i) e->query += ',';
        e->query += '"' + std::string(t.column(static_cast<std::size_t>(ret[i])).name) + '"';
      }
      e->retMapping = Mapping(ret);
    }
    entry = std::move(e);
  }

  const std::vector<Value> args = Args(t, rec, entry->valueMapping);
  Trace(ctx, t.layer(), entry->query, args, TraceForm::kList);
  std::int64_t affected = 0;
  if (!entry->retMapping.empty()) {
    auto rows = exec.Query(ctx, entry->query, args);
    if (!rows) return errors::Fail(Wrap(rows.error(), t.Msg("unable to update " + name + " row")));
    affected = rows->size();
    if (affected > 0) {
      if (Error e = ScanInto(t, *rows, entry->retMapping, rec)) {
        return errors::Fail(Wrap(e, t.Msg("unable to update " + name + " row")));
      }
    }
  } else {
    auto r = exec.Exec(ctx, entry->query, args);
    if (!r) return errors::Fail(Wrap(r.error(), t.Msg("unable to update " + name + " row")));
    auto n = Affected(r);
    if (!n) {
      return errors::Fail(Wrap(n.error(), t.Msg("failed to get rows affected by update for " + name)));
    }
    affected = *n;
  }
  if (miss) t.update_cache().Put(key, entry);
  return affected;
}

Error UpsertRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                bool update_on_conflict, std::span<const std::string> conflict,
                const Columns& update, const Columns& insert,
                std::span<const UpsertOptionFunc> opts) {
  const AbandonOnThrow scope(exec);
  if (rec == nullptr) return New(t.Msg("no " + std::string(t.name()) + " provided for upsert"));
  const std::string name(t.name());
  const std::string fail = t.Msg("unable to upsert " + name);
  Stamp(t, rec, ctx, /*created_when_zero=*/true, /*updated_always=*/true);
  auto unames = ChoiceNames(t, update);
  if (!unames) return Wrap(unames.error(), fail);
  auto inames = ChoiceNames(t, insert);
  if (!inames) return Wrap(inames.error(), fail);
  auto conflict_idx = KnownColumns(t, conflict);
  if (!conflict_idx) return Wrap(conflict_idx.error(), fail);
  const std::vector<int> nz = NonZeroDefaults(t, rec);

  // The key: flag, conflict columns, update choice, insert choice, non-zero
  // defaults, and the texts the options give, so that no two statements
  // share an entry.
  UpsertOptions o;
  for (const auto& f : opts) f(o);
  std::string key = update_on_conflict ? "t." : "f.";
  AppendNames(&key, std::vector<std::string>(conflict.begin(), conflict.end()));
  key += '.' + std::to_string(static_cast<int>(update.kind));
  AppendNames(&key, *unames);
  key += '.' + std::to_string(static_cast<int>(insert.kind));
  AppendNames(&key, *inames);
  key += '.';
  for (std::size_t i = 0; i < nz.size(); ++i) {
    if (i) key += ',';
    key += t.column(static_cast<std::size_t>(nz[i])).name;
  }
  if (!o.conflictTarget.empty() || !o.updateSet.empty()) {
    key += '|' + std::to_string(o.conflictTarget.size()) + ':' + o.conflictTarget +
           std::to_string(o.updateSet.size()) + ':' + o.updateSet;
  }

  std::shared_ptr<const insertCache> entry = t.upsert_cache().Get(key);
  const bool miss = entry == nullptr;
  if (miss) {
    std::vector<int> ins = ResolveInsert(t, insert.kind, *inames, nz).insert;
    std::vector<int> upd = ResolveUpdate(t, update.kind, *unames);
    for (int g : t.generated()) {
      Remove(&ins, g);
      Remove(&upd, g);
    }
    // An inferred update set keeps the row's creation time. Where that was
    // all there was to update (key columns and a creation time), the
    // conflict sets its own columns to themselves instead: the stored row,
    // creation time and all, is then returned as an update would return it.
    const bool only_created = !upd.empty();
    TrimUpdate(t, update.kind, &upd);
    const bool update_self = update_on_conflict && upd.empty() && only_created;
    if (update_on_conflict && upd.empty() && !update_self) {
      return New(t.Msg("unable to upsert " + name + ", could not build update column list"));
    }
    std::vector<int> conf = *conflict_idx;
    if (conf.empty() && update_on_conflict) {
      if (t.key().empty()) {
        return New(t.Msg("unable to upsert " + name + ", could not build conflict column list"));
      }
      conf = t.key();
    }
    if (update_self) {
      for (int c : conf) {
        if (!Contains(t.generated(), c)) upd.push_back(c);
      }
      if (upd.empty()) return New(t.Msg("unable to upsert " + name + ", could not build update column list"));
    }
    std::vector<int> ret;
    for (int i : t.all()) {
      if (!(Contains(ins, i) && Contains(upd, i))) ret.push_back(i);
    }
    auto e = std::make_shared<insertCache>();
    e->query = buildUpsertQueryPostgres(t.dialect(), t.quoted(), update_on_conflict, NamesOf(t, ret),
                                        NamesOf(t, upd), NamesOf(t, conf), NamesOf(t, ins), opts);
    e->valueMapping = Mapping(ins);
    e->retMapping = Mapping(ret);
    entry = std::move(e);
  }

  const std::vector<Value> args = Args(t, rec, entry->valueMapping);
  Trace(ctx, t.layer(), entry->query, args, TraceForm::kList);
  if (!entry->retMapping.empty()) {
    auto rows = exec.QueryRow(ctx, entry->query, args);
    if (!rows) {
      // A conflict that did nothing returns no row: the record stays as it was.
      if (!(rows.error() == ErrNoRows())) return Wrap(rows.error(), fail);
    } else if (Error e = ScanInto(t, *rows, entry->retMapping, rec)) {
      return Wrap(e, fail);
    }
  } else {
    auto r = exec.Exec(ctx, entry->query, args);
    if (!r) return Wrap(r.error(), fail);
  }
  if (miss) t.upsert_cache().Put(key, entry);
  return {};
}

Result<std::int64_t> DeleteRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                               bool hard) {
  const AbandonOnThrow scope(exec);
  if (rec == nullptr) return errors::Fail(New(t.Msg("no " + std::string(t.spec().record) + " provided for delete")));
  const std::string name(t.name());
  std::string sql;
  std::vector<Value> args;
  int next = 1;
  if (t.soft_delete() && !hard) {
    const ColumnSpec& del = t.column(static_cast<std::size_t>(t.deleted()));
    del.access.set_time(rec, Time::Now());
    sql = "UPDATE " + t.quoted() + " SET \"" + std::string(del.name) + "\"=$1 WHERE ";
    next = 2;
    args.push_back(del.access.encode(rec));
  } else {
    sql = "DELETE FROM " + t.quoted() + " WHERE ";
  }
  AppendAssignments(&sql, t, t.key(), &next, " AND ");
  for (Value& v : KeyValues(t, rec)) args.push_back(std::move(v));
  Trace(ctx, t.layer(), sql, args, TraceForm::kBare);
  auto r = exec.Exec(ctx, sql, args);
  if (!r) return errors::Fail(Wrap(r.error(), t.Msg("unable to delete from " + name)));
  auto n = Affected(r);
  if (!n) return errors::Fail(Wrap(n.error(), t.Msg("failed to get rows affected by delete for " + name)));
  return *n;
}

Result<bool> RowExists(const TableDef& t, const Context& ctx, Executor& exec,
                       std::span<const Value> keys) {
  const AbandonOnThrow scope(exec);
  std::string sql = "select exists(select 1 from " + t.quoted() + " where ";
  int next = 1;
  AppendAssignments(&sql, t, t.key(), &next, " AND ");
  if (t.soft_delete()) sql += " and \"" + std::string(t.spec().soft_delete_column) + "\" is null";
  sql += " limit 1)";
  Trace(ctx, t.layer(), sql, keys, TraceForm::kBare);
  const std::string fail = t.Msg("unable to check if " + std::string(t.name()) + " exists");
  auto rows = exec.QueryRow(ctx, sql, keys);
  if (!rows) return errors::Fail(Wrap(rows.error(), fail));
  bool exists = false;
  if (Error e = Scan(rows->Get(0, 0), &exists)) return errors::Fail(Wrap(e, fail));
  return exists;
}

Error FindRow(const TableDef& t, const Context& ctx, Executor& exec, std::span<const Value> keys,
              std::span<const std::string> cols, void* rec) {
  const AbandonOnThrow scope(exec);
  const std::string fail = t.Msg("unable to select from " + std::string(t.name()));
  std::string sel;
  if (cols.empty()) {
    sel = "*";
  } else {
    auto known = KnownColumns(t, cols);
    if (!known) return Wrap(known.error(), fail);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) sel += ',';
      sel += IdentQuote(cols[i], t.dialect());
    }
  }
  std::string sql = "select " + sel + " from " + t.quoted() + " where ";
  int next = 1;
  AppendAssignments(&sql, t, t.key(), &next, " AND ");
  if (t.soft_delete()) sql += " and \"" + std::string(t.spec().soft_delete_column) + "\" is null";
  auto rows = RunBound(Query::Statement{sql, std::vector<Value>(keys.begin(), keys.end())}, t, ctx, exec);
  if (!rows) return Wrap(rows.error(), fail);
  Error e = BindOne(t, *rows, OwnRows(), rec);
  if (e == ErrNoRows()) return e;
  return Wrap(e, fail);
}

// --- slice operations -------------------------------------------------------------------

namespace {

// Whether the statement of a list operation over `n` records runs planned
// for its keys (Executor::ExecPlannedForArgs). Up to kRepeatedKeyLimit
// records its clause names each record's whole key, each value an argument
// of its own, and the key is the table's primary key: whatever the values,
// a plan probes its index once per record (or reads a small table whole),
// so the statement runs prepared as the statements of one record do, and
// the server may keep one plan for its text from the sixth run. A longer
// list's arrays are planned by their length, which such a plan knows
// nothing of.
bool ListPlannedForKeys(std::size_t n) { return n > kRepeatedKeyLimit; }

// Appends the key condition of a list operation over `recs` to `sql`, its
// placeholders numbered from `*next`, and its arguments to `args`.
//
// Up to kRepeatedKeyLimit records it is the repeated key clause with one
// argument per key value, `("id"=$2) OR ("id"=$3)`. A longer list takes one
// array argument per key column, each cast to its column's declared type,
// and stays one statement however long it is:
//   "id" IN (SELECT * FROM unnest($2::text[]))
//   ("a","b") IN (SELECT * FROM unnest($2::text[],$3::timestamptz[]))
// The server scans the index once per key of the clause (a small table it
// reads whole, testing each row against the whole clause), and compiles
// the clause once its plan's cost passes the JIT threshold, which a long
// clause reaches (on 70,000 rows from some 5,300 keys). It joins the arrays
// to the table, by index lookups or a hash join, whose cost stays linear in
// the list. Measured on 1,000,000 rows (bench/dbx/README.md), the two cost
// the same between 16 and 32 records, the clause less below and the arrays
// less above. ListPlannedForKeys says which of the two forms runs planned
// for its arguments.
template <typename Ptr>
void AppendListKey(std::string* sql, std::vector<Value>* args, const TableDef& t,
                   std::span<Ptr const> recs, int* next) {
  if (recs.size() <= kRepeatedKeyLimit) {
    AppendRepeatedKey(sql, t, recs.size(), next);
    for (Ptr rec : recs) {
      for (Value& v : KeyValues(t, rec)) args->push_back(std::move(v));
    }
    return;
  }
  const std::vector<int>& key = t.key();
  std::string cols, arrays;
  for (std::size_t j = 0; j < key.size(); ++j) {
    const ColumnSpec& c = t.column(static_cast<std::size_t>(key[j]));
    args->push_back(internal::KeyArray(
        recs.size(), [&](std::size_t i) { return c.access.encode(recs[i]); }, (c.flags & kSecret) != 0));
    if (j) {
      cols += ',';
      arrays += ',';
    }
    cols += '"' + std::string(c.name) + '"';
    arrays += '$' + std::to_string((*next)++) + "::" + std::string(c.sql_type) + "[]";
  }
  *sql += key.size() > 1 ? '(' + cols + ')' : cols;
  *sql += " IN (SELECT * FROM unnest(" + arrays + "))";
}

}  // namespace

Result<std::int64_t> UpdateAllRows(const TableDef& t, std::span<const void* const> recs,
                                   const Context& ctx, Executor& exec, const M& cols) {
  const AbandonOnThrow scope(exec);
  if (recs.empty()) return 0;
  if (cols.empty()) return errors::Fail(New(t.Msg("update all requires at least one column argument")));
  const std::string lower(t.spec().record_lower);
  auto set = UpdateMap(t, cols);
  if (!set) return errors::Fail(Wrap(set.error(), t.Msg("unable to update all in " + lower + " slice")));
  std::string sql = "UPDATE " + t.quoted() + " SET ";
  std::vector<Value> args;
  int next = 1;
  for (auto& [name, v] : *set) {
    if (next > 1) sql += ',';
    sql += '"' + name + "\"=$" + std::to_string(next++);
    args.push_back(std::move(v));
  }
  sql += " WHERE ";
  AppendListKey(&sql, &args, t, recs, &next);
  Trace(ctx, t.layer(), sql, args, TraceForm::kBare);
  auto r = ListPlannedForKeys(recs.size()) ? exec.ExecPlannedForArgs(ctx, sql, args) : exec.Exec(ctx, sql, args);
  if (!r) return errors::Fail(Wrap(r.error(), t.Msg("unable to update all in " + lower + " slice")));
  auto affected = Affected(r);
  if (!affected) {
    return errors::Fail(
        Wrap(affected.error(), t.Msg("unable to retrieve rows affected all in update all " + lower)));
  }
  return *affected;
}

Result<std::int64_t> DeleteAllRows(const TableDef& t, std::span<void* const> recs,
                                   const Context& ctx, Executor& exec, bool hard) {
  const AbandonOnThrow scope(exec);
  if (recs.empty()) return 0;
  const std::string name(t.name());
  std::string sql;
  std::vector<Value> args;
  int next = 1;
  if (t.soft_delete() && !hard) {
    const ColumnSpec& del = t.column(static_cast<std::size_t>(t.deleted()));
    const Time now = Time::Now();
    sql = "UPDATE " + t.quoted() + " SET \"" + std::string(del.name) + "\"=$1 WHERE ";
    next = 2;
    args.push_back(Encode(now));
    for (void* r : recs) del.access.set_time(r, now);
  } else {
    sql = "DELETE FROM " + t.quoted() + " WHERE ";
  }
  AppendListKey(&sql, &args, t, recs, &next);
  Trace(ctx, t.layer(), sql, args, TraceForm::kList);
  auto r = ListPlannedForKeys(recs.size()) ? exec.ExecPlannedForArgs(ctx, sql, args) : exec.Exec(ctx, sql, args);
  if (!r) {
    return errors::Fail(Wrap(r.error(), t.Msg("unable to delete all from " + std::string(t.spec().record_lower) + " slice")));
  }
  auto affected = Affected(r);
  if (!affected) {
    return errors::Fail(Wrap(affected.error(), t.Msg("failed to get rows affected by deleteall for " + name)));
  }
  return *affected;
}

Error ReloadAllRows(const TableDef& t, std::span<const void* const> recs, const Context& ctx,
                    Executor& exec, const std::function<void*()>& add) {
  const AbandonOnThrow scope(exec);
  const std::string fail = t.Msg("unable to reload all in " + std::string(t.spec().record) + "Slice");
  if (recs.empty()) return {};
  std::string sql = "SELECT " + t.quoted() + ".* FROM " + t.quoted() + " WHERE ";
  std::vector<Value> args;
  int next = 1;
  if (t.soft_delete()) sql += '(';
  AppendListKey(&sql, &args, t, recs, &next);
  if (t.soft_delete()) sql += ") and \"" + std::string(t.spec().soft_delete_column) + "\" is null";
  auto rows = RunBound(Query::Statement{std::move(sql), std::move(args)}, t, ctx, exec,
                       ListPlannedForKeys(recs.size()));
  if (!rows) return Wrap(rows.error(), fail);
  if (Error e = BindAll(t, *rows, OwnRows(), add)) return Wrap(e, fail);
  return {};
}

// --- table queries ----------------------------------------------------------------------

Query StartQuery(const TableDef& t, const std::vector<QueryMod>& mods) {
  Query q(&t.dialect());
  q.Apply(mods);
  q.AppendFrom(t.quoted());
  if (t.soft_delete()) {
    q.AppendSoftDelete(t.quoted() + ".\"" + std::string(t.spec().soft_delete_column) + "\"");
  }
  if (q.select().empty()) q.SetOwnSelect(t.quoted() + ".*");
  return q;
}

Error QueryOne(const TableDef& t, Query* q, const Context& ctx, Executor& exec, void* rec) {
  const AbandonOnThrow scope(exec);
  q->SetLimit(1);
  const std::string fail = t.Msg("failed to execute a one query for " + std::string(t.name()));
  const RowSource src = BindingOf(t, q, ctx, exec);
  auto rows = RunBound(q->Build(), t, ctx, exec, q->planned_for_args());
  if (!rows) return Wrap(rows.error(), fail);
  Error e = BindOne(t, *rows, src, rec);
  if (e == ErrNoRows()) return e;
  return Wrap(e, fail);
}

Error QueryAll(const TableDef& t, Query* q, const Context& ctx, Executor& exec,
               const std::function<void*()>& add) {
  const AbandonOnThrow scope(exec);
  const std::string fail = t.Msg("failed to assign all query results to " + std::string(t.spec().record) + " slice");
  const RowSource src = BindingOf(t, q, ctx, exec);
  auto rows = RunBound(q->Build(), t, ctx, exec, q->planned_for_args());
  if (!rows) return Wrap(rows.error(), fail);
  return Wrap(BindAll(t, *rows, src, add), fail);
}

namespace {

// A built query's statement run for its effect or its rows, planned for
// its arguments where the query asks for it.
Result<ExecResult> RunExec(Query& q, const Context& ctx, Executor& exec) {
  const Query::Statement& st = q.Build();
  return q.planned_for_args() ? exec.ExecPlannedForArgs(ctx, st.sql, st.args) : exec.Exec(ctx, st.sql, st.args);
}
Result<Rows> RunQuery(Query& q, const Context& ctx, Executor& exec) {
  const Query::Statement& st = q.Build();
  return q.planned_for_args() ? exec.QueryPlannedForArgs(ctx, st.sql, st.args) : exec.Query(ctx, st.sql, st.args);
}

// An UpdateAll or DeleteAll changes rows of the query's table, named by its
// key (the generator gives every table one) where the query's modifiers
// are more than an UPDATE or DELETE carries; an error where the rows the
// query selects cannot be named so.
Error SetTargetOf(const TableDef& t, Query* q) {
  std::vector<std::string> key;
  for (int i : t.key()) {
    key.push_back(t.quoted() + ".\"" + std::string(t.column(static_cast<std::size_t>(i)).name) + "\"");
  }
  // The columns of this table that other tables' foreign keys point at,
  // and those a generated key column is computed from: an update of one
  // changes a key as the server counts it.
  std::vector<std::string> referenced;
  for (const RelationSpec& r : t.spec().relations) {
    if (r.kind != RelationKind::kToOne) referenced.emplace_back(r.local_column);
  }
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    if ((t.column(i).flags & kKeySource) != 0) referenced.emplace_back(t.column(i).name);
  }
  q->SetTarget(t.quoted(), std::move(key), std::move(referenced));
  std::string refusal = q->ChangeRefusal();
  if (!refusal.empty()) return New(refusal);
  return {};
}

// Whether the change (its target set) of a query beside another table (a
// join, a second FROM table, a WITH query) needs All's columns before it
// runs: where All's binding may refuse them (two would fill one field), or
// where the list may take the key from another instance of the table than
// the one the change names. A change of the table alone fills no field,
// and its rows are All's, named by the table's own key, whatever the list.
bool AsksColumns(const TableDef& t, const Query& q) {
  return Marks(t, q) && (q.BindingMayRefuse() || !q.ListMayNameOwnKey());
}

// Refuses, as All refuses them, the columns `cols` that the server
// described of All's select as BindingOf marked it (`src`); with
// `other_instance`, also All's key fields filled by the table's columns
// where no entry of the list can give them from the instance the change
// names.
Error ColumnsBindAsAll(const TableDef& t, const Rows& cols, const RowSource& src, bool other_instance) {
  auto map = MapResult(t, cols, src);
  if (!map) return Wrap(map.error(), "failed to bind pointers to obj");
  if (!other_instance) return {};
  std::string key;
  for (int k : t.key()) {
    if (std::find(map->begin(), map->end(), k) == map->end()) return {};
    key += (key.empty() ? "" : ", ") + std::string(t.column(static_cast<std::size_t>(k)).name);
  }
  return New("the key ({}) of the rows All gives comes from another instance of {} than the one the change names",
             key, t.name());
}

// Runs the built change `q`; with `question` (All's select, copied from
// the query before its change was set), once the server has described it
// and its columns bind as All's, in the change's transaction and on its
// server session, nothing of it run (Executor::ExecAfterDescribe). The
// server's refusal of All's select comes from the change's own statement
// (Query::ChangeChecksAll) or from the description.
Result<ExecResult> RunChange(const TableDef& t, Query* q, Query* question, const Context& ctx, Executor& exec) {
  if (question == nullptr) {
    const Query::Statement& st = q->Build();
    Trace(ctx, t.layer(), st.sql, st.args, TraceForm::kList);
    return RunExec(*q, ctx, exec);
  }
  const RowSource src = BindingOf(t, question, ctx, exec);
  question->SetColumnsOnly(true);
  const bool other_instance = !question->ListMayNameOwnKey();
  const Query::Statement& asked = question->Build();
  const Query::Statement& st = q->Build();
  Trace(ctx, t.layer(), asked.sql, asked.args, TraceForm::kList);
  Trace(ctx, t.layer(), st.sql, st.args, TraceForm::kList);
  return exec.ExecAfterDescribe(
      ctx, asked.sql, asked.args,
      [&](const Rows& cols) { return ColumnsBindAsAll(t, cols, src, other_instance); }, st.sql, st.args);
}

// Count and Exists fill no field: All's binding is not theirs. They count
// the rows All's select returns, in one statement, which the server refuses
// where it refuses All's select (Query::SetCount).
Result<std::int64_t> CountOf(const TableDef& t, Query* q, const Context& ctx, Executor& exec,
                             Query::CountKind kind) {
  q->SetCount(kind);
  const Query::Statement& st = q->Build();
  Trace(ctx, t.layer(), st.sql, st.args, TraceForm::kList);
  auto rows = RunQuery(*q, ctx, exec);
  if (!rows) return errors::Fail(rows.error());
  if (rows->size() == 0) return errors::Fail(ErrNoRows());
  std::int64_t n = 0;
  if (Error e = Scan(rows->Get(0, 0), &n)) return errors::Fail(e);
  return n;
}

}  // namespace

Result<std::int64_t> QueryCount(const TableDef& t, Query* q, const Context& ctx, Executor& exec) {
  const AbandonOnThrow scope(exec);
  auto n = CountOf(t, q, ctx, exec, Query::CountKind::kRows);
  if (!n) return errors::Fail(Wrap(n.error(), t.Msg("failed to count " + std::string(t.name()) + " rows")));
  return n;
}

Result<bool> QueryExists(const TableDef& t, Query* q, const Context& ctx, Executor& exec) {
  const AbandonOnThrow scope(exec);
  auto n = CountOf(t, q, ctx, exec, Query::CountKind::kAny);
  if (!n) {
    return errors::Fail(Wrap(n.error(), t.Msg("failed to check if " + std::string(t.name()) + " exists")));
  }
  return *n > 0;
}

Result<std::int64_t> QueryUpdateAll(const TableDef& t, Query* q, const Context& ctx,
                                    Executor& exec, const M& cols) {
  const AbandonOnThrow scope(exec);
  const std::string name(t.name());
  // Without columns the query would render as a select, whose row count
  // would read as rows updated.
  if (cols.empty()) return errors::Fail(New(t.Msg("update all requires at least one column argument")));
  auto set = UpdateMap(t, cols);
  if (!set) return errors::Fail(Wrap(set.error(), t.Msg("unable to update all for " + name)));
  if (Error e = SetTargetOf(t, q)) return errors::Fail(Wrap(e, t.Msg("unable to update all for " + name)));
  std::optional<Query> question;
  if (AsksColumns(t, *q)) question = *q;
  q->SetUpdate(std::move(*set));
  auto r = RunChange(t, q, question ? &*question : nullptr, ctx, exec);
  if (!r) return errors::Fail(Wrap(r.error(), t.Msg("unable to update all for " + name)));
  auto n = Affected(r);
  if (!n) return errors::Fail(Wrap(n.error(), t.Msg("unable to retrieve rows affected for " + name)));
  return *n;
}

Result<std::int64_t> QueryDeleteAll(const TableDef& t, Query* q, const Context& ctx,
                                    Executor& exec, bool hard) {
  const AbandonOnThrow scope(exec);
  if (q == nullptr) {
    return errors::Fail(New(t.Msg("no " + std::string(t.spec().record_lower) + "Query provided for delete all")));
  }
  const std::string name(t.name());
  if (Error e = SetTargetOf(t, q)) return errors::Fail(Wrap(e, t.Msg("unable to delete all from " + name)));
  std::optional<Query> question;
  if (AsksColumns(t, *q)) question = *q;
  if (t.soft_delete() && !hard) {
    auto set = UpdateMap(t, SoftDeleteMap(t, Time::Now()));
    q->SetUpdate(std::move(*set));
  } else {
    q->SetDelete(true);
  }
  auto r = RunChange(t, q, question ? &*question : nullptr, ctx, exec);
  if (!r) return errors::Fail(Wrap(r.error(), t.Msg("unable to delete all from " + name)));
  auto n = Affected(r);
  if (!n) return errors::Fail(Wrap(n.error(), t.Msg("failed to get rows affected by deleteall for " + name)));
  return *n;
}

}  // namespace corvane::lib::dbx
