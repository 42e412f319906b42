// End-to-end tests of the partner destinations with delivery settings.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kMagnitePlatformError[] =
    "corvane-cli: error: platform must be one of 'Magnite Streaming', 'DV+', or 'SpringServe'\n";
constexpr char kDataShareError[] = "corvane-cli: error: data_share_setting must be either 'Public' or 'Private'\n";

constexpr char kStoredMagnite[] =
    R"(id: 6 kind: DESTINATION_KIND_MAGNITE name: "m" export_weekdays: [MONDAY]
       magnite { account_id: "a" customer_name: "c" data_share_setting: MAGNITE_DATA_SHARE_SETTING_PUBLIC
                 platform: MAGNITE_PLATFORM_STREAMING snowflake_region: "r" })";

constexpr char kStoredPubmatic[] =
    R"(id: 3 kind: DESTINATION_KIND_PUBMATIC export_weekdays: [MONDAY]
       pubmatic { data_provider_id: "dp" host: "h" port: "22" country: "FR" })";

TEST(DestinationDeliveryE2ETest, Magnite) {
  RunGroupCases({
      {.name = "create with the default share and platform",
       .args = {"destination", "create", "magnite", "acc", "cust", "M"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_MAGNITE name: "M"
                                  magnite { account_id: "acc" customer_name: "cust"
                                            data_share_setting: MAGNITE_DATA_SHARE_SETTING_PUBLIC
                                            platform: MAGNITE_PLATFORM_STREAMING }
                                  identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_ROKU_RIDA,
                                                       ID_KIND_SAMSUNG_TIFA, ID_KIND_IPV4, ID_KIND_IPV6] })"}},
       .out = "{}\n"},
      {.name = "create with every setting",
       .args = {"destination", "create", "magnite", "acc", "cust", "M", "--platform", "DV+", "--data-share-setting",
                "Private", "--magnite-snowflake-account", "sf", "--description", "d", "--identifiers-filter", "ipv6"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_MAGNITE name: "M" description: "d"
                                  magnite { account_id: "acc" customer_name: "cust" magnite_snowflake_account: "sf"
                                            data_share_setting: MAGNITE_DATA_SHARE_SETTING_PRIVATE
                                            platform: MAGNITE_PLATFORM_DV_PLUS }
                                  identifiers_filter: [ID_KIND_IPV6] })"}},
       .out = "{}\n"},
      {.name = "create, the platform is matched exactly",
       .args = {"destination", "create", "magnite", "acc", "cust", "M", "--platform", "dv+"},
       .status = 1,
       .err = kMagnitePlatformError},
      {.name = "create, the share setting is matched exactly",
       .args = {"destination", "create", "magnite", "acc", "cust", "M", "--data-share-setting", "public"},
       .status = 1,
       .err = kDataShareError},
      {.name = "update maps the names and keeps the weekdays",
       .args = {"destination", "update", "magnite", "6", "--platform", "SpringServe", "--customer-name", "c2"},
       .script = {Returns(V0("GetDestination"), kStoredMagnite)},
       .sent = {{V0("GetDestination"), "id: 6"},
                {V0("UpdateDestination"),
                 R"(destination { id: 6 kind: DESTINATION_KIND_MAGNITE name: "m" export_weekdays: [MONDAY]
                                  magnite { account_id: "a" customer_name: "c2"
                                            data_share_setting: MAGNITE_DATA_SHARE_SETTING_PUBLIC
                                            platform: MAGNITE_PLATFORM_SPRINGSERVE snowflake_region: "r" } })"}},
       .out = "{}\n"},
      {.name = "update, a bad weekday after the read",
       .args = {"destination", "update", "magnite", "6", "--export-weekdays", "someday"},
       .script = {Returns(V0("GetDestination"), kStoredMagnite)},
       .sent = {{V0("GetDestination"), "id: 6"}},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: someday\n"},
      {.name = "update, a bad share setting after the read",
       .args = {"destination", "update", "magnite", "6", "--data-share-setting", "Shared"},
       .script = {Returns(V0("GetDestination"), kStoredMagnite)},
       .sent = {{V0("GetDestination"), "id: 6"}},
       .status = 1,
       .err = kDataShareError},
      {.name = "update of a Magnite destination without its record skips the Magnite flags",
       .args = {"destination", "update", "magnite", "6", "--platform", "nowhere", "--export-weekdays", "sunday"},
       .script = {Returns(V0("GetDestination"), R"(id: 6 kind: DESTINATION_KIND_MAGNITE)")},
       .sent = {{V0("GetDestination"), "id: 6"},
                {V0("UpdateDestination"),
                 R"(destination { id: 6 kind: DESTINATION_KIND_MAGNITE export_weekdays: [SUNDAY] })"}},
       .out = "{}\n"},
      {.name = "update on a PubMatic destination writes nothing",
       .args = {"destination", "update", "magnite", "6", "--name", "x"},
       .script = {Returns(V0("GetDestination"), kStoredPubmatic)},
       .sent = {{V0("GetDestination"), "id: 6"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a Magnite destination\n"},
  });
}

TEST(DestinationDeliveryE2ETest, Pubmatic) {
  RunGroupCases({
      {.name = "create upper-cases the country and sends the port as text",
       .args = {"destination", "create", "pubmatic", "dp", "fr", "user", "pass", "sftp.example", "22", "PM",
                "--cookie-identifiers-filter", "cid,cid19", "--taxonomy-path", "/t", "--account-id", "acct"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_PUBMATIC name: "PM"
                                  pubmatic { data_provider_id: "dp" country: "FR" username: "user" password: "pass"
                                             host: "sftp.example" port: "22" taxonomy_path: "/t" account_id: "acct"
                                             cookieIdentifiersFilter: [ID_KIND_CUSTOM_ID, ID_KIND_CUSTOM_ID_19] }
                                  identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4,
                                                       ID_KIND_IPV6] })"}},
       .out = "{}\n"},
      {.name = "update writes the country as given and clears the weekdays",
       .args = {"destination", "update", "pubmatic", "3", "--country", "fr", "--host", "h2"},
       .script = {Returns(V0("GetDestination"), kStoredPubmatic)},
       .sent = {{V0("GetDestination"), "id: 3"},
                {V0("UpdateDestination"),
                 R"(destination { id: 3 kind: DESTINATION_KIND_PUBMATIC
                                  pubmatic { data_provider_id: "dp" host: "h2" port: "22" country: "fr" } })"}},
       .out = "{}\n"},
      {.name = "update on a Magnite destination writes nothing",
       .args = {"destination", "update", "pubmatic", "3", "--name", "x"},
       .script = {Returns(V0("GetDestination"), kStoredMagnite)},
       .sent = {{V0("GetDestination"), "id: 3"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a PubMatic destination\n"},
  });
}

TEST(DestinationDeliveryE2ETest, MicrosoftCurate) {
  RunGroupCases({
      {.name = "create with only its positional arguments",
       .args = {"destination", "create", "microsoft-curate", "MC", "user", "pass", "AKIA", "secret"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_MICROSOFT_CURATE name: "MC"
                                  microsoft_curate { username: "user" password: "pass" aws_access_key_id: "AKIA"
                                                     aws_secret_access_key: "secret" aws_s3_region: "us-east-2"
                                                     ttl_days: 180 }
                                  identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID,
                                                       ID_KIND_ROKU_RIDA] })"}},
       .out = "{}\n"},
      {.name = "create with an external id and a TTL beyond the stated maximum",
       .args = {"destination", "create", "microsoft-curate", "MC", "user", "pass", "AKIA", "secret", "--external-id",
                "cid12", "--ttl-days", "365", "--aws-s-3-region", "eu-west-1"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_MICROSOFT_CURATE name: "MC"
                                  microsoft_curate { username: "user" password: "pass" aws_access_key_id: "AKIA"
                                                     aws_secret_access_key: "secret" aws_s3_region: "eu-west-1"
                                                     ttl_days: 365 custom_identifier: ID_KIND_CUSTOM_ID_12 }
                                  identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID,
                                                       ID_KIND_ROKU_RIDA] })"}},
       .out = "{}\n"},
      {.name = "create, an unknown external id is a command-line error",
       .args = {"destination", "create", "microsoft-curate", "MC", "u", "p", "a", "s", "--external-id", "CID1"},
       .status = 80,
       .err = "corvane-cli: error: --external-id: parse identifier kind 'CID1'\n"},
      {.name = "update attaches a record holding only the TTL",
       .args = {"destination", "update", "microsoft-curate", "5", "--ttl-days", "90"},
       .script = {Returns(V0("GetDestination"), R"(id: 5 kind: DESTINATION_KIND_MICROSOFT_CURATE name: "mc")")},
       .sent = {{V0("GetDestination"), "id: 5"},
                {V0("UpdateDestination"),
                 R"(destination { id: 5 kind: DESTINATION_KIND_MICROSOFT_CURATE name: "mc"
                                  microsoft_curate { ttl_days: 90 } })"}},
       .out = "{}\n"},
      {.name = "update writes the non-empty texts and the external id",
       .args = {"destination", "update", "microsoft-curate", "5", "--password", "p2", "--username", "",
                "--external-id", "cid", "--identifiers-filter", "rida", "--name", ""},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 5 kind: DESTINATION_KIND_MICROSOFT_CURATE name: "mc"
                             microsoft_curate { username: "u" password: "p" member_id: "m" })")},
       .sent = {{V0("GetDestination"), "id: 5"},
                {V0("UpdateDestination"),
                 R"(destination { id: 5 kind: DESTINATION_KIND_MICROSOFT_CURATE name: "mc"
                                  identifiers_filter: [ID_KIND_ROKU_RIDA]
                                  microsoft_curate { username: "u" password: "p2" member_id: "m"
                                                     custom_identifier: ID_KIND_CUSTOM_ID } })"}},
       .out = "{}\n"},
      {.name = "update on a GAM360 destination",
       .args = {"destination", "update", "microsoft-curate", "5"},
       .script = {Returns(V0("GetDestination"), R"(id: 5 kind: DESTINATION_KIND_GAM360)")},
       .sent = {{V0("GetDestination"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a Microsoft Curate destination\n"},
  });
}

TEST(DestinationDeliveryE2ETest, Gam360) {
  RunGroupCases({
      {.name = "create with a connector",
       .args = {"destination", "create", "gam360", "G", "1234", "--connector", "conn", "--sync-audiences",
                "--encrypted-identifiers-filter", "cid2", "--export-weekdays", "tuesday"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_GAM360 name: "G" connector: "conn"
                                  export_weekdays: [TUESDAY]
                                  gam360 { network_code: "1234" sync_audiences: true
                                           encrypted_identifiers_filter: [ID_KIND_CUSTOM_ID_2] } })"}},
       .out = "{}\n"},
      {.name = "update turns both syncs off unless given",
       .args = {"destination", "update", "gam360", "8", "--name", "x"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 8 kind: DESTINATION_KIND_GAM360
                             gam360 { network_code: "n" sync_activations: true sync_audiences: true })")},
       .sent = {{V0("GetDestination"), "id: 8"},
                {V0("UpdateDestination"),
                 R"(destination { id: 8 kind: DESTINATION_KIND_GAM360 name: "x" gam360 { network_code: "n" } })"}},
       .out = "{}\n"},
      {.name = "update sets the network and the encrypted filter",
       .args = {"destination", "update", "gam360", "8", "--network-code", "99", "--sync-activations",
                "--encrypted-identifiers-filter", "cid1,cid2"},
       .script = {Returns(V0("GetDestination"), R"(id: 8 kind: DESTINATION_KIND_GAM360)")},
       .sent = {{V0("GetDestination"), "id: 8"},
                {V0("UpdateDestination"),
                 R"(destination { id: 8 kind: DESTINATION_KIND_GAM360
                                  gam360 { network_code: "99" sync_activations: true
                                           encrypted_identifiers_filter: [ID_KIND_CUSTOM_ID_1, ID_KIND_CUSTOM_ID_2]
                                  } })"}},
       .out = "{}\n"},
      {.name = "update on a Curate destination",
       .args = {"destination", "update", "gam360", "8", "--sync-activations"},
       .script = {Returns(V0("GetDestination"), R"(id: 8 kind: DESTINATION_KIND_MICROSOFT_CURATE)")},
       .sent = {{V0("GetDestination"), "id: 8"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a GAM360 destination\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
