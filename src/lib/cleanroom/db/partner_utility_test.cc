#include "lib/cleanroom/db/partner_utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "lib/cleanroom/db/testing/golden.h"
#include "lib/idtype/idtype.h"

namespace corvane::lib::cleanroom::db {
namespace {

using testing::ExpectGolden;

class PartnerUtilityTest : public ::testing::Test {
 protected:
};

ConnectionParams Connection() {
  ConnectionParams p;
  p.partner_slug = "acme_media";
  p.snowflake_partner_account_locator_id = "PA12345";
  p.yqw_account_locator_id = "NA67890";
  p.corvane_snowflake_cleanroom_role = "CORVANE_CLEANROOM";
  p.mail_box_bucket_prefix = "gcs://corvane-mailbox/node-7";
  p.storage_integration = "CORVANE_MAILBOX";
  return p;
}

std::string Join(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) {
    if (!out.empty()) out += "\n\n-- ----\n\n";
    out += s;
  }
  return out;
}

TEST_F(PartnerUtilityTest, ListsHaveTheirStatements) {
  EXPECT_EQ(InstallScript().size(), 43u);
  EXPECT_EQ(ConnectionStatements().size(), 34u);
  EXPECT_EQ(NightlyStatements().size(), 7u);
  auto connection = RenderConnectionStatements(Connection());
  auto nightly = RenderNightlyStatements(Connection());
  ASSERT_TRUE(connection && nightly);
  EXPECT_EQ(std::vector<std::string>(connection->end() - 7, connection->end()), *nightly);
}

TEST_F(PartnerUtilityTest, MatchableConditionListsTheRegistryInOrder) {
  EXPECT_EQ(AllMatchableIDConditions(idtype::DefaultRegistry()),
            "STARTSWITH(id, 'e:') OR STARTSWITH(id, 'p:') OR STARTSWITH(id, 'a:') OR STARTSWITH(id, 'g:') OR "
            "STARTSWITH(id, 'i4:') OR STARTSWITH(id, 'i6:') OR STARTSWITH(id, 's:') OR STARTSWITH(id, 'r:') OR "
            "STARTSWITH(id, 'f:') OR STARTSWITH(id, 'n:') OR STARTSWITH(id, 'z:') OR STARTSWITH(id, 'id5:') OR "
            "STARTSWITH(id, 'utiq:')");
  auto registry = idtype::NewRegistry({idtype::CustomType("c1", "cid1"), idtype::DefaultKinds()[1]});
  ASSERT_TRUE(registry);
  EXPECT_EQ(AllMatchableIDConditions(*registry), "STARTSWITH(id, 'p:')");
}

TEST_F(PartnerUtilityTest, GoldenLists) {
  auto install = RenderInstallScript({"corvane_partner_utility"});
  ASSERT_TRUE(install) << install.error().Message();
  ExpectGolden("install_script.sql", Join(*install));
  auto connection = RenderConnectionStatements(Connection());
  ASSERT_TRUE(connection) << connection.error().Message();
  ExpectGolden("connection_statements.sql", Join(*connection));
}

TEST_F(PartnerUtilityTest, ProceduresAnswerWithTheirTexts) {
  auto install = RenderInstallScript({"util_db"});
  ASSERT_TRUE(install);
  const std::string script = Join(*install);
  for (const char* text : {
           "'Partner ' + s + ' is already connected, you cannot reconnect'",
           "'Partner ' + s + ' is successfully connected.'",
           "'An error occurred, please make sure that you have entered the correct Account Locator ID, and that you ' +\n"
           "      'are authorized to call the partner_connect function. Actual error message: ' + err.message",
           "'Partner ' + s + ' is disconnected'",
           "'Failed: Code: ' + err.code + '\\n  State: ' + err.state + '\\n  Message: ' + err.message +\n"
           "      '\\nStack Trace:\\n' + err.stackTraceTxt",
           "fail(-50008, 'Partner ' + s + ' is no longer connected')",
           "fail(-50002, 'Match ' + matchId + ' is not found')",
           "fail(-50001, 'You cannot schedule the same match more than once at a time. Match ' + matchId + ' is "
           "already running')",
           "return 'A match attempt is successfully scheduled';",
           "return 'permissions granted';",
           "return 'RAP created';",
           "insert into util_db.public.version (version) values ('v1.0')",
           "return 'Visit our documentation guide: https://docs.corvane.io/cleanrooms/snowflake-partner-utility';",
       }) {
    EXPECT_NE(script.find(text), std::string::npos) << text;
  }
}

// Slugs and match ids are compared exactly with bound values; the only LIKE
// patterns left are the fixed column-name patterns of match_run.
TEST_F(PartnerUtilityTest, NoOutsideValueIsMatchedWithLike) {
  auto install = RenderInstallScript({"util_db"});
  ASSERT_TRUE(install);
  std::string script = Join(*install);
  std::transform(script.begin(), script.end(), script.begin(), [](unsigned char c) { return std::tolower(c); });
  int patterns = 0;
  for (size_t at = script.find("like"); at != std::string::npos; at = script.find("like", at + 4)) {
    if (at >= 7 && script.compare(at - 7, 7, "regexp_") == 0) continue;
    EXPECT_EQ(script.compare(at, 8, "like 'id"), 0) << script.substr(at - 40, 80);
    ++patterns;
  }
  EXPECT_GT(patterns, 0);
  EXPECT_NE(script.find("where partnership_slug = ?"), std::string::npos);
  EXPECT_NE(script.find("shared_schema.matches where match_id = ?"), std::string::npos);
}

TEST_F(PartnerUtilityTest, RefusesParametersThatWouldBeSpliced) {
  struct Case {
    void (*edit)(ConnectionParams&);
    std::string message;
  };
  const Case cases[] = {
      {[](ConnectionParams& p) { p.partner_slug = "acme-media"; },
       "partner utility: partner slug: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.partner_slug = "a'; drop database x; --"; },
       "partner utility: partner slug: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.snowflake_partner_account_locator_id = "PA1%"; },
       "partner utility: partner account locator: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.yqw_account_locator_id = ""; },
       "partner utility: node account locator: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.corvane_snowflake_cleanroom_role = "r$$"; },
       "partner utility: cleanroom role: invalid name"},
      {[](ConnectionParams& p) { p.mail_box_bucket_prefix = "gcs://b/x' from (select 1)"; },
       "partner utility: mailbox: invalid storage address"},
      {[](ConnectionParams& p) { p.mail_box_bucket_prefix = "gcs://b\\x"; },
       "partner utility: mailbox: invalid storage address"},
      {[](ConnectionParams& p) { p.storage_integration = "a.b"; },
       "partner utility: storage integration: invalid name"},
      // Every parameter is required.
      {[](ConnectionParams& p) { p.partner_slug.clear(); },
       "partner utility: partner slug: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.snowflake_partner_account_locator_id.clear(); },
       "partner utility: partner account locator: must hold only letters, digits and underscores"},
      {[](ConnectionParams& p) { p.corvane_snowflake_cleanroom_role.clear(); },
       "partner utility: cleanroom role: invalid name"},
      {[](ConnectionParams& p) { p.mail_box_bucket_prefix.clear(); },
       "partner utility: mailbox: invalid storage address"},
      {[](ConnectionParams& p) { p.storage_integration.clear(); },
       "partner utility: storage integration: invalid name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ConnectionParams p = Connection();
    c.edit(p);
    auto all = RenderConnectionStatements(p);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().Message(), c.message);
    auto nightly = RenderNightlyStatements(p);
    ASSERT_FALSE(nightly);
    EXPECT_EQ(nightly.error().Message(), c.message);
  }
  for (const char* name : {"util db", ""}) {
    auto install = RenderInstallScript({name});
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error().Message(), "partner utility: database name: invalid name");
  }
}

TEST_F(PartnerUtilityTest, QuoteLiteralIsSnowflakeQuoting) {
  gotemplate::Template t("q");
  t.Funcs(SnowflakeFuncs());
  ASSERT_TRUE(t.Parse("{{quoteLiteral .}}"));
  EXPECT_EQ(*t.Render(gotemplate::Value("a'b\\c%")), R"('a''b\\c%')");
}

}  // namespace
}  // namespace corvane::lib::cleanroom::db
