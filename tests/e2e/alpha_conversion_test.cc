// End-to-end tests of `alpha conversion` and `alpha conversion-sync`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kDestination[] = "nodes/n/destinations/d";
constexpr char kName[] = "nodes/n/destinations/d/conversions/c";
constexpr char kStored[] = R"(name: "nodes/n/destinations/d/conversions/c" display_name: "Buy" description: "old"
    flood_light_activity_id: 7 event_type: "purchase" event_property: "value" destination: "nodes/n/destinations/d")";

TEST(AlphaConversionE2ETest, Conversions) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "conversion", "get", kName},
       .script = {Returns(V1("GetConversion"), R"(display_name: "Buy" flood_light_activity_id: 7)")},
       .sent = {{V1("GetConversion"), R"(name: "nodes/n/destinations/d/conversions/c")"}},
       .out = "{\n  \"display_name\": \"Buy\",\n  \"flood_light_activity_id\": 7\n}\n"},
      {.name = "list: --show-deleted changes nothing",
       .args = {"alpha", "conversion", "list", kDestination, "--page-size", "5", "--page-token", "t", "--skip", "1",
                "--order-by", "display_name", "--filter", "event_type=buy", "--show-deleted"},
       .sent = {{V1("ListConversions"), R"(parent: "nodes/n/destinations/d" page_size: 5 page_token: "t" skip: 1
                                          order_by: "display_name" filter: "event_type=buy")"}},
       .out = "{}\n"},
      {.name = "create with an id and a description",
       .args = {"alpha", "conversion", "create", kDestination, "Buy", "7", "purchase", "value", "--id", "buy",
                "--description", "d"},
       .sent = {{V1("CreateConversion"),
                 R"(parent: "nodes/n/destinations/d" conversion_id: "buy" conversion { display_name: "Buy"
                    flood_light_activity_id: 7 event_type: "purchase" event_property: "value" description: "d" })"}},
       .out = "{}\n"},
      {.name = "create with an empty id leaves it to the node",
       .args = {"alpha", "conversion", "create", kDestination, "Buy", "7", "purchase", "value", "--id", ""},
       .sent = {{V1("CreateConversion"),
                 R"(parent: "nodes/n/destinations/d" conversion { display_name: "Buy"
                    flood_light_activity_id: 7 event_type: "purchase" event_property: "value" })"}},
       .out = "{}\n"},
      {.name = "an activity id beyond 32 bits is refused, not cut down",
       .args = {"alpha", "conversion", "create", kDestination, "Buy", "4294967303", "purchase", "value"},
       .status = 80,
       .err = "corvane-cli: error: <floodlight-activity-id>: value \"4294967303\" is out of range for int32\n"},
      {.name = "update without flags sends the conversion back unchanged",
       .args = {"alpha", "conversion", "update", kName},
       .script = {Returns(V1("GetConversion"), kStored)},
       .sent = {{V1("GetConversion"), R"(name: "nodes/n/destinations/d/conversions/c")"},
                {V1("UpdateConversion"), std::string("conversion { ") + kStored + " }"}},
       .out = "{}\n"},
      {.name = "update replaces the fields given, an empty description too",
       .args = {"alpha", "conversion", "update", kName, "--display-name", "Sale", "--floodlight-activity-id", "9",
                "--event-type", "order", "--event-property", "total", "--description", ""},
       .script = {Returns(V1("GetConversion"), kStored)},
       .sent = {{V1("GetConversion"), R"(name: "nodes/n/destinations/d/conversions/c")"},
                {V1("UpdateConversion"),
                 R"(conversion { name: "nodes/n/destinations/d/conversions/c" display_name: "Sale"
                    flood_light_activity_id: 9 event_type: "order" event_property: "total"
                    destination: "nodes/n/destinations/d" })"}},
       .out = "{}\n"},
      {.name = "a failed read updates nothing",
       .args = {"alpha", "conversion", "update", kName, "--display-name", "Sale"},
       .script = {Fails(V1("GetConversion"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no conversion"))},
       .sent = {{V1("GetConversion"), R"(name: "nodes/n/destinations/d/conversions/c")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no conversion\n"},
      {.name = "delete prints the empty answer",
       .args = {"alpha", "conversion", "delete", kName},
       .sent = {{V1("DeleteConversion"), R"(name: "nodes/n/destinations/d/conversions/c")"}},
       .out = "{}\n"},
      {.name = "conversion syncs: --show-deleted changes nothing",
       .args = {"alpha", "conversion-sync", "list", kDestination, "--page-size", "2", "--skip", "3", "--order-by",
                "create_time desc", "--filter", "state=DONE", "--page-token", "t", "--show-deleted"},
       .script = {Returns(V1("ListConversionSyncs"), R"(conversion_syncs { sent_count: 4 })")},
       .sent = {{V1("ListConversionSyncs"), R"(parent: "nodes/n/destinations/d" page_size: 2 page_token: "t"
                                              skip: 3 order_by: "create_time desc" filter: "state=DONE")"}},
       .out = "{\n  \"conversion_syncs\": [\n    {\n      \"sent_count\": 4\n    }\n  ]\n}\n"},
  });
}

TEST(AlphaConversionE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha"}, {"Conversion commands.", "Conversion Sync commands."}),
      HelpCase({"alpha", "conversion"},
               {"Get a specified conversion", "List all conversions", "Create a conversion", "Update a conversion",
                "Delete a conversion"}),
      HelpCase({"alpha", "conversion", "list"},
               {"Order conversions by a field according to AIP-132/ordering. Supported fields: name, display_name, "
                "create_time, update_time, delete_time, impression_lookback_duration, click_lookback_duration. ex: "
                "'display_name, update_time desc'",
                "--show-deleted"}),
      HelpCase({"alpha", "conversion", "create"},
               {"<destination>", "<display-name>", "<floodlight-activity-id>", "<event-type>", "<event-property>",
                "Unique identifier for the conversion, this will set the fully qualified name for the conversion. "
                "If not provided, the API will auto-generate the ID"}),
      HelpCase({"alpha", "conversion-sync"}, {"List all conversion syncs."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
