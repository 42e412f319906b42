// End-to-end tests of `alpha trait-schema`: the listings and the replacement
// of a schema's value configurations from a CSV file, read whole before the
// one call.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kSchema[] = "nodes/n/traitSchemas/color";

std::vector<std::string> Replace() {
  return {"alpha", "trait-schema", "replace-value-configs", kSchema, "c.csv"};
}

std::string Sent(std::string configs) { return "parent: \"nodes/n/traitSchemas/color\" " + configs; }

TEST(AlphaTraitSchemaE2ETest, Reads) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "trait-schema", "get", kSchema},
       .script = {Returns(V1("GetTraitSchema"), R"(name: "nodes/n/traitSchemas/color")")},
       .sent = {{V1("GetTraitSchema"), R"(name: "nodes/n/traitSchemas/color")"}},
       .out = "{\n  \"name\": \"nodes/n/traitSchemas/color\"\n}\n"},
      {.name = "list",
       .args = {"alpha", "trait-schema", "list", "--page-size", "3", "--page-token", "t", "--skip", "1", "--order-by",
                "display_name", "--filter", "key=color"},
       .sent = {{V1("ListTraitSchemas"),
                 R"(page_size: 3 page_token: "t" skip: 1 order_by: "display_name" filter: "key=color")"}},
       .out = "{}\n"},
      {.name = "list-value-configs",
       .args = {"alpha", "trait-schema", "list-value-configs", kSchema, "--page-size", "3", "--page-token", "t",
                "--order-by", "value", "--filter", "value=red"},
       .sent = {{V1("ListTraitValueConfigs"), Sent(R"(page_size: 3 page_token: "t" order_by: "value"
                                                    filter: "value=red")")}},
       .out = "{}\n"},
      {.name = "list-values never sends a page token",
       .args = {"alpha", "trait-schema", "list-values", kSchema, "--page-size", "50", "--order-by",
                "cluster_count desc", "--filter", "re"},
       .sent = {{V1("ListTraitValues"), Sent(R"(page_size: 50 order_by: "cluster_count desc" filter: "re")")}},
       .out = "{}\n"},
      {.name = "search-values leaves the query's length to the node",
       .args = {"alpha", "trait-schema", "search-values", "re", "--page-size", "20", "--page-token", "t", "--filter",
                "labels:'nodes/n/labels/l'"},
       .sent = {{V1("SearchTraitValues"),
                 R"(query: "re" page_size: 20 page_token: "t" filter: "labels:'nodes/n/labels/l'")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaTraitSchemaE2ETest, ReplaceValueConfigs) {
  RunGroupCases({
      {.name = "header names in any case and order; values keep their blanks",
       .args = Replace(),
       .sent = {{V1("ReplaceTraitValueConfigs"),
                 Sent(R"(configs { value: "r" display_name: "Red" } configs { value: " g " display_name: "Green, light" }
                         configs { value: "b" display_name: "" })")}},
       .out = "{}\n",
       .files = {{"c.csv", "Display_Name,VALUE\r\nRed,r\r\n\r\n\"Green, light\", g \r\n,b\r\n"}}},
      {.name = "other columns are ignored, a repeated name takes its last column, names are trimmed",
       .args = Replace(),
       .sent = {{V1("ReplaceTraitValueConfigs"), Sent(R"(configs { value: "2" display_name: "d" })")}},
       .out = "{}\n",
       .files = {{"c.csv", "value,other, Value ,display_name\n1,x,2,d\n"}}},
      {.name = "a header only clears the set",
       .args = Replace(),
       .sent = {{V1("ReplaceTraitValueConfigs"), Sent("")}},
       .out = "{}\n",
       .files = {{"c.csv", "value,display_name\n"}}},
      {.name = "the value column is reported missing first",
       .args = Replace(),
       .status = 1,
       .err = "corvane-cli: error: configs: missing required column value\n",
       .files = {{"c.csv", "name,label\na,b\n"}}},
      {.name = "a missing display_name column",
       .args = Replace(),
       .status = 1,
       .err = "corvane-cli: error: configs: missing required column display_name\n",
       .files = {{"c.csv", "value,name\na,b\n"}}},
      {.name = "an empty file has no header",
       .args = Replace(),
       .status = 1,
       .err = "corvane-cli: error: failed to read CSV header: EOF\n",
       .files = {{"c.csv", ""}}},
      {.name = "a short record sends nothing",
       .args = Replace(),
       .status = 1,
       .err = "corvane-cli: error: failed to read CSV row: record on line 3: wrong number of fields\n",
       .files = {{"c.csv", "value,display_name\na,A\nb\n"}}},
      {.name = "bad quoting sends nothing",
       .args = Replace(),
       .status = 1,
       .err = "corvane-cli: error: failed to read CSV row: parse error on line 2, column 2: bare \" in "
              "non-quoted-field\n",
       .files = {{"c.csv", "value,display_name\na\"b,A\n"}}},
      {.name = "a file that cannot be opened is a command-line error",
       .args = Replace(),
       .status = 80,
       .err = "corvane-cli: error: <configs>: open c.csv: no such file or directory\n"},
  });
}

TEST(AlphaTraitSchemaE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha", "trait-schema"},
               {"Trait Schema commands.", "Get a specified trait schema.", "List all trait schemas.",
                "Replace all value configs for a specified trait schema.",
                "List all value configs for a specified trait schema.",
                "List discovered trait values with cluster counts from the iceberg dictionary.",
                "Search trait values across all traits of the node by substring."}),
      HelpCase({"alpha", "trait-schema", "list"},
               {"Order trait schemas by a field according to AIP-132/ordering. Supported fields: name, "
                "display_name, create_time. ex: display_name, create_time desc"}),
      HelpCase({"alpha", "trait-schema", "replace-value-configs"},
               {"Path to a CSV file containing the value configs to be replaced. The file should contain the "
                "following columns: value, display_name."}),
      HelpCase({"alpha", "trait-schema", "list-value-configs"},
               {"Order value configs by a field according to AIP-132/ordering. Supported fields: name, value, "
                "display_name, create_time. ex: display_name, create_time desc"}),
      HelpCase({"alpha", "trait-schema", "list-values"},
               {"Fully qualified trait schema name. ex: nodes/node1/traitSchemas/uuid",
                "Max values to return (default 100, max 1000).",
                "Order by field. Supported: cluster_count, value. ex: cluster_count desc",
                "Substring filter on trait value."}),
      HelpCase({"alpha", "trait-schema", "search-values"},
               {"Substring, at least 3 characters.", "Values per page (default 20, max 1000).",
                "Restrict matches by trait schema label, e.g. labels:'nodes/{node}/labels/{label}'; combine terms "
                "with AND or OR."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
