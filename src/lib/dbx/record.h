// Typed wrappers of the record family: the record slice, the table query and
// the finder. A record type `Rec` made by the generator offers
//   static const TableDef& Table();
//   static constexpr bool kSoftDelete;
#ifndef CORVANE_LIB_DBX_RECORD_H_
#define CORVANE_LIB_DBX_RECORD_H_

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/dbx/table.h"

namespace corvane::lib::dbx {

// Reads one record by key; `cols` selects columns (all when empty). The
// no-rows outcome is ErrNoRows() itself.
template <typename Rec>
Result<std::shared_ptr<Rec>> FindRecord(const Context& ctx, Executor& exec,
                                        std::span<const Value> keys,
                                        std::span<const std::string> cols) {
  auto rec = std::make_shared<Rec>();
  if (Error e = FindRow(Rec::Table(), ctx, exec, keys, cols, rec.get())) return errors::Fail(e);
  return rec;
}

// Overwrites the record with its row as a whole; loaded relations are dropped.
template <typename Rec>
Error ReloadRecord(Rec* rec, const Context& ctx, Executor& exec) {
  const std::vector<Value> keys = KeyValues(Rec::Table(), rec);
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
    return UpdateAllRows(Rec::Table(), ConstPtrs(), ctx, exec, cols);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec) const
    requires(!Rec::kSoftDelete)
  {
    return DeleteAllRows(Rec::Table(), Ptrs(), ctx, exec, true);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec, bool hard_delete) const
    requires(Rec::kSoftDelete)
  {
    return DeleteAllRows(Rec::Table(), Ptrs(), ctx, exec, hard_delete);
  }
  // Replaces the list with fresh records of the rows that still exist.
  Error ReloadAll(const Context& ctx, Executor& exec) {
    if (this->empty()) return {};
    RecordSlice fresh;
    Error e = ReloadAllRows(Rec::Table(), ConstPtrs(), ctx, exec, [&fresh]() -> void* {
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

// A query over one table, spent by its first run. Copies share the query.
template <typename Rec>
class TableQuery {
 public:
  TableQuery() = default;
  explicit TableQuery(lib::dbx::Query q) : Query(std::make_shared<lib::dbx::Query>(std::move(q))) {}

  Result<std::shared_ptr<Rec>> One(const Context& ctx, Executor& exec) const {
    auto rec = std::make_shared<Rec>();
    if (Error e = QueryOne(Rec::Table(), Query.get(), ctx, exec, rec.get())) return errors::Fail(e);
    return rec;
  }
  Result<RecordSlice<Rec>> All(const Context& ctx, Executor& exec) const {
    RecordSlice<Rec> out;
    Error e = QueryAll(Rec::Table(), Query.get(), ctx, exec, [&out]() -> void* {
      out.push_back(std::make_shared<Rec>());
      return out.back().get();
    });
    if (e) return errors::Fail(e);
    return out;
  }
  Result<std::int64_t> Count(const Context& ctx, Executor& exec) const {
    return QueryCount(Rec::Table(), Query.get(), ctx, exec);
  }
  Result<bool> Exists(const Context& ctx, Executor& exec) const {
    return QueryExists(Rec::Table(), Query.get(), ctx, exec);
  }
  Result<std::int64_t> UpdateAll(const Context& ctx, Executor& exec, const M& cols) const {
    return QueryUpdateAll(Rec::Table(), Query.get(), ctx, exec, cols);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec) const
    requires(!Rec::kSoftDelete)
  {
    return QueryDeleteAll(Rec::Table(), Query.get(), ctx, exec, true);
  }
  Result<std::int64_t> DeleteAll(const Context& ctx, Executor& exec, bool hard_delete) const
    requires(Rec::kSoftDelete)
  {
    return QueryDeleteAll(Rec::Table(), Query.get(), ctx, exec, hard_delete);
  }

  std::shared_ptr<lib::dbx::Query> Query;
};

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_RECORD_H_
