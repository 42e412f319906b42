// End-to-end tests of `alpha connector`: the commands by name, and create
// and update of every kind. The browser step is in
// alpha_connector_oauth_test.cc.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kSf[] = "nodes/n/connectors/sf";
constexpr char kSfLogin[] =
    R"(name: "nodes/n/connectors/sf" display_name: "SF" kind: SNOWFLAKE
       config { snowflake { account_id: "acc" host: "h" warehouse: "wh" role: "r"
                            authentication { kind: LOGIN login_secret { user_name: "u" password: "p" } } } })";
constexpr char kAwsRole[] =
    R"(name: "nodes/n/connectors/aws" display_name: "A" kind: AWS
       config { aws { role_access_delegation { assumable_role_arn: "arn:r" external_id: "x" } } })";

TEST(AlphaConnectorE2ETest, ByName) {
  RunGroupCases({
      {.name = "list copies every flag",
       .args = {"alpha", "connector", "list", "--page-size", "5", "--page-token", "t", "--skip", "2", "--order-by",
                "kind", "--filter", "state = CONNECTED", "--show-deleted"},
       .script = {Returns(V1("ListConnectors"), R"(connectors { name: "nodes/n/connectors/a" } next_page_token: "u")")},
       .sent = {{V1("ListConnectors"),
                 R"(page_size: 5 page_token: "t" skip: 2 order_by: "kind" filter: "state = CONNECTED"
                    show_deleted: true)"}},
       .out = "{\n  \"connectors\": [\n    {\n      \"name\": \"nodes/n/connectors/a\"\n    }\n  ],\n"
              "  \"next_page_token\": \"u\"\n}\n"},
      {.name = "get",
       .args = {"alpha", "connector", "get", kSf},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/sf" kind: AZURE state: CONNECTED)")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/sf")"}},
       .out = "{\n  \"name\": \"nodes/n/connectors/sf\",\n  \"state\": \"CONNECTED\",\n  \"kind\": \"AZURE\"\n}\n"},
      {.name = "delete prints the empty reply",
       .args = {"alpha", "connector", "delete", "connectors/c"},
       .sent = {{V1("DeleteConnector"), R"(name: "connectors/c")"}},
       .out = "{}\n"},
      {.name = "test prints the connector, not the response's metadata",
       .args = {"alpha", "connector", "test", "connectors/c"},
       .script = {Returns(V1("TestConnector"),
                          R"(connector { name: "connectors/c" kind: AZURE }
                             oauth_metadata { encoded_auth_url: "https://idp.example/x" })")},
       .sent = {{V1("TestConnector"), R"(name: "connectors/c")"}},
       .out = "{\n  \"name\": \"connectors/c\",\n  \"kind\": \"AZURE\"\n}\n"},
      {.name = "test without a connector in the response",
       .args = {"alpha", "connector", "test", "connectors/c"},
       .sent = {{V1("TestConnector"), R"(name: "connectors/c")"}},
       .out = "<nil>\n"},
      {.name = "a failed call prints nothing",
       .args = {"alpha", "connector", "get", "connectors/none"},
       .script = {Fails(V1("GetConnector"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no connector"))},
       .sent = {{V1("GetConnector"), R"(name: "connectors/none")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no connector\n"},
  });
}

TEST(AlphaConnectorE2ETest, CreateEveryKind) {
  RunGroupCases({
      {.name = "snowflake login with every flag",
       .args = {"alpha", "connector", "create", "snowflake", "login", "acc", "h.example", "u", "pw", "--id", "sf",
                "--skip-verify", "--display-name", "SF", "--account-locator-id", "loc", "--region", "eu",
                "--warehouse", "wh", "--role", "r"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "SF" kind: SNOWFLAKE
                                config { snowflake { account_id: "acc" host: "h.example" account_locator_id: "loc"
                                                     region: "eu" warehouse: "wh" role: "r"
                                                     authentication { kind: LOGIN
                                                                      login_secret { user_name: "u" password: "pw" } }
                                } } }
                    connector_id: "sf" skip_verify: true)"}},
       .out = "{}\n"},
      {.name = "snowflake oauth: the secret from the arguments, nothing to open",
       .args = {"alpha", "connector", "create", "snowflake", "oauth", "acc", "h", "cid", "csecret"},
       .script = {Returns(V1("CreateConnector"), R"(name: "nodes/n/connectors/x")")},
       .sent = {{V1("CreateConnector"),
                 R"(connector { kind: SNOWFLAKE
                                config { snowflake { account_id: "acc" host: "h"
                                                     authentication { kind: OAUTH
                                                                      oauth_secret { client_id: "cid"
                                                                                     client_secret: "csecret" } }
                                } } })"}},
       .out = "{\n  \"name\": \"nodes/n/connectors/x\"\n}\n"},
      {.name = "azure",
       .args = {"alpha", "connector", "create", "azure", "Az", "ten", "cli", "sec"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "Az" kind: AZURE
                                config { azure { tenant_id: "ten" client_id: "cli" client_secret: "sec" } } })"}},
       .out = "{}\n"},
      {.name = "gcp with a key file only",
       .args = {"alpha", "connector", "create", "gcp", "G", "--service-account-key-file-path", "key.json"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "G" kind: GCP
                                config { gcp { service_account_key { data: "{\"k\": 1}\n" } } } })"}},
       .out = "{}\n",
       .files = {{"key.json", "{\"k\": 1}\n"}}},
      {.name = "gcp impersonation replaces the key that was read",
       .args = {"alpha", "connector", "create", "gcp", "G", "--service-account-key-file-path", "key.json",
                "--service-account-email", "sa@p.example", "--delegates", "d1,d2", "--delegates", "d3"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "G" kind: GCP
                                config { gcp { service_account_impersonation {
                                  service_account_email: "sa@p.example" delegates: ["d1", "d2", "d3"] } } } })"}},
       .out = "{}\n",
       .files = {{"key.json", "{}"}}},
      {.name = "gcp with delegates alone has no strategy",
       .args = {"alpha", "connector", "create", "gcp", "G", "--delegates", "d1"},
       .sent = {{V1("CreateConnector"), R"(connector { display_name: "G" kind: GCP config { gcp {} } })"}},
       .out = "{}\n"},
      {.name = "aws access key with an id",
       .args = {"alpha", "connector", "create", "aws", "access-key", "A", "AK", "SK", "--id", "aws1"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "A" kind: AWS
                                config { aws { access_key_authentication { access_key: "AK" secret_key: "SK" } } } }
                    connector_id: "aws1")"}},
       .out = "{}\n"},
      {.name = "secrets given as arguments never reach the log",
       .args = {"-vv", "alpha", "connector", "create", "snowflake", "login", "acc", "h", "u", "pw-SECRET-1"},
       .sent = {{V1("CreateConnector"), std::nullopt}},
       .out = "{}\n",
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.err, ::testing::Not(::testing::HasSubstr("SECRET")));
           }},
      {.name = "aws role delegation",
       .args = {"alpha", "connector", "create", "aws", "role-delegation", "A", "arn:aws:iam::1:role/r", "ext",
                "--skip-verify"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "A" kind: AWS
                                config { aws { role_access_delegation { assumable_role_arn: "arn:aws:iam::1:role/r"
                                                                        external_id: "ext" } } } }
                    skip_verify: true)"}},
       .out = "{}\n"},
      {.name = "meta ads sends empty settings",
       .args = {"alpha", "connector", "create", "meta-ads", "M"},
       .sent = {{V1("CreateConnector"), R"(connector { display_name: "M" kind: META_ADS config { meta_ads {} } })"}},
       .out = "{}\n"},
      {.name = "tiktok",
       .args = {"alpha", "connector", "create", "tiktok", "T"},
       .sent = {{V1("CreateConnector"), R"(connector { display_name: "T" kind: TIKTOK config { tiktok {} } })"}},
       .out = "{}\n"},
      {.name = "google oauth for dv360",
       .args = {"alpha", "connector", "create", "google-oauth", "dv360", "D"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "D" kind: GOOGLE_OAUTH config { google_oauth { kind: DV360 } } })"}},
       .out = "{}\n"},
      {.name = "google oauth: cm360 cannot be chosen",
       .args = {"alpha", "connector", "create", "google-oauth", "cm360", "D"},
       .status = 80,
       .err = "corvane-cli: error: <kind> must be one of \"ads\",\"dv360\" but got \"cm360\"\n"},
      {.name = "microsoft curate",
       .args = {"alpha", "connector", "create", "microsoft-curate", "C", "user", "pass"},
       .sent = {{V1("CreateConnector"),
                 R"(connector { display_name: "C" kind: MICROSOFT_CURATE
                                config { microsoft_curate { username: "user" password: "pass" } } })"}},
       .out = "{}\n"},
  });
}

TEST(AlphaConnectorE2ETest, UpdateKeepsWhatNoFlagNames) {
  RunGroupCases({
      {.name = "snowflake login: a presence flag given empty sets the field",
       .args = {"alpha", "connector", "update", "snowflake", "login", kSf, "--password", "", "--region", "eu",
                "--skip-verify"},
       .script = {Returns(V1("GetConnector"), kSfLogin)},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/sf")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/sf" display_name: "SF" kind: SNOWFLAKE
                                config { snowflake { account_id: "acc" host: "h" warehouse: "wh" role: "r"
                                                     region: "eu"
                                                     authentication { kind: LOGIN login_secret { user_name: "u" } }
                                } } }
                    skip_verify: true)"}},
       .out = "{}\n"},
      {.name = "snowflake oauth on a login connector sends no update",
       .args = {"alpha", "connector", "update", "snowflake", "oauth", kSf, "--client-id", "c"},
       .script = {Returns(V1("GetConnector"), kSfLogin)},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/sf")"}},
       .status = 1,
       .err = "corvane-cli: error: cannot update to a different authentication mechanism\n"},
      {.name = "azure: empty values keep the stored ones",
       .args = {"alpha", "connector", "update", "azure", "nodes/n/connectors/az", "", "--tenant-id", "",
                "--client-secret", "new"},
       .script = {Returns(V1("GetConnector"),
                          R"(name: "nodes/n/connectors/az" display_name: "Az" kind: AZURE
                             config { azure { tenant_id: "t" client_id: "c" client_secret: "s" } })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/az")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/az" display_name: "Az" kind: AZURE
                                config { azure { tenant_id: "t" client_id: "c" client_secret: "new" } } })"}},
       .out = "{}\n"},
      {.name = "aws access key: the display name alone on a role connector",
       .args = {"alpha", "connector", "update", "aws", "access-key", "nodes/n/connectors/aws", "--display-name", "B"},
       .script = {Returns(V1("GetConnector"), kAwsRole)},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/aws")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/aws" display_name: "B" kind: AWS
                                config { aws { role_access_delegation { assumable_role_arn: "arn:r"
                                                                        external_id: "x" } } } })"}},
       .out = "{}\n"},
      {.name = "aws access key: a key on a role connector sends no update",
       .args = {"alpha", "connector", "update", "aws", "access-key", "nodes/n/connectors/aws", "--display-name", "B",
                "--aws-access-key", "AK"},
       .script = {Returns(V1("GetConnector"), kAwsRole)},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/aws")"}},
       .status = 1,
       .err = "corvane-cli: error: cannot update to a different authentication mechanism\n"},
      {.name = "aws role delegation: an empty external id is set",
       .args = {"alpha", "connector", "update", "aws", "role-delegation", "nodes/n/connectors/aws", "--external-id",
                ""},
       .script = {Returns(V1("GetConnector"), kAwsRole)},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/aws")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/aws" display_name: "A" kind: AWS
                                config { aws { role_access_delegation { assumable_role_arn: "arn:r" } } } })"}},
       .out = "{}\n"},
      {.name = "gcp: delegates without an email leave the strategy",
       .args = {"alpha", "connector", "update", "gcp", "nodes/n/connectors/g", "--delegates", "d9"},
       .script = {Returns(V1("GetConnector"),
                          R"(name: "nodes/n/connectors/g" kind: GCP
                             config { gcp { service_account_impersonation { service_account_email: "a@b"
                                                                            delegates: "d1" } } })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/g")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/g" kind: GCP
                                config { gcp { service_account_impersonation { service_account_email: "a@b"
                                                                               delegates: "d1" } } } })"}},
       .out = "{}\n"},
      {.name = "gcp: a key file replaces impersonation",
       .args = {"alpha", "connector", "update", "gcp", "nodes/n/connectors/g", "--service-account-key-file-path",
                "k.json", "--display-name", "G2"},
       .script = {Returns(V1("GetConnector"),
                          R"(name: "nodes/n/connectors/g" display_name: "G" kind: GCP
                             config { gcp { service_account_impersonation { service_account_email: "a@b" } } })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/g")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/g" display_name: "G2" kind: GCP
                                config { gcp { service_account_key { data: "KEY" } } } })"}},
       .out = "{}\n",
       .files = {{"k.json", "KEY"}}},
      {.name = "meta ads: the display name argument",
       .args = {"alpha", "connector", "update", "meta-ads", "nodes/n/connectors/m", "M2", "--skip-verify"},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/m" kind: META_ADS config { meta_ads {} })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/m")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/m" display_name: "M2" kind: META_ADS
                                config { meta_ads {} } } skip_verify: true)"}},
       .out = "{}\n"},
      {.name = "microsoft curate: non-empty flags only",
       .args = {"alpha", "connector", "update", "microsoft-curate", "nodes/n/connectors/c", "--username", "u2",
                "--password", ""},
       .script = {Returns(V1("GetConnector"),
                          R"(name: "nodes/n/connectors/c" kind: MICROSOFT_CURATE
                             config { microsoft_curate { username: "u" password: "p" member_id: 7 } })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/c")"},
                {V1("UpdateConnector"),
                 R"(connector { name: "nodes/n/connectors/c" kind: MICROSOFT_CURATE
                                config { microsoft_curate { username: "u2" password: "p" member_id: 7 } } })"}},
       .out = "{}\n"},
      {.name = "a connector of another kind is left alone",
       .args = {"alpha", "connector", "update", "tiktok", "nodes/n/connectors/az", "--display-name", "T"},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/az" kind: AZURE config { azure {} })")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/az")"}},
       .status = 1,
       .err = "corvane-cli: error: invalid connector type\n"},
      {.name = "a connector without settings is of no kind",
       .args = {"alpha", "connector", "update", "google-oauth", "nodes/n/connectors/x", "X"},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/x")")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/x")"}},
       .status = 1,
       .err = "corvane-cli: error: invalid connector type\n"},
      {.name = "a failed fetch sends nothing",
       .args = {"alpha", "connector", "update", "azure", "nodes/n/connectors/az", "A"},
       .script = {Fails(V1("GetConnector"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/az")"}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
  });
}

constexpr char kProfile[] =
    R"({"shareCredentialsVersion": 1, "ENDPOINT": "https://sharing.example/delta/", "bearerToken": "tok",
        "expirationTime": "2030-01-01T00:00:00+01:00", "comment": "from the provider"})";
// 2030-01-01T00:00:00+01:00 is 2029-12-31T23:00:00Z.
constexpr char kProfileSettings[] =
    R"(databricks { share_credentials_version: 1 bearer_token: "tok" endpoint: "https://sharing.example/delta/"
                    expiration_time { seconds: 1893452400 } })";

// A create whose profile file is refused before any call.
GroupCase ProfileRefused(std::string name, std::string profile, std::string message) {
  return {.name = std::move(name),
          .args = {"alpha", "connector", "create", "databricks", "D", "profile.share"},
          .status = 1,
          .err = "corvane-cli: error: " + message + "\n",
          .files = {{"profile.share", std::move(profile)}}};
}

TEST(AlphaConnectorE2ETest, DatabricksFromADeltaSharingProfile) {
  RunGroupCases({
      {.name = "create reads the profile",
       .args = {"alpha", "connector", "create", "databricks", "D", "profile.share", "--skip-verify"},
       .sent = {{V1("CreateConnector"),
                 std::string(R"(connector { display_name: "D" kind: DATABRICKS config { )") + kProfileSettings +
                     " } } skip_verify: true"}},
       .out = "{}\n",
       .files = {{"profile.share", kProfile}}},
      {.name = "the profile from standard input",
       .args = {"alpha", "connector", "create", "databricks", "D", "-"},
       .sent = {{V1("CreateConnector"),
                 std::string(R"(connector { display_name: "D" kind: DATABRICKS config { )") + kProfileSettings +
                     " } }"}},
       .out = "{}\n",
       .input = kProfile},
      ProfileRefused("a newer profile format", R"({"shareCredentialsVersion": 2, "expirationTime": "2030-01-01T00:00:00Z"})",
                     "unsupported share credentials version: 2 (supported: 1)"),
      ProfileRefused("a version beyond 32 bits is not cut down",
                     R"({"shareCredentialsVersion": 4294967297, "expirationTime": "2030-01-01T00:00:00Z"})",
                     "unsupported share credentials version: 4294967297 (supported: 1)"),
      ProfileRefused("a fractional version", R"({"shareCredentialsVersion": 1.5})",
                     "deltasharing.NewProfile: json.Unmarshal: cannot unmarshal number 1.5 into field "
                     "shareCredentialsVersion of type int64"),
      ProfileRefused("no expiration time", R"({"shareCredentialsVersion": 1})",
                     "parse expiration time: parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" "
                     "as \"2006\""),
      ProfileRefused("a date alone", R"({"shareCredentialsVersion": 1, "expirationTime": "2030-01-01"})",
                     "parse expiration time: parsing time \"2030-01-01\" as \"2006-01-02T15:04:05Z07:00\": cannot "
                     "parse \"\" as \"T\""),
      {.name = "a profile path without end is read only up to the limit",
       .args = {"alpha", "connector", "create", "databricks", "D", "/dev/zero"},
       .status = 1,
       .err = "corvane-cli: error: profile file /dev/zero is over the 1048576 byte limit\n"},
      {.name = "update with the display name alone keeps the share's settings",
       .args = {"alpha", "connector", "update", "databricks", "nodes/n/connectors/db", "--display-name", "D2"},
       .script = {Returns(V1("GetConnector"), std::string(R"(name: "nodes/n/connectors/db" display_name: "D"
                                                             kind: DATABRICKS config { )") +
                                                  kProfileSettings + " }")},
       .sent = {{V1("GetConnector"), R"(name: "nodes/n/connectors/db")"},
                {V1("UpdateConnector"), std::string(R"(connector { name: "nodes/n/connectors/db" display_name: "D2"
                                                                   kind: DATABRICKS config { )") +
                                            kProfileSettings + " } }"}},
       .out = "{}\n"},
      {.name = "update with a profile replaces all four settings",
       .args = {"alpha", "connector", "update", "databricks", "nodes/n/connectors/db",
                "--profile-credentials-file-path", "profile.share"},
       .script = {Returns(V1("GetConnector"),
                          R"(name: "nodes/n/connectors/db" kind: DATABRICKS
                             config { databricks { share_credentials_version: 1 bearer_token: "old" endpoint: "e"
                                                   expiration_time { seconds: 5 } } })")},
       .sent = {{V1("GetConnector"), std::nullopt},
                {V1("UpdateConnector"),
                 std::string(R"(connector { name: "nodes/n/connectors/db" kind: DATABRICKS config { )") +
                     kProfileSettings + " } }"}},
       .out = "{}\n",
       .files = {{"profile.share", kProfile}}},
      {.name = "update of another kind",
       .args = {"alpha", "connector", "update", "databricks", "nodes/n/connectors/az"},
       .script = {Returns(V1("GetConnector"), R"(kind: AZURE config { azure {} })")},
       .sent = {{V1("GetConnector"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: invalid connector type\n"},
      {.name = "a profile that cannot be opened fails the command line",
       .args = {"alpha", "connector", "create", "databricks", "D", "missing.share"},
       .status = 80,
       .err = std::nullopt},
  });
}

// Creating, updating and testing get at most 180 seconds whatever --timeout
// says; the fetch of an update keeps the whole --timeout.
TEST(AlphaConnectorE2ETest, ConnectorCallsEndWithinThreeMinutes) {
  RunGroupCases({
      {.name = "update under a ten-minute timeout",
       .args = {"--timeout", "10m", "alpha", "connector", "update", "tiktok", "nodes/n/connectors/t"},
       .script = {Returns(V1("GetConnector"), R"(name: "nodes/n/connectors/t" kind: TIKTOK config { tiktok {} })")},
       .sent = {{V1("GetConnector"), std::nullopt}, {V1("UpdateConnector"), std::nullopt}},
       .out = "{}\n",
       .check =
           [](const GroupRun& run) {
             auto now = std::chrono::system_clock::now();
             ASSERT_EQ(run.calls.size(), 2u);
             ASSERT_TRUE(run.calls[0].deadline && run.calls[1].deadline);
             EXPECT_GT(*run.calls[0].deadline - now, std::chrono::seconds(500));
             // The node reads the deadline from the call's timeout, a little
             // after the client set it.
             EXPECT_LE(*run.calls[1].deadline - now, std::chrono::seconds(182));
             EXPECT_GT(*run.calls[1].deadline - now, std::chrono::seconds(120));
           }},
      {.name = "a short timeout is not lengthened",
       .args = {"--timeout", "7s", "alpha", "connector", "test", "connectors/c"},
       .sent = {{V1("TestConnector"), std::nullopt}},
       .out = "<nil>\n",
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.calls.size(), 1u);
             ASSERT_TRUE(run.calls[0].deadline);
             EXPECT_LE(*run.calls[0].deadline - std::chrono::system_clock::now(), std::chrono::seconds(7));
           }},
  });
}

TEST(AlphaConnectorE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha", "connector", "--help"},
               {"Connector commands.", "List all connectors.", "Get a specified connector.", "Create a connector.",
                "Update a connector.", "Delete a connector.", "Test a connector."}),
      HelpCase({"alpha", "connector", "list", "--help"},
               {"The maximum number of connectors to be listed.",
                "A token returned from a previous list call to fetch the next page of connectors.",
                "Order connectors by a field according to AIP-132/ordering. Supported fields: name, display_name, "
                "create_time, update_time, state, kind. ex: display_name, update_time desc",
                "Filter connectors.", "Show deleted connectors."}),
      HelpCase({"alpha", "connector", "create", "--help"},
               {"Create a Snowflake Connector.", "Create an Azure Connector.", "Create a GCP Connector.",
                "Create an AWS Connector.", "Create a Databricks Connector.", "Create a Meta Ads Connector.",
                "Create a TikTok Connector.", "Create a Google Ads Connector.", "Create a Microsoft Curate Connector."}),
      HelpCase({"alpha", "connector", "create", "snowflake", "login", "--help"},
               {"Create a Snowflake Connector using username password login information.", "Account name.",
                "Host name.", "User name.", "Password.",
                "Unique identifier for the connector, this will set the fully qualified name for the connector. If "
                "not provided, the API will auto-generate the ID.",
                "Create Snowflake connector without authenticating.", "Friendly display name for a connector.",
                "Account locator ID.",
                "The 'alpha connector snowflake create login' sub command creates a Snowflake connector\n"
                "using username password login information.\n\n"
                "A pre-requisite for this type of Snowflake connector creation is to create a user on Snowflake.\n"
                "Please consult https://docs.snowflake.com/en/sql-reference/sql/create-user for more information "
                "on\nhow to create a user with login information.\n\n"
                "The required argument for this command is to supply the correct account id, host and username "
                "password\nof the Snowflake account."}),
      HelpCase({"alpha", "connector", "create", "snowflake", "oauth", "--help"},
               {"Create a Snowflake Connector using OAuth.", "Snowflake OAuth Custom Client ID.",
                "Snowflake OAuth Custom Client secret.",
                "\toauth_redirect_uri='https://<node-id>.yqw.corvane.io/admin/connectors/snowflake-oauth' // It is "
                "important to input your YQW URL correctly here.",
                "pre_authorized_roles_list = ($role_name); // $role_name can be the Snowflake Role created for "
                "Corvane use.",
                "on a Snowflake worksheet to fetch client_id, and client_secret  on the created integration, where "
                "$security_integration_name"}),
      HelpCase({"alpha", "connector", "create", "google-oauth", "--help"},
               {"Kind of GCP service to connect to. Possible values: [ads,dv360].",
                "Create Google Ads connector without authenticating."}),
      HelpCase({"alpha", "connector", "update", "gcp", "--help"},
               {"Update a GCP Connector.", "Update the connector without authenticating.",
                "Service account email to impersonate.", "Service account delegates to proxy through.",
                "Service account key file path."}),
      HelpCase({"alpha", "connector", "update", "aws", "access-key", "--help"},
               {"Fully qualified name to specify a connector. ex: nodes/exampleCo/connectors/my-connector.",
                "Update AWS connector without authenticating.", "Friendly display name for a connector."}),
      HelpCase({"alpha", "connector", "update", "microsoft-curate", "--help"},
               {"Name of the Connector.", "Update Microsoft Curate connector without authenticating."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
