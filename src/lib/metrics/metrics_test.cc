#include "lib/metrics/metrics.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

namespace corvane::lib::metrics {
namespace {

using ::testing::HasSubstr;

std::string Exposition() {
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, Registry()->Collect());
  return out.str();
}

TEST(MetricsTest, FullName) {
  EXPECT_EQ(FullName("corvane", "fabric_client", "rows_total"), "corvane_fabric_client_rows_total");
  EXPECT_EQ(FullName("", "sub", "x"), "sub_x");
  EXPECT_EQ(FullName("ns", "", "x"), "ns_x");
  EXPECT_EQ(FullName("ns", "sub", ""), "");
}

TEST(MetricsTest, CounterRegistersOnceAndCountsPerLabel) {
  Opts opts{"corvane", "test", "rows_total", "Rows seen.", {{"environment", "dev"}}};
  auto first = RegisterCounter(opts, {"node"});
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto again = RegisterCounter(opts, {"node"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(&first->family(), &again->family());

  auto a = first->WithLabelValues({"a"});
  ASSERT_TRUE(a.has_value());
  (*a)->Increment(2);
  auto a_again = again->WithLabelValues({"a"});
  ASSERT_TRUE(a_again.has_value());
  EXPECT_EQ(*a, *a_again);
  (*a_again)->Increment();
  EXPECT_EQ((*a)->Value(), 3);

  EXPECT_THAT(Exposition(), HasSubstr(R"(corvane_test_rows_total{environment="dev",node="a"} 3)"));

  auto wrong = first->WithLabelValues({"a", "b"});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "inconsistent label cardinality: expected 1 label values but got 2");
}

TEST(MetricsTest, HistogramWithBuckets) {
  Opts opts{"corvane", "test", "cells_per_row", "Cells per row.", {}};
  auto h = RegisterHistogram(opts, {"node"}, {8, 16, 32});
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  auto series = h->WithLabelValues({"n1"});
  ASSERT_TRUE(series.has_value());
  (*series)->Observe(10);
  (*series)->Observe(40);
  std::string text = Exposition();
  EXPECT_THAT(text, HasSubstr(R"(corvane_test_cells_per_row_bucket{node="n1",le="8"} 0)"));
  EXPECT_THAT(text, HasSubstr(R"(corvane_test_cells_per_row_bucket{node="n1",le="16"} 1)"));
  EXPECT_THAT(text, HasSubstr(R"(corvane_test_cells_per_row_bucket{node="n1",le="+Inf"} 2)"));

  auto same = RegisterHistogram(opts, {"node"}, {8, 16, 32});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(&same->family(), &h->family());
}

TEST(MetricsTest, ConflictingOrInvalidRegistrationsFail) {
  Opts opts{"corvane", "test", "conflict_total", "Help.", {}};
  ASSERT_TRUE(RegisterCounter(opts, {"a"}).has_value());
  const std::string conflict =
      R"(metric "corvane_test_conflict_total" is already registered with a different type, labels or buckets)";
  auto as_histogram = RegisterHistogram(opts, {"a"}, {1});
  ASSERT_FALSE(as_histogram.has_value());
  EXPECT_EQ(as_histogram.error().Message(), conflict);
  auto other_labels = RegisterCounter(opts, {"b"});
  ASSERT_FALSE(other_labels.has_value());
  EXPECT_EQ(other_labels.error().Message(), conflict);

  auto bad_name = RegisterCounter(Opts{"", "", "1bad", "", {}}, {});
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_EQ(bad_name.error().Message(), R"(invalid metric name "1bad")");
  auto bad_label = RegisterCounter(Opts{"", "", "fine_total", "", {}}, {"bad-label"});
  ASSERT_FALSE(bad_label.has_value());
  EXPECT_EQ(bad_label.error().Message(), R"(invalid label name "bad-label")");
}

}  // namespace
}  // namespace corvane::lib::metrics
