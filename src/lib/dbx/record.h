// Typed wrappers of the record family: the record slice, the table query,
// the finder, and the pieces of the relations (holder fields, accessors the
// generated table descriptions hand to the runtime). A record type `Rec` made
// by the generator derives from std::enable_shared_from_this<Rec> and offers
//   static const TableDef& Table();   // Def() where a column's field is Table
//   static constexpr bool kSoftDelete;
//   std::shared_ptr<RecR> R;   // its relationship holder
// A wrapper that allocates before or after the operation it calls opens an
// AbandonOnThrow first (lib/dbx/conn.h), as the operations themselves do.
#ifndef CORVANE_LIB_DBX_RECORD_H_
#define CORVANE_LIB_DBX_RECORD_H_

#include <concepts>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/dbx/relation.h"
#include "lib/dbx/table.h"

namespace corvane::lib::dbx {

// The description of the generated record type `Rec`. It is Rec::Table(),
// except in a record with a field named Table (a column "table"): there the
// field keeps its name and the accessor is Rec::Def().
template <typename Rec>
const TableDef& TableOf() {
  if constexpr (requires { { Rec::Table() } -> std::same_as<const TableDef&>; }) {
    return Rec::Table();
  } else {
    return Rec::Def();
  }
}

// Reads one record by key; `cols` selects columns (all when empty). The
// no-rows outcome is ErrNoRows() itself.
template <typename Rec>
Result<std::shared_ptr<Rec>> FindRecord(const Context& ctx, Executor& exec,
                                        std::span<const Value> keys,
                                        std::span<const std::string> cols) {
  const AbandonOnThrow scope(exec);
  auto rec = std::make_shared<Rec>();
  if (Error e = FindRow(TableOf<Rec>(), ctx, exec, keys, cols, rec.get())) return errors::Fail(e);
  return rec;
}

// Overwrites the record with its row as a whole; loaded relations are dropped.
template <typename Rec>
Error ReloadRecord(Rec* rec, const Context& ctx, Executor& exec) {
  const AbandonOnThrow scope(exec);
  const std::vector<Value> keys = KeyValues(TableOf<Rec>(), rec);
  auto fresh = FindRecord<Rec>(ctx, exec, keys, {});
  if (!fresh) return fresh.error();
  *rec = std::move(**fresh);
  return {};
}

// An ordered list of shared records.
template <typename Rec>
class RecordSlice : public std::vector<std::shared_ptr<Rec>> {
 public:
  using std::vector<std::shared_ptr<Rec>>::vector;

  // Sets the columns of `cols` in every listed row with one statement; the
  // records in memory are not changed.
  Result<std::int64_t> UpdateAll(const Context& ctx, Executor& exec, const M& cols) const {
    const AbandonOnThrow scope(exec);
    return UpdateAllRows(TableOf<Rec>(), ConstPtrs(), ctx, exec, cols);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec) const
    requires(!Rec::kSoftDelete)
  {
    const AbandonOnThrow scope(exec);
    return DeleteAllRows(TableOf<Rec>(), Ptrs(), ctx, exec, true);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec, bool hard_delete) const
    requires(Rec::kSoftDelete)
  {
    const AbandonOnThrow scope(exec);
    return DeleteAllRows(TableOf<Rec>(), Ptrs(), ctx, exec, hard_delete);
  }
  // Replaces the list with fresh records of the rows that still exist.
  Error ReloadAll(const Context& ctx, Executor& exec) {
    const AbandonOnThrow scope(exec);
    if (this->empty()) return {};
    RecordSlice fresh;
    Error e = ReloadAllRows(TableOf<Rec>(), ConstPtrs(), ctx, exec, [&fresh]() -> void* {
      fresh.push_back(std::make_shared<Rec>());
      return fresh.back().get();
    });
    if (e) return e;
    this->swap(fresh);
    return {};
  }

 private:
  std::vector<const void*> ConstPtrs() const {
    std::vector<const void*> v;
    v.reserve(this->size());
    for (const auto& r : *this) v.push_back(r.get());
    return v;
  }
  std::vector<void*> Ptrs() const {
    std::vector<void*> v;
    v.reserve(this->size());
    for (const auto& r : *this) v.push_back(r.get());
    return v;
  }
};

// --- relations -------------------------------------------------------------------

// A to-one or one-to-one field of a relationship holder.
template <typename T>
class Ref {
 public:
  // The related record; nothing when none is linked (or a weakly linked one
  // is gone).
  std::shared_ptr<T> get() const { return std::static_pointer_cast<T>(link_.lock()); }
  explicit operator bool() const { return link_.lock() != nullptr; }
  Link& link() { return link_; }
  const Link& link() const { return link_; }

 private:
  Link link_;
};

// A to-many or many-to-many field of a relationship holder.
template <typename T>
class RefList {
 public:
  // The linked records in list order, leaving out weakly linked ones that
  // are gone.
  RecordSlice<T> get() const {
    RecordSlice<T> out;
    out.reserve(links_.size());
    for (const Link& l : links_) {
      if (auto p = l.lock()) out.push_back(std::static_pointer_cast<T>(std::move(p)));
    }
    return out;
  }
  std::vector<Link>& links() { return links_; }
  const std::vector<Link>& links() const { return links_; }

 private:
  std::vector<Link> links_;
};

// The RecordOps of a generated record type.
template <typename Rec>
constexpr RecordOps RecordOpsOf() {
  RecordOps o;
  o.make = []() -> std::shared_ptr<void> { return std::make_shared<Rec>(); };
  o.self = [](void* r) -> std::shared_ptr<void> { return static_cast<Rec*>(r)->weak_from_this().lock(); };
  o.holder = [](void* r, bool create) -> void* {
    auto* rec = static_cast<Rec*>(r);
    using Holder = typename decltype(rec->R)::element_type;
    if (!rec->R && create) rec->R = std::make_shared<Holder>();
    return rec->R.get();
  };
  return o;
}

// The accessors of holder field `Member` (a Ref or a RefList).
template <auto Member>
Link* OneSlot(void* holder) {
  using H = typename internal::MemberTraits<decltype(Member)>::Record;
  return &(static_cast<H*>(holder)->*Member).link();
}
template <auto Member>
std::vector<Link>* ManySlot(void* holder) {
  using H = typename internal::MemberTraits<decltype(Member)>::Record;
  return &(static_cast<H*>(holder)->*Member).links();
}

// The records of a list as the runtime takes them.
template <typename T>
std::vector<std::shared_ptr<void>> Erased(const RecordSlice<T>& list) {
  return std::vector<std::shared_ptr<void>>(list.begin(), list.end());
}
template <typename Rec>
LoadTarget TargetOf(Rec& rec) {
  return LoadTarget{{&rec}, false};
}
template <typename Rec>
LoadTarget TargetOf(RecordSlice<Rec>& list) {
  LoadTarget t{{}, true};
  t.records.reserve(list.size());
  for (const auto& r : list) t.records.push_back(r.get());
  return t;
}

// A query over one table, spent by its first run. Copies share the query.
// Relations asked for with qm::Load are loaded after the rows are read; One
// and All check their names before the query's statement is sent.
template <typename Rec>
class TableQuery {
 public:
  TableQuery() = default;
  explicit TableQuery(lib::dbx::Query q) : Query(std::make_shared<lib::dbx::Query>(std::move(q))) {}

  Result<std::shared_ptr<Rec>> One(const Context& ctx, Executor& exec) const {
    const AbandonOnThrow scope(exec);
    if (!Query->loads().empty()) {
      if (Error e = CheckLoads(TableOf<Rec>(), Query->loads())) return errors::Fail(e);
    }
    auto rec = std::make_shared<Rec>();
    if (Error e = QueryOne(TableOf<Rec>(), Query.get(), ctx, exec, rec.get())) return errors::Fail(e);
    void* const recs[] = {rec.get()};
    if (Error e = EagerLoad(TableOf<Rec>(), ctx, exec, Query->loads(), true, recs)) return errors::Fail(e);
    return rec;
  }
  Result<RecordSlice<Rec>> All(const Context& ctx, Executor& exec) const {
    const AbandonOnThrow scope(exec);
    if (!Query->loads().empty()) {
      if (Error e = CheckLoads(TableOf<Rec>(), Query->loads())) return errors::Fail(e);
    }
    RecordSlice<Rec> out;
    Error e = QueryAll(TableOf<Rec>(), Query.get(), ctx, exec, [&out]() -> void* {
      out.push_back(std::make_shared<Rec>());
      return out.back().get();
    });
    if (e) return errors::Fail(e);
    if (!Query->loads().empty()) {
      std::vector<void*> recs;
      recs.reserve(out.size());
      for (const auto& r : out) recs.push_back(r.get());
      if (Error le = EagerLoad(TableOf<Rec>(), ctx, exec, Query->loads(), false, recs)) {
        return errors::Fail(le);
      }
    }
    return out;
  }
  Result<std::int64_t> Count(const Context& ctx, Executor& exec) const {
    return QueryCount(TableOf<Rec>(), Query.get(), ctx, exec);
  }
  Result<bool> Exists(const Context& ctx, Executor& exec) const {
    return QueryExists(TableOf<Rec>(), Query.get(), ctx, exec);
  }
  Result<std::int64_t> UpdateAll(const Context& ctx, Executor& exec, const M& cols) const {
    return QueryUpdateAll(TableOf<Rec>(), Query.get(), ctx, exec, cols);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec) const
    requires(!Rec::kSoftDelete)
  {
    return QueryDeleteAll(TableOf<Rec>(), Query.get(), ctx, exec, true);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec, bool hard_delete) const
    requires(Rec::kSoftDelete)
  {
    return QueryDeleteAll(TableOf<Rec>(), Query.get(), ctx, exec, hard_delete);
  }

  std::shared_ptr<lib::dbx::Query> Query;
};

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_RECORD_H_
