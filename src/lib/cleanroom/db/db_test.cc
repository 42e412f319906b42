#include "lib/cleanroom/db/db.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/util/util.h"

namespace corvane::lib::cleanroom::db {
namespace {

TEST(CleanroomDbTest, AwsTableTakesTheEnvironmentReadOnce) {
  ::setenv("CORVANE_ENVIRONMENT", "staging", 1);
  util::Environment();
  ::setenv("CORVANE_ENVIRONMENT", "production", 1);
  const std::map<std::string, std::string> want = {
      {"partnership", "corvane-aws-collaboration"},
      {"partner slug", ""},
      {"environment", "staging"},
  };
  EXPECT_EQ(AwsCleanroomTable(), want);
}

TEST(CleanroomDbTest, ErrorValuesAreFixedAndComparedByIdentity) {
  EXPECT_EQ(ErrInvalidAwsCleanroomConfiguration().Message(), "invalid aws cleanroom configuration");
  EXPECT_EQ(ErrTooMuchInformationLeakage().Message(), "too much information leakage");
  errors::Error wrapped = errors::Wrap(ErrTooMuchInformationLeakage(), "prospecting");
  EXPECT_TRUE(errors::Is(wrapped, ErrTooMuchInformationLeakage()));
  EXPECT_FALSE(errors::Is(wrapped, ErrInvalidAwsCleanroomConfiguration()));
  EXPECT_FALSE(errors::Is(errors::New("too much information leakage"), ErrTooMuchInformationLeakage()));
}

TEST(CleanroomDbTest, MustParseTrimsTheTextAndStopsOnAFault) {
  gotemplate::Template t = MustParse(gotemplate::Template("t"), "\n  SELECT {{.X}}\n\n");
  gotemplate::Record r("r");
  r.Set("X", 1);
  EXPECT_EQ(*t.Render(gotemplate::MakeRecord(r)), "SELECT 1");
  EXPECT_DEATH(MustParse(gotemplate::Template("bad"), "SELECT {{.X"), "template: bad:1: unclosed action");
}

}  // namespace
}  // namespace corvane::lib::cleanroom::db
