#include "client/fabric/metrics/metrics.h"

#include <gtest/gtest.h>

#include <prometheus/metric_family.h>

#include "lib/util/util.h"

namespace corvane::client::fabric::metrics {
namespace {

const prometheus::MetricFamily* Find(const std::vector<prometheus::MetricFamily>& all, const std::string& name) {
  for (const auto& f : all) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

TEST(ClientMetricsTest, RegisteredWithNamesHelpAndLabels) {
  const auto& m = Metrics();
  EXPECT_EQ(&Metrics(), &m);  // registered once
  ASSERT_TRUE(m.cells_per_row.WithLabelValues({"n1"}));
  ASSERT_TRUE(m.row_size_in_bytes.WithLabelValues({"n1"}));
  ASSERT_TRUE(m.retrieved_rows_total.WithLabelValues({"n1"}));
  EXPECT_EQ(m.cells_per_row.label_names(), std::vector<std::string>{"node"});

  const auto all = lib::metrics::Registry()->Collect();
  const auto* cells = Find(all, "corvane_fabric_client_bigtable_get_cells_per_row");
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->help, "Histogram of Bigtable cells per row");
  ASSERT_FALSE(cells->metric.empty());
  const auto& buckets = cells->metric[0].histogram.bucket;
  ASSERT_EQ(buckets.size(), 9u);  // eight bounds and +Inf
  EXPECT_EQ(buckets[0].upper_bound, 8);
  EXPECT_EQ(buckets[7].upper_bound, 1024);
  bool has_env = false;
  for (const auto& label : cells->metric[0].label) has_env |= label.name == "environment";
  EXPECT_TRUE(has_env);

  const auto* rows = Find(all, "corvane_fabric_client_bigtable_get_retrieved_rows_total");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->help, "Number of rows retrieved in a Bigtable `Get` call");
  const auto* size = Find(all, "corvane_fabric_client_bigtable_get_row_size_in_bytes");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->metric[0].histogram.bucket[3].upper_bound, 8388608);
}

}  // namespace
}  // namespace corvane::client::fabric::metrics
