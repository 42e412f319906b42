// The batch selection of the dispatch table is plain SQL up to its final
// projection; PostgreSQL runs the rendered selection against a small
// waitlist and processed table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/pgtest/pgtest.h"
#include "service/admin/internal/exporttables/exporttables.h"

namespace corvane::service::admin::internal::exporttables {
namespace {

class DispatchSelectionDBTest : public lib::pgtest::SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Segments a, b and c hold audiences 1, 2 and 3. Batch 20 failed once
    // and may be retried, 21 failed too often, 22 went through, 23 failed
    // without a retry count; audience 4 is no longer requested.
    ASSERT_FALSE(db().Exec(R"(
      CREATE TABLE waitlist (identifier text, prefix text, audience int, expires_at timestamptz, batch_id bigint);
      CREATE TABLE processed (batch_id bigint, finished_at timestamptz, error_message text, retry_count bigint);
      INSERT INTO waitlist VALUES
        ('a:1', 'a', 1, now(), 10), ('a:2', 'a', 1, now(), 11), ('g:1', 'g', 1, now(), 11),
        ('a:3', 'a', 2, now(), 5), ('a:4', 'a', 2, now(), 6),
        ('a:5', 'a', 3, now(), 1), ('a:6', 'a', 3, now(), 2),
        ('a:7', 'a', 3, now(), 20), ('a:8', 'a', 3, now(), 21), ('a:9', 'a', 3, now(), 22),
        ('a:10', 'a', 3, now(), 23), ('a:11', 'a', 4, now(), 30);
      INSERT INTO processed VALUES
        (20, now(), 'quota exceeded', 2), (21, now(), 'quota exceeded', 3), (22, now(), '', 0),
        (23, now(), 'quota exceeded', NULL);
    )"));
  }

  // The rendered statement's batch selection: its WITH clause up to the
  // selected batches, then their list.
  std::vector<std::string> Selected(int64_t max_batches) {
    Params p;
    p.dispatch_table = "dispatch";
    p.waitlist_table = "waitlist";
    p.processed_table = "processed";
    p.audience_segments = {{1, "a"}, {2, "b"}, {3, "c"}};
    p.max_retry_count = 3;
    p.max_batches = max_batches;
    auto sql = Render("iceberg_create_dispatch", p);
    EXPECT_TRUE(sql) << sql.error().Message();
    if (!sql) return {};
    size_t begin = sql->find("WITH requested_audiences AS (");
    size_t end = sql->find("\n)\nSELECT\n", begin);
    EXPECT_TRUE(begin != std::string::npos && end != std::string::npos) << *sql;
    std::string query = sql->substr(begin, end + 2 - begin);
    for (char& c : query) {
      if (c == '`') c = '"';
    }
    query += " SELECT batch_id || '/' || audience FROM selected_batches ORDER BY batch_id, audience";
    auto rows = db().Query(query);
    EXPECT_TRUE(rows) << query << "\n" << rows.error().Message();
    std::vector<std::string> out;
    if (rows) {
      for (const auto& row : *rows) out.push_back(row[0].value_or("NULL"));
    }
    return out;
  }
};

TEST_F(DispatchSelectionDBTest, RoundRobinAcrossSegments) {
  // The first batch of each of the two segments that sort first.
  EXPECT_EQ(Selected(2), (std::vector<std::string>{"5/2", "10/1"}));
  // Then the first of c, then the second of a.
  EXPECT_EQ(Selected(4), (std::vector<std::string>{"1/3", "5/2", "10/1", "11/1"}));
}

TEST_F(DispatchSelectionDBTest, EveryEligibleBatchWithoutACap) {
  // 21 used up its retries, 22 is done and 23 has no retry count.
  const std::vector<std::string> all = {"1/3", "2/3", "5/2", "6/2", "10/1", "11/1", "20/3", "30/4"};
  EXPECT_EQ(Selected(0), all);
  EXPECT_EQ(Selected(-1), all);
}

}  // namespace
}  // namespace corvane::service::admin::internal::exporttables
