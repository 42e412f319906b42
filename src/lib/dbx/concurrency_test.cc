// Threads that insert rows of one shape share one statement-cache entry.
// Built alone (own process, so the caches start empty) and, with
// -DCORVANE_TSAN=ON, under ThreadSanitizer.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"

namespace corvane::lib::dbx {
namespace {

class ConcurrencyTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }
};

TEST_F(ConcurrencyTest, EightThreadsOneShapeOneEntry) {
  constexpr int kThreads = 8;
  constexpr int kRows = 50;
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < kThreads; ++i) {
    conns.push_back(Connect());
    ASSERT_NE(conns.back(), nullptr);
  }
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        for (int n = 0; n < kRows; ++n) {
          dbxtest::DbxItem item;
          item.Name = "t" + std::to_string(i);
          if (Error e = item.Insert(Context(), *conns[i], Columns::Infer())) {
            failures[i] = e.Message();
            return;
          }
          item.Size = n;
          if (auto r = item.Update(Context(), *conns[i], Columns::Whitelist({"size"})); !r) {
            failures[i] = r.error().Message();
            return;
          }
        }
      });
    }
  }
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(dbxtest::DbxItems().Count(Context(), conn()).value(), kThreads * kRows);
  EXPECT_EQ(dbxtest::DbxItem::Table().insert_cache().size(), 1u);
  EXPECT_EQ(dbxtest::DbxItem::Table().update_cache().size(), 1u);
}

}  // namespace
}  // namespace corvane::lib::dbx
