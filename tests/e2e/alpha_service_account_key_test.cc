// End-to-end tests of `alpha service-key` and `alpha aws-role`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kAccount[] = "nodes/node1/accounts/account1";
constexpr char kKey[] = "nodes/node1/accounts/account1/keys/key1";

TEST(AlphaServiceKeyE2ETest, Keys) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "service-key", "get", kKey},
       .script = {Returns(V1("GetServiceAccountKey"),
                          R"(name: "nodes/node1/accounts/account1/keys/key1" kind: STATIC_TOKEN)")},
       .sent = {{V1("GetServiceAccountKey"), std::string("name: \"") + kKey + "\""}},
       .out = "{\n  \"name\": \"nodes/node1/accounts/account1/keys/key1\",\n  \"kind\": \"STATIC_TOKEN\"\n}\n"},
      {.name = "list copies every flag",
       .args = {"alpha", "service-key", "list", kAccount, "--page-size", "2", "--page-token", "t", "--skip", "1",
                "--order-by", "create_time desc", "--filter", "kind=STATIC_TOKEN"},
       .sent = {{V1("ListServiceAccountKeys"),
                 R"(parent: "nodes/node1/accounts/account1" page_size: 2 page_token: "t" skip: 1
                    order_by: "create_time desc" filter: "kind=STATIC_TOKEN")"}},
       .out = "{}\n"},
      {.name = "create prints the new credentials as the node returns them",
       .args = {"alpha", "service-key", "create", kAccount, "--key-type", "self-signed-jwt", "--key-id", "ci-key"},
       .script = {Returns(V1("CreateServiceAccountKey"),
                          R"(name: "k" kind: SELF_SIGNED_JWT self_signed_jwt { private_key: "PEM" key_id: "kid" })")},
       .sent = {{V1("CreateServiceAccountKey"),
                 R"(parent: "nodes/node1/accounts/account1" service_account_key_id: "ci-key"
                    service_account_key { kind: SELF_SIGNED_JWT })"}},
       .out = "{\n  \"name\": \"k\",\n  \"kind\": \"SELF_SIGNED_JWT\",\n  \"self_signed_jwt\": {\n"
              "    \"private_key\": \"PEM\",\n    \"key_id\": \"kid\"\n  }\n}\n"},
      {.name = "create without an id lets the node choose",
       .args = {"alpha", "service-key", "create", kAccount, "--key-type", "static-token"},
       .sent = {{V1("CreateServiceAccountKey"),
                 R"(parent: "nodes/node1/accounts/account1" service_account_key { kind: STATIC_TOKEN })"}},
       .out = "{}\n"},
      {.name = "create needs a known key type",
       .args = {"alpha", "service-key", "create", kAccount, "--key-type", "password"},
       .status = 80,
       .err = "corvane-cli: error: --key-type must be one of \"self-signed-jwt\",\"static-token\" but got "
              "\"password\"\n"},
      {.name = "create needs a key type",
       .args = {"alpha", "service-key", "create", kAccount},
       .status = 80,
       .err = "corvane-cli: error: --key-type is required\n"},
      {.name = "delete prints the empty reply",
       .args = {"alpha", "service-key", "delete", kKey},
       .sent = {{V1("DeleteServiceAccountKey"), std::string("name: \"") + kKey + "\""}},
       .out = "{}\n"},
      HelpCase({"alpha", "service-key", "create", "--help"},
               {"Create a service account key.",
                "Fully qualified name of the parent account. ex: nodes/node1/accounts/account1",
                "ID of the service account key, must be formatted as IdSlugPattern or UUIDPattern.",
                "Type of the service account key. Possible values: [self-signed-jwt, static-token]"}),
  });
}

TEST(AlphaAwsRoleE2ETest, Create) {
  RunGroupCases({
      {.name = "the template prints as plain text",
       .args = {"alpha", "aws-role", "create", "--name", "r", "--accessible-resource-arn", "arn:a,arn:b",
                "--accessible-resource-arn", "arn:c", "--use-case", "source,cleanroom"},
       .script = {Returns(V1("CreateAwsRole"), R"(cloud_formation_template: "Resources:\n  Role: {}")")},
       .sent = {{V1("CreateAwsRole"),
                 R"(aws_role { name: "r" accessible_resources: [{ arn: "arn:a" }, { arn: "arn:b" }, { arn: "arn:c" }]
                               use_cases: [Source, Cleanroom] })"}},
       .out = "Resources:\n  Role: {}\n"},
      {.name = "no template prints an empty line",
       .args = {"alpha", "aws-role", "create", "--accessible-resource-arn", "arn:a", "--use-case", "destination"},
       .sent = {{V1("CreateAwsRole"), R"(aws_role { accessible_resources { arn: "arn:a" } use_cases: Destination })"}},
       .out = "\n"},
      {.name = "use cases are lower case",
       .args = {"alpha", "aws-role", "create", "--accessible-resource-arn", "arn:a", "--use-case", "source,Source"},
       .status = 1,
       .err = "corvane-cli: error: unsupported use case: Source\n"},
      {.name = "the resources are required",
       .args = {"alpha", "aws-role", "create", "--use-case", "source"},
       .status = 80,
       .err = "corvane-cli: error: --accessible-resource-arn is required\n"},
      HelpCase({"alpha", "aws-role", "create", "--help"},
               {"Generate a cloud formation template to create an assumable AWS role.", "Name of the role.",
                "ARN of the resource that the role will have access to.",
                "Use case of the role. Acceptable values are: ['cleanroom', 'source', 'destination']"}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
