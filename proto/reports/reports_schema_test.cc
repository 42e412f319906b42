// Schema checks of the report query.
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "google/api/field_behavior.pb.h"
#include "lib/prototest/schema_table.h"
#include "reports/reports.pb.h"

namespace {

using corvane::lib::prototest::FileShape;

TEST(ReportsSchema, QueryFieldsInOrderWithTheirBehaviour) {
  corvane::lib::prototest::ExpectFileShape(
      {"reports/reports.proto",
       "corvane.reports",
       {"google/api/field_behavior.proto", "google/protobuf/timestamp.proto"},
       1, 0, 0, 0, 0});
  const struct {
    const char* name;
    int behaviour;  // 0: none
  } want[] = {
      {"start_time", google::api::REQUIRED}, {"end_time", google::api::REQUIRED},
      {"group_by", google::api::OPTIONAL},   {"aggregates", google::api::OPTIONAL},
      {"filter", google::api::OPTIONAL},     {"order_by", google::api::OPTIONAL},
      {"skip", 0},                           {"page_size", 0},
      {"page_token", 0},                     {"time_zone", 0},
  };
  const auto* query = corvane::reports::ReportQuery::descriptor();
  ASSERT_EQ(query->field_count(), 10);
  for (int i = 0; i < 10; ++i) {
    const auto* f = query->field(i);
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(f->name(), want[i].name);
    EXPECT_EQ(f->number(), i + 1);
    const auto& opts = f->options();
    if (want[i].behaviour == 0) {
      EXPECT_EQ(opts.ExtensionSize(google::api::field_behavior), 0);
    } else {
      ASSERT_EQ(opts.ExtensionSize(google::api::field_behavior), 1);
      EXPECT_EQ(opts.GetExtension(google::api::field_behavior, 0), want[i].behaviour);
    }
  }
  EXPECT_TRUE(query->FindFieldByName("group_by")->is_repeated());
  EXPECT_EQ(query->FindFieldByName("page_size")->json_name(), "pageSize");
}

TEST(ReportsSchema, EmptyQueryIsEmptyOnTheWireAndInJson) {
  corvane::reports::ReportQuery q;
  EXPECT_EQ(q.SerializeAsString(), "");
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(q, &json).ok());
  EXPECT_EQ(json, "{}");

  // REQUIRED is an annotation: a query without its window still travels.
  q.set_page_size(50);
  q.set_page_token("t");
  corvane::reports::ReportQuery back;
  ASSERT_TRUE(back.ParseFromString(q.SerializeAsString()));
  EXPECT_FALSE(back.has_start_time());
  EXPECT_EQ(back.page_size(), 50);
}

}  // namespace
