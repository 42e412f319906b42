#include <gtest/gtest.h>

#include "cmd/corvane-cli/cli/commands/source/source.h"
#include "cmd/corvane-cli/cli/sort_fields.h"

namespace corvane::cli::commands::source {
namespace {

TEST(SourceParamsTest, BaseNameTakesTheLastElementAsTyped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data/in/profiles.csv", "profiles.csv"},
      {"profiles.csv", "profiles.csv"},
      {"data/in/", "in"},
      {"", "."},
      {"///", "/"},
      {"/abs/x.csv", "x.csv"},
      {"a\\b.csv", "a\\b.csv"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(BaseName(path), want) << path;
}

TEST(SourceParamsTest, LabelsAreIdsPerPieceWithoutTrimming) {
  auto two = ParseLabels("3,-4");
  ASSERT_TRUE(two) << two.error().Message();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].id(), 3);
  EXPECT_EQ((*two)[1].id(), -4);
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"1,x", "invalid label id: x: expected a valid int32 but got \"x\""},
      {"", "invalid label id: : expected a valid int32 but got \"\""},
      {"3, 4", "invalid label id:  4: expected a valid int32 but got \" 4\""},
  };
  for (const auto& [text, message] : failures) {
    auto labels = ParseLabels(text);
    ASSERT_FALSE(labels) << text;
    EXPECT_EQ(labels.error().Message(), message);
  }
}

TEST(SourceParamsTest, KindCheckNamesTheActualKind) {
  ::admin::Source site;
  site.set_id(12);
  site.set_kind(::admin::SOURCE_KIND_SITE);
  EXPECT_FALSE(IsProperKind(site, ::admin::SOURCE_KIND_SITE));
  EXPECT_EQ(IsProperKind(site, ::admin::SOURCE_KIND_API).Message(),
            "source 12 is not an API source: SOURCE_KIND_SITE");
  EXPECT_EQ(IsProperKind(site, ::admin::SOURCE_KIND_DATABRICKS).Message(),
            "source 12 is not a Databricks source: SOURCE_KIND_SITE");
}

TEST(SourceParamsTest, ScheduleFollowsFrequencyAndAt) {
  const TimeArg at{*lib::timex::ParseRFC3339("2024-05-01T10:00:00Z")};
  const int64_t hour = NowOnTheHour().seconds();
  struct Case {
    std::optional<std::string> frequency;
    std::optional<TimeArg> at;
    bool on_create;
    bool scheduled;
    int64_t start;  // 0: the current hour
    int64_t period;
  };
  const std::vector<Case> cases = {
      {"now", at, false, true, 0, 0},
      {"once", at, false, true, 1714557600, 0},
      {"weekly", std::nullopt, false, true, 0, 604800},
      {"hourly", at, true, true, 1714557600, 3600},
      {std::nullopt, at, false, true, 1714557600, 0},
      {std::nullopt, std::nullopt, true, true, 0, 0},
      {std::nullopt, std::nullopt, false, false, 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    ::admin::Source source;
    ASSERT_FALSE(MaybeAssignSchedule(source, c.frequency, c.at, c.on_create));
    ASSERT_EQ(source.has_ingestion_schedule(), c.scheduled);
    if (!c.scheduled) continue;
    const int64_t start = source.ingestion_schedule().start_time().seconds();
    if (c.start == 0) {
      EXPECT_TRUE(start == hour || start == hour + 3600) << start;
    } else {
      EXPECT_EQ(start, c.start);
    }
    EXPECT_EQ(source.ingestion_schedule().period().seconds(), c.period);
  }
  ::admin::Source source;
  EXPECT_EQ(MaybeAssignSchedule(source, "Monthly", std::nullopt, true).Message(),
            R"(<ingest-frequency> must be one of "now", "once", "daily", "weekly", "hourly" but got "Monthly")");
}

TEST(SourceParamsTest, SortFieldsPerPiece) {
  struct Case {
    std::string text;
    bool trim;
    std::string want;  // key:desc pairs
  };
  const std::vector<Case> cases = {
      {" -id, name", true, "id:1 name:0"},
      {" -started_at", false, " -started_at:0"},
      {"-", false, ":1"},
      {"a,,-b,", false, "a:0 :0 b:1 :0"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const ::admin::SortField& f : SortFields(c.text, c.trim)) {
      got += (got.empty() ? "" : " ") + f.key() + ":" + (f.desc() ? "1" : "0");
    }
    EXPECT_EQ(got, c.want) << "\"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace corvane::cli::commands::source
