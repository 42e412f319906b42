// Help of commands whose further help holds lines laid out by hand: those
// that begin with a tab or a blank are printed as they stand at every width,
// even past it, while the prose around them is re-flowed.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakenode/run_cli.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::CliResult;
using fakenode::CliRunner;

// The help of `path` with COLUMNS set to `width`.
std::string HelpAt(const std::vector<std::string>& path, int width) {
  CliRunner cli;
  cli.SetEnv("COLUMNS", std::to_string(width));
  std::vector<std::string> args = path;
  args.push_back("--help");
  auto r = cli.Run(args);
  EXPECT_TRUE(r) << r.error().Message();
  if (!r) return "";
  EXPECT_EQ(r->status, 0) << r->err;
  return r->out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PreformattedHelpE2ETest, LinesStandWholeAtEveryWidth) {
  struct Row {
    std::vector<std::string> path;
    std::string line;
  };
  const std::vector<std::string> snowflake = {"alpha", "connector", "create", "snowflake", "oauth"};
  const std::vector<std::string> edge = {"alpha", "edge-resolve-insight", "list"};
  const std::vector<std::string> match = {"match", "create"};
  const std::vector<Row> rows = {
      {snowflake, "\ttype=oauth"},
      {snowflake, "\tenabled=true"},
      {snowflake, "\toauth_client = custom"},
      {snowflake, "\toauth_client_type='CONFIDENTIAL'"},
      {snowflake,
       "\toauth_redirect_uri='https://<node-id>.yqw.corvane.io/admin/connectors/snowflake-oauth' // It is important "
       "to input your YQW URL correctly here."},
      {snowflake, "\toauth_allow_non_tls_redirect_uri = false"},
      {snowflake, "\toauth_issue_refresh_tokens = true"},
      {snowflake, "\toauth_refresh_token_validity = 86400 // unit in seconds, this means 1 day"},
      {snowflake,
       "\tpre_authorized_roles_list = ($role_name); // $role_name can be the Snowflake Role created for Corvane use."},
      {{"alpha", "config"}, "\t# Login to the current context (set via -c flag or CORVANE_CONTEXT env var)"},
      {{"alpha", "edge-events-enrichment", "update"},
       "\t\tproperties: advertiser_id, campaign_id, creative_id, line_item_id"},
      {edge, "  # The last 30 days of daily rates and the aggregated statistics"},
      {edge, "  $ corvane-cli alpha edge-resolve-insight list -d 7 --view ROWS"},
      {edge, "  $ corvane-cli alpha edge-resolve-insight list -d 7 --group-by eid_source"},
      {edge, "  $ corvane-cli alpha edge-resolve-insight list --view STATISTICS"},
      {edge, "  $ corvane-cli alpha edge-resolve-insight list --origin-slug my-site --eid-source example.com --view ROWS"},
      {match, "\t$ corvane-cli match create <name> <partner-id> <src-audience-id>"},
      {match, "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency now"},
      {match, "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once"},
      {match, "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --start-at <start date/time>"},
      {match,
       "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once --start-at <start "
       "date/time>"},
      {match,
       "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency <weekly or daily> "
       "--end-at <end date/time>"},
      {match,
       "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once --start-at <start "
       "date/time> --end-at <end date/time>"},
      {{"trait-schema", "batch-create"},
       "\t{\"key\": \"age\", \"schema_type\": {\"kind\": \"int\"}, \"bigquery_column_name\": \"age\"},"},
      {{"trait-schema", "batch-create"},
       "\t\t\"schema_type\": {\"kind\": \"list\", \"list_value\": {\"kind\": \"string\"}, \"delimiter\": \",\"},"},
  };
  for (int width : {80, 60}) {
    std::map<std::vector<std::string>, std::vector<std::string>> helps;
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::PrintToString(row.path) + " at " + std::to_string(width) + " columns");
      auto [it, added] = helps.try_emplace(row.path);
      if (added) it->second = Lines(HelpAt(row.path, width));
      EXPECT_NE(std::find(it->second.begin(), it->second.end(), row.line), it->second.end()) << row.line;
    }
  }
}

// The further help of the Snowflake OAuth leaf, whole: prose re-flowed to the
// width, the paragraph before the example's indented lines ending there, and
// no word split.
TEST(PreformattedHelpE2ETest, SnowflakeOAuthFurtherHelp) {
  const std::string example =
      "\ttype=oauth\n"
      "\tenabled=true\n"
      "\toauth_client = custom\n"
      "\toauth_client_type='CONFIDENTIAL'\n"
      "\toauth_redirect_uri='https://<node-id>.yqw.corvane.io/admin/connectors/snowflake-oauth' // It is important "
      "to input your YQW URL correctly here.\n"
      "\toauth_allow_non_tls_redirect_uri = false\n"
      "\toauth_issue_refresh_tokens = true\n"
      "\toauth_refresh_token_validity = 86400 // unit in seconds, this means 1 day\n"
      "\tpre_authorized_roles_list = ($role_name); // $role_name can be the Snowflake Role created for Corvane use.\n";
  struct Case {
    int width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {80,
            "The 'alpha connector snowflake create oauth' sub command creates a Snowflake\n"
            "connector using Snowflake custom client OAuth authentication.\n"
            "\n"
            "A pre-requisite for this type of Snowflake connector creation is to create a\n"
            "security integration for Snowflake OAuth. Please consult\n"
            "https://docs.snowflake.com/en/user-guide/oauth-custom for more information.\n"
            "\n"
            "Example Snowflake command to create a security integration for Corvane.\n"
            "\n"
            "USE ROLE accountadmin;\n"
            "\n"
            "SET local_integration_name = 'CORVANE_OAUTH';\n"
            "\n"
            "CREATE security integration identifier($local_integration_name)\n" +
                example +
                "\n"
                "Once the security integration is created, you can run 'SELECT\n"
                "SYSTEM$SHOW_OAUTH_CLIENT_SECRETS($security_integration_name);' on a Snowflake\n"
                "worksheet to fetch client_id, and client_secret  on the created integration,\n"
                "where $security_integration_name is the name assigned to the created\n"
                "integration.\n"
                "\n"
                "The required argument for this command is to supply the correct account id,\n"
                "host, client_id and client_secret of the Snowflake account.\n"
                "\n"
                "\n"
                "\n"},
           {60,
            "The 'alpha connector snowflake create oauth' sub command\n"
            "creates a Snowflake connector using Snowflake custom client\n"
            "OAuth authentication.\n"
            "\n"
            "A pre-requisite for this type of Snowflake connector\n"
            "creation is to create a security integration for Snowflake\n"
            "OAuth. Please consult\n"
            "https://docs.snowflake.com/en/user-guide/oauth-custom for\n"
            "more information.\n"
            "\n"
            "Example Snowflake command to create a security integration\n"
            "for Corvane.\n"
            "\n"
            "USE ROLE accountadmin;\n"
            "\n"
            "SET local_integration_name = 'CORVANE_OAUTH';\n"
            "\n"
            "CREATE security integration\n"
            "identifier($local_integration_name)\n" +
                example +
                "\n"
                "Once the security integration is created, you can run\n"
                "'SELECT\n"
                "SYSTEM$SHOW_OAUTH_CLIENT_SECRETS($security_integration_name);'\n"
                "on a Snowflake worksheet to fetch client_id, and\n"
                "client_secret  on the created integration, where\n"
                "$security_integration_name is the name assigned to the\n"
                "created integration.\n"
                "\n"
                "The required argument for this command is to supply the\n"
                "correct account id, host, client_id and client_secret of the\n"
                "Snowflake account.\n"
                "\n"
                "\n"
                "\n"},
       }) {
    SCOPED_TRACE(std::to_string(c.width) + " columns");
    const std::string help = HelpAt({"alpha", "connector", "create", "snowflake", "oauth"}, c.width);
    const size_t start = help.find("The 'alpha connector snowflake create oauth'");
    ASSERT_NE(start, std::string::npos) << help;
    EXPECT_EQ(help.substr(start), c.want);
  }
}

}  // namespace
}  // namespace corvane::tests::e2e
