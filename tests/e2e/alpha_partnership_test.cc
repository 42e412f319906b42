// End-to-end tests of `alpha account`, `alpha partner` and
// `alpha partnership-settings`: the account view, and how the AWS and
// Snowflake region lists are rebuilt from the flags and the current settings.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kConnector[] = "nodes/n/connectors/aws";
constexpr char kSnow[] = "nodes/n/connectors/snow";

// Enabled us-east-1 with a bucket, disabled eu-west-1, enabled ap-south-1,
// and a Snowflake part that an AWS update must send back as read.
constexpr char kAwsCurrent[] = R"(name: "nodes/n/partnershipSetting"
    aws { connector_name: "nodes/n/connectors/old"
      region_settings { name: "us-east-1" enabled: true display_name: "US East" s3_scratch_bucket_url: "s3://old"
                        s3_output_bucket_url: "s3://out" role_arn: "arn:old" }
      region_settings { name: "eu-west-1" enabled: false }
      region_settings { name: "ap-south-1" enabled: true } }
    snowflake { region_settings { name: "AWS_US_EAST_1" connector_name: "nodes/n/connectors/s1" } })";

constexpr char kSnowCurrent[] = R"(name: "nodes/n/partnershipSetting"
    aws { connector_name: "nodes/n/connectors/aws" region_settings { name: "us-east-1" enabled: true } }
    snowflake {
      region_settings { name: "AWS_US_EAST_1" account_locator_id: "L1" connector_name: "nodes/n/connectors/s1" }
      region_settings { name: "AWS_EU_WEST_1" connector_name: "nodes/n/connectors/s2" }
      region_settings { name: "GCP_US" connector_name: "nodes/n/connectors/s3" } })";

Script Current(const char* text) { return Returns(V1("GetPartnershipSettings"), text); }

Sent Update(std::string settings) {
  return {V1("UpdatePartnershipSettings"), "partnership_settings { " + settings + " }"};
}

std::vector<std::string> Aws(std::vector<std::string> flags) {
  std::vector<std::string> args = {"alpha", "partnership-settings", "update", "aws", kConnector};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

TEST(AlphaPartnershipE2ETest, AccountsAndPartners) {
  RunGroupCases({
      {.name = "account get asks for the basic view",
       .args = {"alpha", "account", "get", "nodes/n/accounts/ann"},
       .script = {Returns(V1("GetAccount"), R"(name: "nodes/n/accounts/ann")")},
       .sent = {{V1("GetAccount"), R"(name: "nodes/n/accounts/ann" view: BASIC)"}},
       .out = "{\n  \"name\": \"nodes/n/accounts/ann\"\n}\n"},
      {.name = "account get --details asks for the full view",
       .args = {"alpha", "account", "get", "nodes/n/accounts/ann", "--details"},
       .sent = {{V1("GetAccount"), R"(name: "nodes/n/accounts/ann" view: FULL)"}},
       .out = "{}\n"},
      {.name = "current account",
       .args = {"alpha", "account", "current"},
       .sent = {{V1("GetCurrentAccount"), "view: BASIC"}},
       .out = "{}\n"},
      {.name = "current account --details",
       .args = {"alpha", "account", "current", "--details"},
       .sent = {{V1("GetCurrentAccount"), "view: FULL"}},
       .out = "{}\n"},
      {.name = "partner get",
       .args = {"alpha", "partner", "get", "nodes/n/partners/p"},
       .sent = {{V1("GetPartner"), R"(name: "nodes/n/partners/p")"}},
       .out = "{}\n"},
      {.name = "partner list sends no skip",
       .args = {"alpha", "partner", "list", "--page-size", "9", "--page-token", "t", "--order-by", "state desc",
                "--filter", "state=CONNECTED"},
       .sent = {{V1("ListPartners"),
                 R"(page_size: 9 page_token: "t" order_by: "state desc" filter: "state=CONNECTED")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaPartnershipE2ETest, Aws) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "partnership-settings", "get"},
       .script = {Current(R"(name: "nodes/n/partnershipSetting")")},
       .sent = {{V1("GetPartnershipSettings"), ""}},
       .out = "{\n  \"name\": \"nodes/n/partnershipSetting\"\n}\n"},
      {.name = "list-aws-regions",
       .args = {"alpha", "partnership-settings", "list-aws-regions"},
       .script = {Returns(V1("ListAwsRegions"), R"(regions { name: "us-east-1" })")},
       .sent = {{V1("ListAwsRegions"), ""}},
       .out = "{\n  \"regions\": [\n    {\n      \"name\": \"us-east-1\"\n    }\n  ]\n}\n"},
      {.name = "buckets pair with enabled regions by position; the role only reaches those",
       .args = Aws({"--enable-regions", "us-west-2,eu-central-1", "--s3-scratch-buckets", "s3://b1", "--role-arn",
                    "arn:r"}),
       .script = {Current(kAwsCurrent)},
       .sent = {{V1("GetPartnershipSettings"), ""},
                Update(R"(name: "nodes/n/partnershipSetting"
                   aws { connector_name: "nodes/n/connectors/aws"
                     region_settings { name: "us-west-2" enabled: true s3_scratch_bucket_url: "s3://b1"
                                       role_arn: "arn:r" }
                     region_settings { name: "eu-central-1" enabled: true }
                     region_settings { name: "us-east-1" enabled: true display_name: "US East"
                                       s3_scratch_bucket_url: "s3://old" s3_output_bucket_url: "s3://out"
                                       role_arn: "arn:old" }
                     region_settings { name: "ap-south-1" enabled: true } }
                   snowflake { region_settings { name: "AWS_US_EAST_1" connector_name: "nodes/n/connectors/s1" } })")},
       .out = "{}\n"},
      {.name = "a region both enabled and disabled is sent twice, enabled first; named regions replace current ones",
       .args = Aws({"--enable-regions", "us-east-1", "--disable-regions", "us-east-1", "--disable-regions",
                    "ap-south-1", "--s3-scratch-buckets", "s3://a,s3://b"}),
       .script = {Current(kAwsCurrent)},
       .sent = {{V1("GetPartnershipSettings"), ""},
                Update(R"(name: "nodes/n/partnershipSetting"
                   aws { connector_name: "nodes/n/connectors/aws"
                     region_settings { name: "us-east-1" enabled: true s3_scratch_bucket_url: "s3://a" }
                     region_settings { name: "us-east-1" enabled: false }
                     region_settings { name: "ap-south-1" enabled: false } }
                   snowflake { region_settings { name: "AWS_US_EAST_1" connector_name: "nodes/n/connectors/s1" } })")},
       .out = "{}\n"},
      {.name = "no region flags keep the enabled regions, drop the disabled ones and set the connector",
       .args = Aws({}),
       .script = {Current(kAwsCurrent), Returns(V1("UpdatePartnershipSettings"), R"(name: "nodes/n/partnershipSetting")")},
       .sent = {{V1("GetPartnershipSettings"), ""},
                Update(R"(name: "nodes/n/partnershipSetting"
                   aws { connector_name: "nodes/n/connectors/aws"
                     region_settings { name: "us-east-1" enabled: true display_name: "US East"
                                       s3_scratch_bucket_url: "s3://old" s3_output_bucket_url: "s3://out"
                                       role_arn: "arn:old" }
                     region_settings { name: "ap-south-1" enabled: true } }
                   snowflake { region_settings { name: "AWS_US_EAST_1" connector_name: "nodes/n/connectors/s1" } })")},
       .out = "{\n  \"name\": \"nodes/n/partnershipSetting\"\n}\n"},
      {.name = "settings without an AWS part get one",
       .args = Aws({"--enable-regions", "us-east-1"}),
       .sent = {{V1("GetPartnershipSettings"), ""},
                Update(R"(aws { connector_name: "nodes/n/connectors/aws"
                                region_settings { name: "us-east-1" enabled: true } })")},
       .out = "{}\n"},
      {.name = "a failed read updates nothing",
       .args = Aws({"--enable-regions", "us-east-1"}),
       .script = {Fails(V1("GetPartnershipSettings"), grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"))},
       .sent = {{V1("GetPartnershipSettings"), ""}},
       .status = 1,
       .err = "corvane-cli: error: PermissionDenied: no\n"},
  });
}

TEST(AlphaPartnershipE2ETest, Snowflake) {
  std::vector<std::string> update = {"alpha", "partnership-settings", "update", "snowflake"};
  auto with = [&](std::vector<std::string> flags) {
    std::vector<std::string> args = update;
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
  };
  RunGroupCases({
      {.name = "the enabled connector's region goes first and replaces its old entry; only Snowflake is sent",
       .args = with({"--enable-connector-name", kSnow}),
       .script = {Current(kSnowCurrent),
                  Returns(V1("GetConnector"), R"(kind: SNOWFLAKE config { snowflake { region: "AWS_EU_WEST_1" } })")},
       .sent = {{V1("GetPartnershipSettings"), ""},
                {V1("GetConnector"), R"(name: "nodes/n/connectors/snow")"},
                Update(R"(snowflake {
                   region_settings { name: "AWS_EU_WEST_1" connector_name: "nodes/n/connectors/snow" }
                   region_settings { name: "AWS_US_EAST_1" account_locator_id: "L1"
                                     connector_name: "nodes/n/connectors/s1" }
                   region_settings { name: "GCP_US" connector_name: "nodes/n/connectors/s3" } })")},
       .out = "{}\n"},
      {.name = "disabling drops the connector's entries",
       .args = with({"--disable-connector-name", "nodes/n/connectors/s1"}),
       .script = {Current(kSnowCurrent)},
       .sent = {{V1("GetPartnershipSettings"), ""},
                Update(R"(snowflake {
                   region_settings { name: "AWS_EU_WEST_1" connector_name: "nodes/n/connectors/s2" }
                   region_settings { name: "GCP_US" connector_name: "nodes/n/connectors/s3" } })")},
       .out = "{}\n"},
      {.name = "enabling and disabling one connector fails before any call",
       .args = with({"--enable-connector-name", kSnow, "--disable-connector-name", kSnow}),
       .status = 1,
       .err = "corvane-cli: error: cannot enable and disable a connector at the same time\n"},
      {.name = "a connector of another kind fails after it is read; nothing is updated",
       .args = with({"--enable-connector-name", kConnector}),
       .script = {Current(kSnowCurrent), Returns(V1("GetConnector"), "kind: AWS")},
       .sent = {{V1("GetPartnershipSettings"), ""}, {V1("GetConnector"), R"(name: "nodes/n/connectors/aws")"}},
       .status = 1,
       .err = "corvane-cli: error: connector nodes/n/connectors/aws is not a snowflake connector\n"},
      {.name = "a failed connector read is returned unchanged",
       .args = with({"--enable-connector-name", kSnow}),
       .script = {Current(kSnowCurrent),
                  Fails(V1("GetConnector"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no connector"))},
       .sent = {{V1("GetPartnershipSettings"), ""}, {V1("GetConnector"), R"(name: "nodes/n/connectors/snow")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no connector\n"},
  });
}

TEST(AlphaPartnershipE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha"}, {"Account commands.", "Partner commands.", "Partnership settings commands."}),
      HelpCase({"alpha", "account"}, {"Get an Account.", "Get current Account."}),
      HelpCase({"alpha", "account", "get"}, {"Account name to get.", "Show account details."}),
      HelpCase({"alpha", "partner"}, {"Get a specified partner.", "List partners."}),
      HelpCase({"alpha", "partner", "get"}, {"Partner unique name."}),
      HelpCase({"alpha", "partner", "list"},
               {"Order partners by a field according to AIP-132/ordering. Supported fields: name, display_name, "
                "kind, state. ex: display_name, state desc",
                "Filter partners according to AIP-160. Supported fields: display_name, kind, state. ex: "
                "state=CONNECTED"}),
      HelpCase({"alpha", "partnership-settings"},
               {"Get partnership settings.", "Update partnership settings.", "List AWS regions."}),
      HelpCase({"alpha", "partnership-settings", "update"},
               {"Update AWS partnership settings.", "Update Snowflake partnership settings."}),
      HelpCase({"alpha", "partnership-settings", "update", "aws"},
               {"Fully qualified name to specify a connector to use for aws partnership. "
                "ex:nodes/exampleCo/connectors/my-connector.",
                "List of AWS regions to enable. Any region not in the list will not be changed.",
                "List of AWS regions to disable. Any region not in the list will not be changed.",
                "S3 scratch bucket urls for AWS partnership.", "Role ARN for AWS partnership."}),
      HelpCase({"alpha", "partnership-settings", "update", "snowflake"},
               {"Fully qualified name to specify connector to enable for snowflake partnership. "
                "ex:nodes/exampleCo/connectors/my-connector.",
                "Fully qualified name to specify connector to disable for snowflake partnership. "
                "ex:nodes/exampleCo/connectors/my-connector."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
