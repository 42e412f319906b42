// The table description that generated code hands to the runtime, and the
// runtime's record operations over it: column choices, statement caches and
// their keys, the upsert statement builder, row binding and the debug trace.
//
// A table is described by constant data (TableSpec: columns with flags and
// field accessors, key, soft-delete column, relations) made by the generator;
// a TableDef built from it once holds the derived column lists, the column
// mapping and the three statement caches. A data-access package (layer)
// differs from another only in its Layer settings.
#ifndef CORVANE_LIB_DBX_TABLE_H_
#define CORVANE_LIB_DBX_TABLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "lib/base/fork.h"
#include "lib/dbx/conn.h"
#include "lib/dbx/context.h"
#include "lib/dbx/link.h"
#include "lib/dbx/query.h"
#include "lib/dbx/value.h"

namespace corvane::lib::dbx {

// --- layers -------------------------------------------------------------------

// How the debug trace shows a value bound to a secret column.
enum class SecretTrace : std::uint8_t {
  kMask,  // written as kSecretMask
  kOmit,  // left out of the printed values
};
inline constexpr std::string_view kSecretMask = "<redacted>";

// The settings that tell one data-access package from another.
struct Layer {
  std::string_view package;         // "models"
  std::string_view error_prefix;    // "models: "
  std::string_view created_column;  // stamped by Insert and Upsert when zero
  std::string_view updated_column;  // stamped by Insert (when zero), Update and Upsert
  SecretTrace secrets = SecretTrace::kMask;
  const Dialect* dialect = nullptr;
};

// --- table description (generated) ---------------------------------------------------

// Reaches one field of a record, type-erased.
struct FieldAccess {
  Value (*encode)(const void* rec) = nullptr;
  Error (*scan)(void* rec, const Cell& cell) = nullptr;
  bool (*is_zero)(const void* rec) = nullptr;
  // Timestamp fields only: whether the stamp rule counts the field as unset
  // (zero time, or null), and how to stamp it.
  bool (*time_unset)(const void* rec) = nullptr;
  void (*set_time)(void* rec, Time t) = nullptr;
};

namespace internal {
template <typename M>
struct MemberTraits;
template <typename R, typename T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};
}  // namespace internal

// The accessors of the record field `Member` (a pointer to data member).
template <auto Member>
constexpr FieldAccess FieldOf() {
  using R = typename internal::MemberTraits<decltype(Member)>::Record;
  using T = typename internal::MemberTraits<decltype(Member)>::Type;
  FieldAccess f;
  f.encode = [](const void* r) -> Value { return Encode(static_cast<const R*>(r)->*Member); };
  f.scan = [](void* r, const Cell& c) -> Error { return Scan(c, &(static_cast<R*>(r)->*Member)); };
  f.is_zero = [](const void* r) -> bool { return IsZero(static_cast<const R*>(r)->*Member); };
  if constexpr (std::is_same_v<T, Time>) {
    f.time_unset = [](const void* r) { return (static_cast<const R*>(r)->*Member).IsZero(); };
    f.set_time = [](void* r, Time t) { static_cast<R*>(r)->*Member = t; };
  } else if constexpr (std::is_same_v<T, NullTime>) {
    f.time_unset = [](const void* r) {
      const NullTime& v = static_cast<const R*>(r)->*Member;
      return !v.Valid || v.V.IsZero();
    };
    f.set_time = [](void* r, Time t) { static_cast<R*>(r)->*Member = NullTime(t); };
  }
  return f;
}

enum ColumnFlag : std::uint8_t {
  kNullable = 1,   // NULL allowed; counts as having a default (NULL)
  kDefault = 2,    // the database fills it when an insert leaves it out
  kGenerated = 4,  // computed by the database; never written
  kSecret = 8,     // never printed by the debug trace
  kKeySource = 16, // a generated key column is computed from it
};

struct ColumnSpec {
  std::string_view name;
  std::uint8_t flags = 0;
  FieldAccess access;
  // The column's SQL type as the DDL declares it ("text", "timestamptz",
  // "bigint[]"): what a caller that walks a table's columns generically (a
  // test filling a record) needs to choose a value.
  std::string_view sql_type;
};

enum class RelationKind : std::uint8_t { kToOne, kOneToOne, kToMany, kManyToMany };

class TableDef;

// A relation as the catalogue declares it, with what the relation operations
// need to reach the other table and the holder fields (relation.h).
//   to-one       this.local_column holds other.foreign_column
//   one-to-one   other.foreign_column (unique) holds this.local_column
//   to-many      other.foreign_column holds this.local_column
//   many-to-many join_table rows pair this.local_column (join_local_column)
//                with other.foreign_column (join_foreign_column)
struct RelationSpec {
  std::string_view name;           // "Account": the holder field and the operations' names
  RelationKind kind = RelationKind::kToOne;
  std::string_view local_column;   // this table's joining column
  std::string_view foreign_table;  // the other table
  std::string_view foreign_column; // the other table's joining column
  bool nullable = false;           // the foreign key may be NULL
  std::string_view back;           // the reverse relation's name in the other holder
  std::string_view join_table;     // many-to-many only
  std::string_view join_local_column;
  std::string_view join_foreign_column;
  const TableDef& (*target)() = nullptr;  // the other table
  int back_index = -1;                    // the reverse relation among the other's, or -1
  // The holder field: `one` for to-one and one-to-one, `many` for the lists.
  Link* (*one)(void* holder) = nullptr;
  std::vector<Link>* (*many)(void* holder) = nullptr;
};

// How the runtime makes and reaches records of a table.
struct RecordOps {
  std::shared_ptr<void> (*make)() = nullptr;
  // The record as a shared reference, or nothing when no shared_ptr owns it.
  std::shared_ptr<void> (*self)(void* rec) = nullptr;
  // The record's relationship holder; made when absent and `create` is set.
  void* (*holder)(void* rec, bool create) = nullptr;
};

struct TableSpec {
  const Layer* layer = nullptr;
  std::string_view name;          // "account_notification_status"
  std::string_view record;        // "AccountNotificationStatus"
  std::string_view record_lower;  // "accountNotificationStatus"
  std::span<const ColumnSpec> columns;
  std::span<const std::string_view> key;
  std::string_view soft_delete_column;  // "deleted_at", or empty
  std::span<const RelationSpec> relations;
  RecordOps ops;
};

// PostgreSQL takes at most this many arguments in one statement; loaders and
// many-to-many removals over more keys send them as one array argument.
inline constexpr std::size_t kMaxParams = 65535;

// The longest list whose UpdateAll, DeleteAll and ReloadAll name each record's
// key in a repeated key clause, `("id"=$1) OR ("id"=$2)`; a longer list goes
// out as one statement with an array argument per key column. Measured on a
// table of 1,000,000 rows, the two cost the same between 16 and 32 records:
// the clause costs less below, the arrays past it (bench/dbx/README.md).
// Up to it a list's statement, and a loader's of as many keys that each
// name one row (relation.h), runs prepared as the statements of one record
// do; past it the server plans each run for its keys
// (Executor::ExecPlannedForArgs).
inline constexpr std::size_t kRepeatedKeyLimit = 16;

// --- column choices, caches, upsert options ---------------------------------------

// A column choice: a kind and a list of column names.
struct Columns {
  enum Kind : int { kNone = 0, kInfer = 1, kWhitelist = 2, kGreylist = 3, kBlacklist = 4 };
  Kind kind = kInfer;
  std::vector<std::string> cols;

  static Columns None() { return {kNone, {}}; }
  static Columns Infer() { return {kInfer, {}}; }
  static Columns Whitelist(std::vector<std::string> c) { return {kWhitelist, std::move(c)}; }
  static Columns Greylist(std::vector<std::string> c) { return {kGreylist, std::move(c)}; }
  static Columns Blacklist(std::vector<std::string> c) { return {kBlacklist, std::move(c)}; }
};

// Entry of the insert and upsert caches.
struct insertCache {
  std::string query;
  std::string retQuery;  // always empty: values come back through RETURNING
  std::vector<std::uint64_t> valueMapping;
  std::vector<std::uint64_t> retMapping;
};

// Entry of the update cache.
struct updateCache {
  std::string query;
  std::vector<std::uint64_t> valueMapping;
  // The generated key columns that the statement returns, when it writes a
  // column they are computed from: the record then keeps finding its row.
  std::vector<std::uint64_t> retMapping;
};

// A map from cache key to entry behind its own reader-writer lock. Entries
// are only added; a lookup copies the entry's handle out under the read lock.
// A fork's child gets the entries whole, and the lock free.
template <typename Entry>
class StatementCache {
 public:
  std::shared_ptr<const Entry> Get(const std::string& key) const {
    std::shared_lock lock(mu_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  void Put(const std::string& key, std::shared_ptr<const Entry> e) {
    std::unique_lock lock(mu_);
    map_[key] = std::move(e);
  }
  std::size_t size() const {
    std::shared_lock lock(mu_);
    return map_.size();
  }
  std::vector<std::string> Keys() const {
    std::shared_lock lock(mu_);
    std::vector<std::string> keys;
    for (const auto& [k, v] : map_) keys.push_back(k);
    return keys;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> map_;
  // Last, so that a fork sees the cache whole.
  base::ForkHooks hooks_{{[](void* c) { static_cast<StatementCache*>(c)->mu_.lock(); },
                          [](void* c) { static_cast<StatementCache*>(c)->mu_.unlock(); },
                          [](void* c) { new (&static_cast<StatementCache*>(c)->mu_) std::shared_mutex; }},
                         this};
};

struct UpsertOptions {
  std::string conflictTarget;  // written after ON CONFLICT in place of the column list
  std::string updateSet;       // written after DO UPDATE SET in place of the assignments
};
using UpsertOptionFunc = std::function<void(UpsertOptions&)>;
UpsertOptionFunc UpsertConflictTarget(std::string target);
UpsertOptionFunc UpsertUpdateSet(std::string set);

// The key of the insert and update caches: the kind's number, the column
// names, and "." with the non-zero defaults when there are any. Names are
// separated by "," so that different lists never meet on one key.
std::string makeCacheKey(const Columns& columns, std::span<const std::string_view> nz_defaults);

// The INSERT ... ON CONFLICT statement of an upsert.
std::string buildUpsertQueryPostgres(const Dialect& dialect, std::string_view table,
                                     bool update_on_conflict,
                                     std::span<const std::string_view> returning,
                                     std::span<const std::string_view> update,
                                     std::span<const std::string_view> conflict,
                                     std::span<const std::string_view> insert,
                                     std::span<const UpsertOptionFunc> opts);

// --- the table at run time ------------------------------------------------------

class TableDef {
 public:
  explicit TableDef(const TableSpec& spec);
  TableDef(const TableDef&) = delete;
  TableDef& operator=(const TableDef&) = delete;

  const TableSpec& spec() const { return spec_; }
  const Layer& layer() const { return *spec_.layer; }
  const Dialect& dialect() const { return *spec_.layer->dialect; }
  std::string_view name() const { return spec_.name; }
  const std::string& quoted() const { return quoted_; }
  const ColumnSpec& column(std::size_t i) const { return spec_.columns[i]; }
  std::size_t num_columns() const { return spec_.columns.size(); }
  // The column's position, or -1 when the table has no such column.
  int ColumnIndex(std::string_view name) const;

  const std::vector<int>& all() const { return all_; }
  const std::vector<int>& without_default() const { return without_default_; }
  const std::vector<int>& with_default() const { return with_default_; }
  const std::vector<int>& key() const { return key_; }
  const std::vector<int>& generated() const { return generated_; }
  int created() const { return created_; }
  int updated() const { return updated_; }
  int deleted() const { return deleted_; }
  bool soft_delete() const { return deleted_ >= 0; }
  bool is_key(int i) const { return is_key_[static_cast<std::size_t>(i)]; }

  // Messages: "<prefix><text>".
  std::string Msg(std::string_view text) const;

  StatementCache<insertCache>& insert_cache() const { return insert_cache_; }
  StatementCache<updateCache>& update_cache() const { return update_cache_; }
  StatementCache<insertCache>& upsert_cache() const { return upsert_cache_; }

 private:
  const TableSpec& spec_;
  std::string quoted_;
  std::unordered_map<std::string_view, int> index_;
  std::vector<int> all_, without_default_, with_default_, key_, generated_;
  std::vector<bool> is_key_;
  int created_ = -1, updated_ = -1, deleted_ = -1;
  mutable StatementCache<insertCache> insert_cache_;
  mutable StatementCache<updateCache> update_cache_;
  mutable StatementCache<insertCache> upsert_cache_;
};

// Where a generated table keeps its description: made at the table's first
// use, and never during a fork (lib/base/fork.h), so that a fork's child
// never finds it half made.
using TableDefAtFirstUse = base::MadeAtFirstUse<TableDef>;

// --- the debug trace ------------------------------------------------------------

enum class TraceForm : std::uint8_t {
  kList,  // "[a b c]"
  kBare,  // "a b c"
};
// Writes the statement and its arguments to the context's debug writer when
// debugging is on; secret arguments follow the layer's setting.
void Trace(const Context& ctx, const Layer& layer, std::string_view sql,
           std::span<const Value> args, TraceForm form);

// --- the record operations ------------------------------------------------------
// Records are passed type-erased; the typed wrappers of record.h and the
// generated code call these.

Error InsertRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                const Columns& columns);
Result<std::int64_t> UpdateRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                               const Columns& columns);
Error UpsertRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                bool update_on_conflict, std::span<const std::string> conflict,
                const Columns& update, const Columns& insert,
                std::span<const UpsertOptionFunc> opts);
// `hard` matters only for soft-delete tables.
Result<std::int64_t> DeleteRow(const TableDef& t, void* rec, const Context& ctx, Executor& exec,
                               bool hard);
Result<bool> RowExists(const TableDef& t, const Context& ctx, Executor& exec,
                       std::span<const Value> keys);
// Fills the fresh record `rec` from the row with the given key.
Error FindRow(const TableDef& t, const Context& ctx, Executor& exec, std::span<const Value> keys,
              std::span<const std::string> cols, void* rec);
std::vector<Value> KeyValues(const TableDef& t, const void* rec);

Result<std::int64_t> UpdateAllRows(const TableDef& t, std::span<const void* const> recs,
                                   const Context& ctx, Executor& exec, const M& cols);
Result<std::int64_t> DeleteAllRows(const TableDef& t, std::span<void* const> recs,
                                   const Context& ctx, Executor& exec, bool hard);
// Reads the rows of the given records again; `add` makes each new record.
Error ReloadAllRows(const TableDef& t, std::span<const void* const> recs, const Context& ctx,
                    Executor& exec, const std::function<void*()>& add);

// The query starter: the caller's modifiers, the table, the not-deleted
// condition of a soft-delete table, and "<table>".* when nothing was selected.
Query StartQuery(const TableDef& t, const std::vector<QueryMod>& mods);
Error QueryOne(const TableDef& t, Query* q, const Context& ctx, Executor& exec, void* rec);
Error QueryAll(const TableDef& t, Query* q, const Context& ctx, Executor& exec,
               const std::function<void*()>& add);
Result<std::int64_t> QueryCount(const TableDef& t, Query* q, const Context& ctx, Executor& exec);
Result<bool> QueryExists(const TableDef& t, Query* q, const Context& ctx, Executor& exec);
Result<std::int64_t> QueryUpdateAll(const TableDef& t, Query* q, const Context& ctx,
                                    Executor& exec, const M& cols);
Result<std::int64_t> QueryDeleteAll(const TableDef& t, Query* q, const Context& ctx,
                                    Executor& exec, bool hard);

// Where the columns of a statement's rows come from, for their binding.
// `own_only`: the statement reads no table but the query's own, so every
// column of a table (Rows::TableOf) is its own table's. Else the rows may
// hold other tables' columns too: `marked`, the rows carry the query's
// mark of its own table (Query::SetOwnMark), which the server resolved in
// the same statement; else (a statement given whole) the table the query's
// name names is asked of the server on `exec`, the statement's executor,
// when a column of a table could fill a field.
struct RowSource {
  bool own_only = true;
  bool marked = false;
  const Context* ctx = nullptr;
  Executor* exec = nullptr;
};
// The rows of the runtime's own statements of one table.
inline RowSource OwnRows() { return {}; }
// The rows of the table query `q`, which is marked here where it may read
// another table, before it is built: they read no other table where the
// query has no WITH query (which may take the table's name) and either no
// join and no FROM table but its own, or the runtime's own select
// "<table>".* (no DISTINCT list); a query given as SQL may read any.
RowSource BindingOf(const TableDef& t, Query* q, const Context& ctx, Executor& exec);

// Binds the result rows to records ("bind failed to ..." causes). A column
// of the query's own table fills the field of its name, or of its column
// where the runtime aliased a joined select entry "[<schema>.]<table>.<column>"; a
// column of no table (an expression) fills the field of its name; a column
// of another table, or whose name is no field's, fills none. Where two
// columns would fill one field (a self-join's two rows), nothing is bound
// and the call fails, naming the field's column, whether or not rows came
// (BindOne's ErrNoRows comes after that check).
Error BindOne(const TableDef& t, const Rows& rows, const RowSource& src, void* rec);
Error BindAll(const TableDef& t, const Rows& rows, const RowSource& src, const std::function<void*()>& add);

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_TABLE_H_
