// End-to-end tests of the partner destinations keyed by account identifiers.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kStackAdapt[] =
    R"(id: 4 kind: DESTINATION_KIND_STACKADAPT name: "sa"
       stack_adapt { api_token: "tok" region: "UK" cross_device_targeting: true restricted_advertiser_ids: ["a1"] })";

TEST(DestinationPartnerE2ETest, Create) {
  RunGroupCases({
      {.name = "openx with the default filter and no weekdays",
       .args = {"destination", "create", "openx", "gs-bucket", "30", "OX"},
       .script = {Returns(V0("CreateDestination"), R"(id: 3 name: "OX")")},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_OPENX name: "OX" openx { bucket: "gs-bucket" ttl_days: 30 }
                    identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4, ID_KIND_EMAIL_HASH]
                  })"}},
       .out = "{\n  \"id\": 3,\n  \"name\": \"OX\"\n}\n"},
      {.name = "ttd sends neither filter nor weekdays",
       .args = {"destination", "create", "ttd", "T", "adv", "secret", "--description", "d"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_TTD name: "T" description: "d"
                                  ttd { advertiser_id: "adv" advertiser_secret_key: "secret" } })"}},
       .out = "{}\n"},
      {.name = "stackadapt sends the region unchecked",
       .args = {"destination", "create", "stackadapt", "tok", "SA", "--region", "FR", "--cross-device-targeting",
                "--restricted-advertiser-i-ds", "a1,a2", "--identifiers-filter", "email"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_STACKADAPT name: "SA" identifiers_filter: [ID_KIND_EMAIL_HASH]
                                  stack_adapt { api_token: "tok" region: "FR" cross_device_targeting: true
                                                restricted_advertiser_ids: ["a1", "a2"] } })"}},
       .out = "{}\n"},
      {.name = "stackadapt defaults",
       .args = {"destination", "create", "stackadapt", "tok", "SA"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_STACKADAPT name: "SA"
                                  identifiers_filter: [ID_KIND_EMAIL_HASH, ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID,
                                                       ID_KIND_IPV4, ID_KIND_IPV6]
                                  stack_adapt { api_token: "tok" region: "US" } })"}},
       .out = "{}\n"},
      {.name = "index-exchange, a bad weekday makes no call",
       .args = {"destination", "create", "index-exchange", "12", "adv", "IX", "--export-weekdays", "funday"},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: funday\n"},
      {.name = "index-exchange sends no filter",
       .args = {"destination", "create", "index-exchange", "12", "adv", "IX", "--export-weekdays", "monday"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_INDEX_EXCHANGE name: "IX" export_weekdays: [MONDAY]
                                  index_exchange { seat_id: 12 advertiser_id: "adv" } })"}},
       .out = "{}\n"},
      {.name = "freewheel, cadent and yieldmo defaults",
       .args = {"destination", "create", "freewheel", "9000000000", "14", "FW"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_FREEWHEEL name: "FW"
                                  freewheel { client_id: 9000000000 export_ttl_days: 14 }
                                  identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4,
                                                       ID_KIND_IPV6, ID_KIND_ROKU_RIDA, ID_KIND_AMAZON_AFAI,
                                                       ID_KIND_SAMSUNG_TIFA] })"}},
       .out = "{}\n"},
      {.name = "cadent",
       .args = {"destination", "create", "cadent", "gs://c", "CA"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_CADENT name: "CA" cadent { bucket: "gs://c" }
                                  identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4,
                                                       ID_KIND_IPV6, ID_KIND_EMAIL_HASH] })"}},
       .out = "{}\n"},
      {.name = "yieldmo",
       .args = {"destination", "create", "yieldmo", "seat", "folder", "YM"},
       .sent = {{V0("CreateDestination"),
                 R"(destination { kind: DESTINATION_KIND_YIELDMO name: "YM"
                                  yieldmo { seat_id: "seat" client_identifier: "folder" }
                                  identifiers_filter: [ID_KIND_APPLE_IDFA, ID_KIND_GOOGLE_GAID, ID_KIND_IPV4] })"}},
       .out = "{}\n"},
  });
}

TEST(DestinationPartnerE2ETest, Update) {
  RunGroupCases({
      {.name = "stackadapt clears cross-device targeting and keeps the rest",
       .args = {"destination", "update", "stackadapt", "4", "--no-cross-device-targeting",
                "--restricted-advertiser-i-ds", ""},
       .script = {Returns(V0("GetDestination"), kStackAdapt)},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_STACKADAPT name: "sa"
                                  stack_adapt { api_token: "tok" region: "UK" restricted_advertiser_ids: ["a1"] } })"}},
       .out = "{}\n"},
      {.name = "stackadapt replaces a given advertiser list and token",
       .args = {"destination", "update", "stackadapt", "4", "--restricted-advertiser-i-ds", "b1,b2", "--api-token",
                "new", "--export-weekdays", "sunday"},
       .script = {Returns(V0("GetDestination"), kStackAdapt)},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_STACKADAPT name: "sa" export_weekdays: [SUNDAY]
                                  stack_adapt { api_token: "new" region: "UK" cross_device_targeting: true
                                                restricted_advertiser_ids: ["b1", "b2"] } })"}},
       .out = "{}\n"},
      {.name = "yieldmo on an OpenX destination",
       .args = {"destination", "update", "yieldmo", "4"},
       .script = {Returns(V0("GetDestination"), R"(id: 4 kind: DESTINATION_KIND_OPENX openx {})")},
       .sent = {{V0("GetDestination"), "id: 4"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a Yieldmo destination\n"},
      {.name = "cadent on a GCS destination",
       .args = {"destination", "update", "cadent", "5"},
       .script = {Returns(V0("GetDestination"), R"(id: 5 kind: DESTINATION_KIND_GCS gcs {})")},
       .sent = {{V0("GetDestination"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a Cadent destination\n"},
      {.name = "stackadapt on a Cadent destination",
       .args = {"destination", "update", "stackadapt", "5"},
       .script = {Returns(V0("GetDestination"), R"(id: 5 kind: DESTINATION_KIND_CADENT cadent {})")},
       .sent = {{V0("GetDestination"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a StackAdapt destination\n"},
      {.name = "openx on a FreeWheel destination takes the OpenX kind and leaves the record",
       .args = {"destination", "update", "openx", "4", "--ttl-days", "7", "--name", "n"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 4 kind: DESTINATION_KIND_FREEWHEEL freewheel { client_id: 1 export_ttl_days: 2 })")},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_OPENX name: "n"
                                  freewheel { client_id: 1 export_ttl_days: 2 } })"}},
       .out = "{}\n"},
      {.name = "openx on its own destination",
       .args = {"destination", "update", "openx", "4", "--ttl-days", "7", "--identifiers-filter", "ipv4"},
       .script = {Returns(V0("GetDestination"), R"(id: 4 kind: DESTINATION_KIND_OPENX openx { bucket: "b" })")},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_OPENX identifiers_filter: [ID_KIND_IPV4]
                                  openx { bucket: "b" ttl_days: 7 } })"}},
       .out = "{}\n"},
      {.name = "freewheel on an OpenX destination writes nothing",
       .args = {"destination", "update", "freewheel", "4", "--name", "n"},
       .script = {Returns(V0("GetDestination"), R"(id: 4 kind: DESTINATION_KIND_OPENX openx { bucket: "b" })")},
       .sent = {{V0("GetDestination"), "id: 4"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a FreeWheel destination\n"},
      {.name = "index-exchange on another platform keeps kind and record",
       .args = {"destination", "update", "index-exchange", "4", "--seat-id", "9", "--name", "n"},
       .script = {Returns(V0("GetDestination"), R"(id: 4 kind: DESTINATION_KIND_CADENT cadent { bucket: "b" })")},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_CADENT name: "n" cadent { bucket: "b" } })"}},
       .out = "{}\n"},
      {.name = "index-exchange, a bad weekday after the read writes nothing",
       .args = {"destination", "update", "index-exchange", "5", "--export-weekdays", "funday"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 5 kind: DESTINATION_KIND_INDEX_EXCHANGE index_exchange { seat_id: 9 })")},
       .sent = {{V0("GetDestination"), "id: 5"}},
       .status = 1,
       .err = "corvane-cli: error: invalid day of the week: funday\n"},
      {.name = "ttd changes only the key",
       .args = {"destination", "update", "ttd", "4", "--advertiser-secret-key", "k2"},
       .script = {Returns(V0("GetDestination"),
                          R"(id: 4 kind: DESTINATION_KIND_TTD ttd { advertiser_id: "a" advertiser_secret_key: "k" })")},
       .sent = {{V0("GetDestination"), "id: 4"},
                {V0("UpdateDestination"),
                 R"(destination { id: 4 kind: DESTINATION_KIND_TTD
                                  ttd { advertiser_id: "a" advertiser_secret_key: "k2" } })"}},
       .out = "{}\n"},
      {.name = "ttd on another platform writes nothing",
       .args = {"destination", "update", "ttd", "4", "--name", "n"},
       .script = {Returns(V0("GetDestination"), R"(id: 4 kind: DESTINATION_KIND_S3 s3 {})")},
       .sent = {{V0("GetDestination"), "id: 4"}},
       .status = 1,
       .err = "corvane-cli: error: destination is not a TTD destination\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
