// Every table of every data-access package, walked through its generated
// accessor table alone (no code per table): on a real server a record with
// made-up values goes through insert (inferred columns), find by key, upsert
// of the same key, update, reload, count and delete (soft, then hard, where
// the table deletes softly).
// A table is covered by being declared.
//
// Foreign keys are dropped from the test's schema: each table is swept on its
// own, without the rows it points at.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/made_up.h"
#include "lib/dbx/testing/pgtest.h"
#include "service/admin/models/models.h"
#include "service/admin/unsafemodels/unsafemodels.h"
#include "service/cleanroom/models/models.h"
#include "service/fabric/models/models.h"

namespace corvane::lib::dbx {
namespace {

struct Package {
  const char* name;
  std::string_view (*ddl)();
  const std::vector<const TableDef*>& (*tables)();
};

const Package kPackages[] = {
    {"admin_models", &service::admin::models::SchemaDDL, &service::admin::models::Tables},
    {"admin_unsafemodels", &service::admin::unsafemodels::SchemaDDL,
     &service::admin::unsafemodels::Tables},
    {"fabric_models", &service::fabric::models::SchemaDDL, &service::fabric::models::Tables},
    {"cleanroom_models", &service::cleanroom::models::SchemaDDL,
     &service::cleanroom::models::Tables},
    {"dbxtest", &dbxtest::SchemaDDL, &dbxtest::Tables},
};

using testing::Fill;

bool IsGenerated(const ColumnSpec& c) { return (c.flags & kGenerated) != 0; }

// Every column of `got` (but `skip`) reads as in `want`.
void ExpectSameRow(const TableDef& t, const void* want, const void* got, std::string_view step, int skip = -1) {
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    if (static_cast<int>(i) == skip) continue;
    const ColumnSpec& c = t.column(i);
    EXPECT_EQ(TraceText(c.access.encode(got)), TraceText(c.access.encode(want)))
        << step << ": column " << c.name;
  }
}

// The query of the row with the record's key.
QueryMod ByKey(const TableDef& t, const void* rec) {
  std::string clause;
  for (std::size_t i = 0; i < t.key().size(); ++i) {
    if (i) clause += " AND ";
    clause += "\"" + std::string(t.column(static_cast<std::size_t>(t.key()[i])).name) + "\" = ?";
  }
  Query::Where w{Query::WhereKind::kPlain, false, clause, KeyValues(t, rec)};
  return [w](Query& q) { q.AppendWhere(w); };
}

std::int64_t CountByKey(const TableDef& t, const void* rec, Conn& conn, bool with_deleted) {
  std::vector<QueryMod> mods{ByKey(t, rec)};
  if (with_deleted) mods.push_back(qm::WithDeleted());
  Query q = StartQuery(t, mods);
  auto n = QueryCount(t, &q, Context(), conn);
  EXPECT_TRUE(n.has_value()) << n.error().Message();
  return n.value_or(-1);
}

// The columns an inferred update writes, besides the update-time stamp.
bool HasUpdatableColumn(const TableDef& t) {
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    const int c = static_cast<int>(i);
    if (!t.is_key(c) && !IsGenerated(t.column(i)) && c != t.created()) return true;
  }
  return false;
}

// Nothing but key and computed columns.
bool IsKeyOnly(const TableDef& t) {
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    if (!t.is_key(static_cast<int>(i)) && !IsGenerated(t.column(i))) return false;
  }
  return true;
}

// The column the sweep changes before the update: not a key, not computed,
// not the creation time an update keeps, not the soft-delete mark.
int ColumnToChange(const TableDef& t) {
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    const int c = static_cast<int>(i);
    if (!t.is_key(c) && !IsGenerated(t.column(i)) && c != t.created() && c != t.updated() &&
        c != t.deleted()) {
      return c;
    }
  }
  return -1;
}

void Sweep(const TableDef& t, Conn& conn) {
  const Context ctx;
  std::shared_ptr<void> rec = t.spec().ops.make();
  // Computed columns and the soft-delete mark are left to the database.
  ASSERT_NO_FATAL_FAILURE(testing::FillAll(t, rec.get(), 1));

  Error e = InsertRow(t, rec.get(), ctx, conn, Columns::Infer());
  ASSERT_FALSE(e) << "insert: " << e.Message();

  std::shared_ptr<void> found = t.spec().ops.make();
  e = FindRow(t, ctx, conn, KeyValues(t, rec.get()), {}, found.get());
  ASSERT_FALSE(e) << "find: " << e.Message();
  ExpectSameRow(t, rec.get(), found.get(), "find after insert");
  EXPECT_TRUE(RowExists(t, ctx, conn, KeyValues(t, rec.get())).value_or(false));

  // An inferred upsert of the stored key updates the row and reads its
  // creation time back (a table of key columns and a creation time sets its
  // key to itself); a table of key columns alone refuses it.
  {
    std::shared_ptr<void> again = t.spec().ops.make();
    ASSERT_NO_FATAL_FAILURE(testing::FillAll(t, again.get(), 1));
    if (t.created() >= 0) t.column(static_cast<std::size_t>(t.created())).access.set_time(again.get(), Time());
    e = UpsertRow(t, again.get(), ctx, conn, true, {}, Columns::Infer(), Columns::Infer(), {});
    if (IsKeyOnly(t)) {
      EXPECT_EQ(e.Message(), t.Msg("unable to upsert " + std::string(t.name()) +
                                   ", could not build update column list"));
    } else {
      ASSERT_FALSE(e) << "upsert: " << e.Message();
      // The update time is the upsert's own.
      ExpectSameRow(t, rec.get(), again.get(), "upsert of the stored key", t.updated());
    }
  }

  if (HasUpdatableColumn(t)) {
    if (int c = ColumnToChange(t); c >= 0) {
      ASSERT_NO_FATAL_FAILURE(Fill(t, static_cast<std::size_t>(c), rec.get(), 2));
    }
    auto updated = UpdateRow(t, rec.get(), ctx, conn, Columns::Infer());
    ASSERT_TRUE(updated.has_value()) << "update: " << updated.error().Message();
    EXPECT_EQ(*updated, 1) << "update";
  } else {
    // Nothing but the key to write: refused before any statement.
    auto updated = UpdateRow(t, rec.get(), ctx, conn, Columns::Infer());
    ASSERT_FALSE(updated.has_value()) << "update of a table with nothing to set";
    EXPECT_EQ(updated.error().Message(), t.Msg("unable to update " + std::string(t.name()) +
                                               ", could not build whitelist"));
  }

  std::shared_ptr<void> reloaded = t.spec().ops.make();
  e = FindRow(t, ctx, conn, KeyValues(t, rec.get()), {}, reloaded.get());
  ASSERT_FALSE(e) << "reload: " << e.Message();
  ExpectSameRow(t, rec.get(), reloaded.get(), "reload after update");

  EXPECT_EQ(CountByKey(t, rec.get(), conn, false), 1) << "count";

  if (t.soft_delete()) {
    auto soft = DeleteRow(t, rec.get(), ctx, conn, /*hard=*/false);
    ASSERT_TRUE(soft.has_value()) << "soft delete: " << soft.error().Message();
    EXPECT_EQ(*soft, 1) << "soft delete";
    std::shared_ptr<void> gone = t.spec().ops.make();
    EXPECT_TRUE(FindRow(t, ctx, conn, KeyValues(t, rec.get()), {}, gone.get()) == ErrNoRows())
        << "find after soft delete";
    EXPECT_EQ(CountByKey(t, rec.get(), conn, false), 0) << "count after soft delete";
    EXPECT_EQ(CountByKey(t, rec.get(), conn, true), 1) << "count of deleted rows";
  }
  auto hard = DeleteRow(t, rec.get(), ctx, conn, /*hard=*/true);
  ASSERT_TRUE(hard.has_value()) << "delete: " << hard.error().Message();
  EXPECT_EQ(*hard, 1) << "delete";
  EXPECT_EQ(CountByKey(t, rec.get(), conn, true), 0) << "count after delete";
  EXPECT_FALSE(RowExists(t, ctx, conn, KeyValues(t, rec.get())).value_or(true));
}

class SweepTest : public testing::PgTest, public ::testing::WithParamInterface<Package> {
 protected:
  std::string_view Ddl() const override { return GetParam().ddl(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }
};

TEST_P(SweepTest, EveryTableThroughTheWholeFamily) {
  // The package's list is made at its first use, of the tables' own
  // descriptions: made under the first-use lock, each of those would wait for
  // that lock for ever.
  const std::string what = std::string("the first use of ") + GetParam().name + "'s Tables()";
  const auto& tables = *testing::Returns([&] { return &GetParam().tables(); }, what.c_str());
  ASSERT_FALSE(tables.empty());
  for (const TableDef* t : tables) {
    SCOPED_TRACE(std::string(GetParam().name) + " table " + std::string(t->name()));
    Sweep(*t, conn());
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, SweepTest, ::testing::ValuesIn(kPackages),
                         [](const ::testing::TestParamInfo<Package>& p) { return p.param.name; });

}  // namespace
}  // namespace corvane::lib::dbx
