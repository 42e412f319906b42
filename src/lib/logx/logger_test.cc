#include "lib/logx/logger.h"
#include "lib/logx/library.h"

#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

namespace corvane::lib::logx {
namespace {

using context::LogField;
using context::LogLevel;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Logs one entry at every level and returns what reached the sink.
std::string LogAllLevels(int verbosity) {
  std::ostringstream out;
  auto logger = NewLogger("corvane-cli", verbosity, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  for (auto [level, text] : std::vector<std::pair<LogLevel, const char*>>{{LogLevel::kTrace, "trace-entry"},
                                                                         {LogLevel::kDebug, "debug-entry"},
                                                                         {LogLevel::kInfo, "info-entry"},
                                                                         {LogLevel::kWarn, "warn-entry"},
                                                                         {LogLevel::kError, "error-entry"}}) {
    logger->Log(level, text, {});
  }
  return out.str();
}

TEST(LoggerTest, VerbosityChoosesTheLowestLevelShown) {
  struct Case {
    int verbosity;
    std::vector<std::string> shown;
    std::vector<std::string> dropped;
  };
  const std::vector<Case> cases = {
      {0, {"warn-entry", "error-entry"}, {"info-entry", "debug-entry", "trace-entry"}},
      {1, {"info-entry", "warn-entry"}, {"debug-entry", "trace-entry"}},
      {2, {"debug-entry", "info-entry"}, {"trace-entry"}},
      {3, {"trace-entry", "debug-entry"}, {}},
      {7, {"trace-entry"}, {}},
  };
  for (const Case& c : cases) {
    std::string out = LogAllLevels(c.verbosity);
    for (const std::string& s : c.shown) EXPECT_THAT(out, HasSubstr(s)) << "verbosity " << c.verbosity;
    for (const std::string& s : c.dropped) EXPECT_THAT(out, Not(HasSubstr(s))) << "verbosity " << c.verbosity;
  }
  EXPECT_EQ(LevelFor(0), LogLevel::kWarn);
  EXPECT_EQ(LevelFor(2), LogLevel::kDebug);
}

class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_ = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

TEST_F(ZoneTest, LineHasRfc3339TimeLevelMessageAndProgramField) {
  std::ostringstream out;
  auto logger = NewLogger("corvane-cli", 2, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));

  SetZone("UTC");
  logger->Log(LogLevel::kDebug, "fetching page", {});
  SetZone("UTC-2");  // two hours east
  logger->Log(LogLevel::kWarn, "slow", {});

  std::string text = out.str();
  EXPECT_THAT(text, ContainsRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z DBG fetching page "
                                  "cli=corvane-cli\n"));
  EXPECT_THAT(text, ContainsRegex("\n[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+02:00 WRN slow "
                                  "cli=corvane-cli\n$"));
}

TEST(LoggerTest, FieldsAreSortedByKeyAndQuotedWhenNeeded) {
  std::ostringstream out;
  auto logger = NewLogger("corvane-cli", 1, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  std::vector<LogField> fields = {{"url", "https://node/admin/api"}, {"attempt", "2"}, {"reason", "two words"},
                                  {"empty", ""}};
  logger->Log(LogLevel::kInfo, "retrying", fields);
  EXPECT_THAT(out.str(), HasSubstr(" INF retrying attempt=2 cli=corvane-cli empty=\"\" reason=\"two words\" "
                                   "url=https://node/admin/api\n"));
}

// A library's lines reach the logger the run named, at its level, and go
// nowhere while none is named.
TEST(LoggerTest, LibraryLinesGoToTheNamedLoggerOnly) {
  std::ostringstream out;
  const LogField fields[] = {{"library", "protobuf"}};
  EXPECT_FALSE(LogFromLibrary(LogLevel::kInfo, "before", fields));
  SetLibraryLogger(NewLogger("corvane-cli", 1, std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));
  EXPECT_TRUE(LogFromLibrary(LogLevel::kInfo, "shown", fields));
  EXPECT_TRUE(LogFromLibrary(LogLevel::kDebug, "below the level", fields));
  SetLibraryLogger(nullptr);
  EXPECT_FALSE(LogFromLibrary(LogLevel::kError, "after", fields));
  EXPECT_THAT(out.str(), ContainsRegex("^[^ ]+ INF shown cli=corvane-cli library=protobuf\n$"));
}

}  // namespace
}  // namespace corvane::lib::logx
