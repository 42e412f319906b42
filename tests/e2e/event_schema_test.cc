// End-to-end tests of the event-schema group: schemas with their columns, and
// the value configurations of a property streamed to the node in chunks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using fakenode::ClientEnd;
using fakenode::FakeNode;
using fakenode::StreamScript;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
namespace v1 = ::corvane::admin::v1alpha;

constexpr char kColumns[] = R"([
    {"bigquery_column_name": "n", "name": "count", "type": {"kind": "int", "delimiter": ";"}},
    {"BigQuery_Column_Name": "tags", "Name": "tags",
     "type": {"kind": "list", "value_type": {"kind": "string", "value_type": {"kind": "?"}}, "delimiter": ","},
     "dimension_table_reference": {"dimension_table": "nodes/n/dimensionTables/t", "column": "c",
                                   "denormalized": true}},
    {"bigquery_column_name": "f", "name": "f", "type": {"kind": "float"}, "other": 1,
     "dimension_table_reference": {"dimension_table": "", "column": "c"}}])";

constexpr char kSentColumns[] = R"(schema {
    columns { bigquery_column_name: "n" name: "count" type { kind: KIND_INT64 } }
    columns { bigquery_column_name: "tags" name: "tags"
              type { kind: KIND_LIST value_type { kind: KIND_STRING } delimiter: "," }
              dimension_table_reference { dimension_table: "nodes/n/dimensionTables/t" column: "c"
                                          denormalized: true } }
    columns { bigquery_column_name: "f" name: "f" type { kind: KIND_FLOAT64 } } })";

constexpr char kStored[] = R"(name: "nodes/n/eventSchemas/buy" display_name: "Buy" event_type: "buy"
                              description: "old" labels: ["nodes/n/labels/l"]
                              annotations { key: "a" value: "KIND_LIST" }
                              schema { columns { name: "count" type { kind: KIND_INT64 } } })";

constexpr char kStoredOut[] =
    "{\n  \"name\": \"nodes/n/eventSchemas/buy\",\n  \"display_name\": \"Buy\",\n  \"event_type\": \"buy\",\n"
    "  \"schema\": {\n    \"columns\": [\n      {\n        \"name\": \"count\",\n        \"type\": {\n"
    "          \"kind\": \"int\"\n        }\n      }\n    ]\n  },\n  \"annotations\": {\n    \"a\": \"KIND_LIST\"\n"
    "  },\n  \"description\": \"old\",\n  \"labels\": [\n    \"nodes/n/labels/l\"\n  ]\n}\n";

TEST(EventSchemaE2ETest, Schemas) {
  RunGroupCases({
      {.name = "create converts the columns and prints the short kinds",
       .args = {"event-schema", "create", "buy", "Buy", "buy", kColumns, "--labels", "a,b"},
       .script = {Returns(V1("CreateEventSchema"), kStored)},
       .sent = {{V1("CreateEventSchema"),
                 std::string(R"(event_schema_id: "buy" event_schema { display_name: "Buy" event_type: "buy"
                                labels: ["a", "b"] )") + kSentColumns + " }"}},
       .out = kStoredOut},
      {.name = "create with an empty label and no columns",
       .args = {"event-schema", "create", "buy", "Buy", "buy", "null", "--labels", "", "--description", "d"},
       .sent = {{V1("CreateEventSchema"),
                 R"(event_schema_id: "buy" event_schema { display_name: "Buy" event_type: "buy" description: "d"
                                                          labels: [""] schema { } })"}},
       .out = "{}\n"},
      {.name = "an unknown kind fails before any call",
       .args = {"event-schema", "create", "buy", "Buy", "buy", R"([{"type": {"kind": "Int"}}])"},
       .status = 1,
       .err = "corvane-cli: error: invalid column type \"Int\"\n"},
      {.name = "a list without an element kind fails",
       .args = {"event-schema", "create", "buy", "Buy", "buy", R"([{"type": {"kind": "list", "delimiter": ","}}])"},
       .status = 1,
       .err = "corvane-cli: error: invalid column type \"\"\n"},
      {.name = "columns that are no array",
       .args = {"event-schema", "create", "buy", "Buy", "buy", R"({"type": "int"})"},
       .status = 1,
       .err = std::nullopt,
       .check =
           [](const GroupRun& run) { EXPECT_THAT(run.result.err, HasSubstr("corvane-cli: error: json.Unmarshal: ")); }},
      {.name = "update replaces columns, names and description, and keeps labels",
       .args = {"event-schema", "update", "nodes/n/eventSchemas/buy", "Buy 2", R"([{"type": {"kind": "bool"}}])",
                "--allow-missing"},
       .script = {Returns(V1("GetEventSchema"), kStored), Returns(V1("UpdateEventSchema"), kStored)},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy")"},
                {V1("UpdateEventSchema"),
                 R"(event_schema { name: "nodes/n/eventSchemas/buy" display_name: "Buy 2" event_type: "buy"
                                   labels: ["nodes/n/labels/l"] annotations { key: "a" value: "KIND_LIST" }
                                   schema { columns { type { kind: KIND_BOOL } } } }
                    allow_missing: true)"}},
       .out = kStoredOut},
      {.name = "update with --clear-labels",
       .args = {"event-schema", "update", "nodes/n/eventSchemas/buy", "Buy", "[]", "--clear-labels", "--description",
                "new"},
       .script = {Returns(V1("GetEventSchema"), kStored)},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy")"},
                {V1("UpdateEventSchema"),
                 R"(event_schema { name: "nodes/n/eventSchemas/buy" display_name: "Buy" event_type: "buy"
                                   description: "new" annotations { key: "a" value: "KIND_LIST" } schema { } })"}},
       .out = "{}\n"},
      {.name = "update with --labels",
       .args = {"event-schema", "update", "nodes/n/eventSchemas/buy", "Buy", "[]", "--labels", "x"},
       .script = {Returns(V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy" labels: ["y"])")},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy")"},
                {V1("UpdateEventSchema"),
                 R"(event_schema { name: "nodes/n/eventSchemas/buy" display_name: "Buy" labels: ["x"] schema { } })"}},
       .out = "{}\n"},
      {.name = "--clear-labels and --labels together",
       .args = {"event-schema", "update", "nodes/n/eventSchemas/buy", "Buy", "[]", "--clear-labels", "--labels", "x"},
       .status = 80,
       .err = "corvane-cli: error: --clear-labels and --labels can't be used together\n"},
      {.name = "update reads the schema before it looks at the columns",
       .args = {"event-schema", "update", "nodes/n/eventSchemas/buy", "Buy", R"([{"type": {"kind": "integer"}}])"},
       .script = {Returns(V1("GetEventSchema"), kStored)},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy")"}},
       .status = 1,
       .err = "corvane-cli: error: invalid column type \"integer\"\n"},
      {.name = "get",
       .args = {"event-schema", "get", "nodes/n/eventSchemas/buy"},
       .script = {Returns(V1("GetEventSchema"), kStored)},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/buy")"}},
       .out = kStoredOut},
      {.name = "list prints one response with the short kinds",
       .args = {"event-schema", "list"},
       .script = {Returns(V1("ListEventSchemas"),
                          R"(event_schemas { schema { columns { type { kind: KIND_LIST
                                                                       value_type { kind: KIND_BOOL } } } } }
                             next_page_token: "p2")")},
       .sent = {{V1("ListEventSchemas"), ""}},
       .out = "{\n  \"event_schemas\": [\n    {\n      \"schema\": {\n        \"columns\": [\n          {\n"
              "            \"type\": {\n              \"kind\": \"list\",\n              \"value_type\": {\n"
              "                \"kind\": \"bool\"\n              }\n            }\n          }\n        ]\n"
              "      }\n    }\n  ],\n  \"next_page_token\": \"p2\"\n}\n"},
      {.name = "delete with --allow-missing",
       .args = {"event-schema", "delete", "nodes/n/eventSchemas/buy", "--allow-missing"},
       .sent = {{V1("DeleteEventSchema"), R"(name: "nodes/n/eventSchemas/buy" allow_missing: true)"}},
       .out = "{}\n"},
      {.name = "a failed call prints nothing",
       .args = {"event-schema", "get", "nodes/n/eventSchemas/none"},
       .script = {Fails(V1("GetEventSchema"), grpc::Status(grpc::StatusCode::NOT_FOUND, "no schema"))},
       .sent = {{V1("GetEventSchema"), R"(name: "nodes/n/eventSchemas/none")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: no schema\n"},
  });
}

constexpr char kParent[] = "nodes/n/eventSchemas/buy";

// The configurations of every message of the first stream call, and checks
// that each message names the schema and the property.
std::vector<std::vector<std::pair<std::string, std::string>>> Chunks(const fakenode::RecordedCall& call) {
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  for (size_t i = 0; i < call.requests.size(); ++i) {
    const auto* m = call.Request<v1::ReplaceEventPropertyValueConfigsStreamRequest>(i);
    if (m == nullptr) {
      ADD_FAILURE() << "message " << i << " is of another type";
      continue;
    }
    EXPECT_EQ(m->parent(), kParent) << "message " << i;
    EXPECT_EQ(m->property_key(), "color") << "message " << i;
    auto& chunk = out.emplace_back();
    for (const auto& c : m->configs()) {
      EXPECT_EQ(c.name(), "");
      chunk.emplace_back(c.value(), c.display_name());
    }
  }
  return out;
}

// Waits until the node has seen the end of every call (a cancellation may
// reach it after the command has exited).
std::function<void(FakeNode&)> KeepNode(FakeNode** out) {
  return [out](FakeNode& node) { *out = &node; };
}

void WaitUntilDone(FakeNode* node) {
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->WaitForCalls([](const std::vector<fakenode::RecordedCall>& calls) {
    for (const auto& c : calls) {
      if (!c.done) return false;
    }
    return true;
  }));
}

// A value whose configuration encodes to `size` bytes (value only, sizes
// from 16,388 to 2,097,155, where the length takes three bytes).
std::string ValueOfEncodedSize(size_t size) { return std::string(size - 4, 'v'); }

TEST(EventSchemaE2ETest, ReplaceValueConfigs) {
  static FakeNode* node = nullptr;
  std::string small = "value,display_name\n";
  for (int i = 0; i < 10000; ++i) small += "value-" + std::to_string(i) + ",Name " + std::to_string(i) + "\n";
  const std::string a = ValueOfEncodedSize(524288), c = ValueOfEncodedSize(524289), e = ValueOfEncodedSize(1100000);
  const std::string big = "value,display_name\n" + a + ",\n" + a + ",\n" + c + ",\n" + e + ",\nz,Z\n";
  // A whole chunk goes out before the faulty row is read, so the call has
  // surely reached the node when it is cancelled.
  const std::string broken = "value,display_name\n" + a + ",\n" + a + ",\n" + c + ",\nx,y,z\nlast,L\n";
  const std::string bad_quote = "value,display_name\n" + a + ",\n" + a + ",\n" + c + ",\nc\"d,e\n";

  RunGroupCases({
      {.name = "header names in any case, with blanks; fields as read",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"),
                 R"(parent: "nodes/n/eventSchemas/buy" property_key: "color"
                    configs { value: " r" display_name: "Red " } configs { value: "g,h" display_name: "" }
                    configs { value: "" display_name: "None" })"}},
       .out = "{}\n",
       .files = {{"c.csv", "other, Display_Name ,Value\n1,Red , r\n2,,\"g,h\"\n3,None,\n"}},
       .check =
           [](const GroupRun& run) {
             EXPECT_EQ(run.calls[0].client_end, ClientEnd::kHalfClosed);
             EXPECT_TRUE(run.calls[0].deadline.has_value());  // one deadline for the whole stream
           }},
      {.name = "a byte-order mark before the header, as spreadsheets export",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"),
                 R"(parent: "nodes/n/eventSchemas/buy" property_key: "color"
                    configs { value: "r" display_name: "Red" })"}},
       .out = "{}\n",
       .files = {{"c.csv", "\xEF\xBB\xBFvalue,display_name\r\nr,Red\r\n"}}},
      {.name = "a later column of the same name counts",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"),
                 R"(parent: "nodes/n/eventSchemas/buy" property_key: "color"
                    configs { value: "b" display_name: "d" })"}},
       .out = "{}\n",
       .files = {{"c.csv", "value,display_name,VALUE\na,d,b\n"}}},
      {.name = "no display_name column opens no stream",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .status = 1,
       .err = "corvane-cli: error: missing column 'display_name'\n",
       .files = {{"c.csv", "value,name\na,b\n"}}},
      {.name = "no value column opens no stream",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .status = 1,
       .err = "corvane-cli: error: missing column 'value'\n",
       .files = {{"c.csv", "values,display_name\n"}}},
      {.name = "an empty file has no header",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .status = 1,
       .err = "corvane-cli: error: read header: EOF\n",
       .files = {{"c.csv", ""}}},
      {.name = "a header only sends no message; the node answers the empty stream",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .out = "{}\n",
       .files = {{"c.csv", "value,display_name\n"}},
       .check =
           [](const GroupRun& run) {
             EXPECT_TRUE(run.calls[0].requests.empty());
             EXPECT_EQ(run.calls[0].client_end, ClientEnd::kHalfClosed);
           }},
      {.name = "10,000 small configurations go in one message",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .out = "{}\n",
       .files = {{"c.csv", small}},
       .check =
           [](const GroupRun& run) {
             auto chunks = Chunks(run.calls[0]);
             ASSERT_EQ(chunks.size(), 1u);
             ASSERT_EQ(chunks[0].size(), 10000u);
             EXPECT_EQ(chunks[0][9999], std::make_pair(std::string("value-9999"), std::string("Name 9999")));
           }},
      {.name = "chunks of at most 1 MiB of configurations; a larger one alone",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .out = "{}\n",
       .files = {{"c.csv", big}},
       .check =
           [a, c, e](const GroupRun& run) {
             using Chunk = std::vector<std::pair<std::string, std::string>>;
             const std::vector<Chunk> want = {{{a, ""}, {a, ""}}, {{c, ""}}, {{e, ""}}, {{"z", "Z"}}};
             EXPECT_TRUE(Chunks(run.calls[0]) == want);
             EXPECT_EQ(run.calls[0].client_end, ClientEnd::kHalfClosed);
           }},
      {.name = "a broken row after a sent chunk cancels the stream",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .script = {OnNode(KeepNode(&node))},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: failed to read CSV row: record on line 5: wrong number of fields\n",
       .files = {{"c.csv", broken}},
       .check =
           [a](const GroupRun&) {
             WaitUntilDone(node);
             auto calls = node->Calls();
             ASSERT_EQ(calls.size(), 1u);
             // The first chunk went out before the broken row was read; the
             // node may still drop it when the cancellation overtakes it.
             using Chunk = std::vector<std::pair<std::string, std::string>>;
             const auto chunks = Chunks(calls[0]);
             EXPECT_TRUE(chunks.empty() || chunks == (std::vector<Chunk>{{{a, ""}, {a, ""}}}));
             EXPECT_EQ(calls[0].client_end, ClientEnd::kCancelled);
           }},
      {.name = "bad quoting cancels the stream too",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .script = {OnNode(KeepNode(&node))},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .status = 1,
       .err = "corvane-cli: error: failed to read CSV row: parse error on line 5, column 2: bare \" in "
              "non-quoted-field\n",
       .files = {{"c.csv", bad_quote}},
       .check =
           [](const GroupRun&) {
             WaitUntilDone(node);
             auto calls = node->Calls();
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].client_end, ClientEnd::kCancelled);
           }},
      {.name = "a node that ends the stream early gives its reason",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .script = {OnNode([](FakeNode& n) {
         StreamScript refuse;
         refuse.end_after = 0;  // ends the call before reading anything
         refuse.status = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "too many values");
         n.PushStream(V1("ReplaceEventPropertyValueConfigsStream"), refuse);
       })},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"), std::nullopt}},
       .status = 1,
       .err = std::nullopt,
       .files = {{"c.csv", big}},
       .check =
           [](const GroupRun& run) {
             // Whether a send or the close learns of the end first is up to
             // the transport; either way the node's status is the cause.
             const std::string status = "rpc error: code = ResourceExhausted desc = too many values\n";
             EXPECT_THAT(run.result.err,
                         AnyOf(Eq("corvane-cli: error: ResourceExhausted: failed to close stream: " + status),
                               Eq("corvane-cli: error: ResourceExhausted: failed to send chunk: " + status)));
             EXPECT_EQ(run.result.out, "");
           }},
      {.name = "the node refuses the stream at its end",
       .args = {"event-schema", "replace-value-configs", kParent, "color", "c.csv"},
       .script = {OnNode([](FakeNode& n) {
         StreamScript refuse;
         refuse.status = grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "no such property");
         n.PushStream(V1("ReplaceEventPropertyValueConfigsStream"), refuse);
       })},
       .sent = {{V1("ReplaceEventPropertyValueConfigsStream"),
                 R"(parent: "nodes/n/eventSchemas/buy" property_key: "color"
                    configs { value: "a" display_name: "b" })"}},
       .status = 1,
       .err = "corvane-cli: error: FailedPrecondition: failed to close stream: rpc error: code = FailedPrecondition "
              "desc = no such property\n",
       .files = {{"c.csv", "value,display_name\na,b\n"}}},
  });
}

TEST(EventSchemaE2ETest, ValueListsAndSearches) {
  RunGroupCases({
      {.name = "list-value-configs sends every flag and prints one response",
       .args = {"event-schema", "list-value-configs", kParent, "color", "--page-size", "2", "--page-token", "t",
                "--order-by", "value", "--filter", "display_name=Red"},
       .script = {Returns(V1("ListEventPropertyValueConfigs"),
                          R"(configs { name: "nodes/n/eventSchemas/buy/eventValueConfigs/r" value: "r"
                                       display_name: "KIND_STRING" } next_page_token: "t2" total_size: 3)")},
       .sent = {{V1("ListEventPropertyValueConfigs"),
                 R"(parent: "nodes/n/eventSchemas/buy" property_key: "color" page_size: 2 page_token: "t"
                    order_by: "value" filter: "display_name=Red")"}},
       .out = "{\n  \"configs\": [\n    {\n      \"name\": \"nodes/n/eventSchemas/buy/eventValueConfigs/r\",\n"
              "      \"value\": \"r\",\n      \"display_name\": \"KIND_STRING\"\n    }\n  ],\n"
              "  \"next_page_token\": \"t2\",\n  \"total_size\": 3\n}\n"},
      {.name = "list-value-configs without flags",
       .args = {"event-schema", "list-value-configs", kParent, "color"},
       .sent = {{V1("ListEventPropertyValueConfigs"), R"(parent: "nodes/n/eventSchemas/buy" property_key: "color")"}},
       .out = "{}\n"},
      {.name = "search-properties",
       .args = {"event-schema", "search-properties", kParent, "color", "re"},
       .script = {Returns(V1("SearchEventSchemaProperties"), R"(results: ["red", "reed"])")},
       .sent = {{V1("SearchEventSchemaProperties"),
                 R"(event_schema: "nodes/n/eventSchemas/buy" search_term { property: "color" term: "re" })"}},
       .out = "{\n  \"results\": [\n    \"red\",\n    \"reed\"\n  ]\n}\n"},
      {.name = "search-values sends a short query unchanged",
       .args = {"event-schema", "search-values", "re", "--page-size", "5000", "--filter",
                "labels:'nodes/n/labels/l'"},
       .script = {Returns(V1("SearchEventPropertyValues"),
                          R"(event_property_values { event_schema: "nodes/n/eventSchemas/buy" property_key: "color"
                                                     value: "red" event_count: 12 })")},
       .sent = {{V1("SearchEventPropertyValues"),
                 R"(query: "re" page_size: 5000 filter: "labels:'nodes/n/labels/l'")"}},
       .out = "{\n  \"event_property_values\": [\n    {\n      \"event_schema\": \"nodes/n/eventSchemas/buy\",\n"
              "      \"property_key\": \"color\",\n      \"value\": \"red\",\n      \"event_count\": \"12\"\n    }\n"
              "  ]\n}\n"},
  });
}

// Checks that the help of each command holds the texts.
void ExpectHelp(const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>& helps) {
  std::vector<GroupCase> cases;
  for (const auto& [args, texts] : helps) {
    std::string name = "help of";
    for (const std::string& a : args) name += " " + a;
    cases.push_back({.name = name,
                     .args = args,
                     .out = std::nullopt,
                     .check =
                         [texts](const GroupRun& run) {
                           const std::string help = CollapseBlanks(run.result.out);
                           for (const std::string& text : texts) EXPECT_THAT(help, HasSubstr(text));
                         }});
  }
  RunGroupCases(cases);
}

TEST(EventSchemaE2ETest, Help) {
  ExpectHelp({
      {{"event-schema", "--help"},
       {"Event schema commands", "Create an event schema.", "Update an event schema.", "Get an event schema.",
        "List event schemas.", "Delete an event schema.",
        "Replace all value configs for a specified event schema property.",
        "List value configs for an event schema property.", "Search event schema properties.",
        "Search event property values across all event schemas of the node by substring."}},
      {{"event-schema", "create", "--help"},
       {"The event schema's identifier.", "The event schema's display name.", "The event type for this schema.",
        "The event schema's columns.", "The event schema's description.",
        "Comma separated list of label resource names (nodes/{node}/labels/{label}) to attach to the event schema."}},
      {{"event-schema", "update", "--help"},
       {"The event's name.", "If this flag is set, the command will create the event schema if it does not exist.",
        "Pass flag to remove all labels from the event schema."}},
      {{"event-schema", "get", "--help"}, {"The event's name."}},
      {{"event-schema", "delete", "--help"},
       {"If this flag is set, the command will not fail if the event schema does not exist."}},
      {{"event-schema", "replace-value-configs", "--help"},
       {"Fully qualified event schema name. ex: nodes/node/eventSchemas/event-schema",
        "Event schema property name to configure.",
        "Path to a CSV file containing the value configs to be replaced. The file should contain the following "
        "columns: value, display_name."}},
      {{"event-schema", "list-value-configs", "--help"},
       {"Event schema property name to list.", "Max number of configs to return.",
        "Page token from a previous list call.", "Order by fields (value,display_name,create_time).",
        "Filter (value,display_name)."}},
      // Both the schema and the property show as <key>.
      {{"event-schema", "search-properties", "--help"},
       {"Usage: corvane-cli event-schema search-properties [OPTIONS] <key> <key> <term>",
        "<key> REQUIRED The event schema's name. <key> REQUIRED The event schema property name. <term> REQUIRED "
        "Search terms."}},
      {{"event-schema", "search-values", "--help"},
       {"Substring, at least 3 characters.", "Values per page (default 20, max 1000).", "Token from a previous page.",
        "Restrict matches by event schema label, e.g. labels:'nodes/{node}/labels/{label}'; combine terms with AND "
        "or OR."}},
  });
  // Shown as written, tabs and line breaks included.
  const std::string columns_help =
      "\nThe supported column kinds are bool, int, float, string and list, passing a list\ntype requires to specify "
      "the delimiter of the list.\n\nThe schema must be a valid JSON object with the following format:\n\t[\n\t\t{"
      "\n\t\t\t\"bigquery_column_name\": \"column_name\",\n\t\t\t\"name\": \"property-name\",\n\t\t\t\"type\": "
      "\"column-type\",\n\t\t},\n\t]\n\nWhere the type is one of the supported column kinds and the delimiter is "
      "only\nrequired when the type is list.\n\t{\n\t\t\"kind\": \"list\",\n\t\t\"value_type\": {\n\t\t\t\"kind\": "
      "\"string\"\n\t\t},\n\t\t\"delimiter\": \",\"\n\t}\n";
  std::vector<GroupCase> cases;
  for (const char* leaf : {"create", "update"}) {
    cases.push_back({.name = std::string("extra help of ") + leaf,
                     .args = {"event-schema", leaf, "--help"},
                     .out = std::nullopt,
                     .check = [columns_help](const GroupRun& run) {
                       EXPECT_THAT(run.result.out, HasSubstr(columns_help));
                     }});
  }
  RunGroupCases(cases);
}

}  // namespace
}  // namespace corvane::tests::e2e
