// End-to-end tests of `alpha analytics` (the reports, their aggregation level
// and filters, the filter values) and `alpha enrichment-dataset`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

constexpr char kRange[] = R"(start_date: "2024-01-01" end_date: "2024-01-02" )";

TEST(AlphaAnalyticsE2ETest, Reports) {
  RunGroupCases({
      {.name = "no --aggregation asks for days",
       .args = {"alpha", "analytics", "get-enrichment-report", "2024-01-01", "2024-01-02"},
       .sent = {{V1("GetEnrichmentReport"), std::string(kRange) + "aggregation: AGGREGATION_LEVEL_DAILY"}},
       .out = "{}\n"},
      {.name = "an empty --aggregation asks for days",
       .args = {"alpha", "analytics", "get-enrichment-report", "2024-01-01", "2024-01-02", "--aggregation", ""},
       .sent = {{V1("GetEnrichmentReport"), std::string(kRange) + "aggregation: AGGREGATION_LEVEL_DAILY"}},
       .out = "{}\n"},
      {.name = "hours, and every filter copied whole, repeated flags in order",
       .args = {"alpha", "analytics", "get-enrichment-report", "2024-01-01", "2024-01-02", "--aggregation", "hourly",
                "--domains", "a.com,b.com", "--countries", "DE", "--countries", "FR", "--device-types", "mobile",
                "--os-list", "ios", "--browsers", "safari", "--ad-unit-codes", "top", "--eid-sources", "e.com",
                "--eid-matchers", "m1"},
       .sent = {{V1("GetEnrichmentReport"),
                 std::string(kRange) + R"(aggregation: AGGREGATION_LEVEL_HOURLY domains: ["a.com", "b.com"]
                    countries: ["DE", "FR"] device_types: "mobile" os_list: "ios" browsers: "safari"
                    ad_unit_codes: "top" eid_sources: "e.com" eid_matchers: "m1")"}},
       .out = "{}\n"},
      {.name = "the words are case-sensitive: nothing is sent",
       .args = {"alpha", "analytics", "get-enrichment-report", "2024-01-01", "2024-01-02", "--aggregation", "HOURLY"},
       .status = 1,
       .err = "corvane-cli: error: invalid aggregation level: HOURLY (must be 'daily' or 'hourly')\n"},
      {.name = "the lift report adds its grouping",
       .args = {"alpha", "analytics", "get-lift-report", "2024-01-01", "2024-01-02", "--group-by", "country",
                "--for-export", "--browsers", "chrome"},
       .script = {Returns(V1("GetLiftReport"), "")},
       .sent = {{V1("GetLiftReport"), std::string(kRange) + R"(aggregation: AGGREGATION_LEVEL_DAILY
                    browsers: "chrome" group_by: "country" for_export: true)"}},
       .out = "{}\n"},
      {.name = "the lift report checks the level too",
       .args = {"alpha", "analytics", "get-lift-report", "2024-01-01", "2024-01-02", "--aggregation", "Daily"},
       .status = 1,
       .err = "corvane-cli: error: invalid aggregation level: Daily (must be 'daily' or 'hourly')\n"},
      {.name = "filter values with one date only",
       .args = {"alpha", "analytics", "get-filter-values", "domain", "--start-date", "2024-01-01"},
       .sent = {{V1("GetFilterValues"), R"(field_names: "domain" start_date: "2024-01-01")"}},
       .out = "{}\n"},
      {.name = "filter values of several fields",
       .args = {"alpha", "analytics", "get-filter-values", "domain", "os", "--start-date", "2024-01-01",
                "--end-date", "2024-01-09"},
       .sent = {{V1("GetFilterValues"),
                 R"(field_names: ["domain", "os"] start_date: "2024-01-01" end_date: "2024-01-09")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaAnalyticsE2ETest, EnrichmentDatasets) {
  constexpr char kName[] = "nodes/n/enrichmentDatasets/geo";
  RunGroupCases({
      {.name = "list",
       .args = {"alpha", "enrichment-dataset", "list", "--page-size", "10", "--page-token", "p"},
       .script = {Returns(V1("ListEnrichmentDatasets"),
                          R"(enrichment_datasets { name: "nodes/n/enrichmentDatasets/geo" state: ENABLED })")},
       .sent = {{V1("ListEnrichmentDatasets"), R"(page_size: 10 page_token: "p")"}},
       .out = "{\n  \"enrichment_datasets\": [\n    {\n      \"name\": \"nodes/n/enrichmentDatasets/geo\",\n"
              "      \"state\": \"ENABLED\"\n    }\n  ]\n}\n"},
      {.name = "get",
       .args = {"alpha", "enrichment-dataset", "get", kName},
       .sent = {{V1("GetEnrichmentDataset"), R"(name: "nodes/n/enrichmentDatasets/geo")"}},
       .out = "{}\n"},
      {.name = "request",
       .args = {"alpha", "enrichment-dataset", "request", kName},
       .script = {Returns(V1("RequestEnrichmentDataset"), "state: REQUESTED")},
       .sent = {{V1("RequestEnrichmentDataset"), R"(name: "nodes/n/enrichmentDatasets/geo")"}},
       .out = "{\n  \"state\": \"REQUESTED\"\n}\n"},
      {.name = "enable",
       .args = {"alpha", "enrichment-dataset", "enable", kName},
       .sent = {{V1("EnableEnrichmentDataset"), R"(name: "nodes/n/enrichmentDatasets/geo")"}},
       .out = "{}\n"},
      {.name = "disable",
       .args = {"alpha", "enrichment-dataset", "disable", kName},
       .sent = {{V1("DisableEnrichmentDataset"), R"(name: "nodes/n/enrichmentDatasets/geo")"}},
       .out = "{}\n"},
  });
}

TEST(AlphaAnalyticsE2ETest, Help) {
  RunGroupCases({
      HelpCase({"alpha"}, {"Analytics commands.", "Enrichment dataset commands."}),
      HelpCase({"alpha", "analytics"},
               {"Get enrichment report.", "Get lift report.", "Get unique values for analytics filter fields."}),
      HelpCase({"alpha", "analytics", "get-enrichment-report"},
               {"Start date (YYYY-MM-DD).", "End date (YYYY-MM-DD).", "Filter by country (repeatable).",
                "Filter by device type (repeatable).", "Filter by operating system (repeatable).",
                "Filter by browser (repeatable).", "Filter by ad unit code (repeatable).",
                "Filter by Corvane matcher identifier (repeatable).", "Aggregation level: daily (default), hourly."}),
      HelpCase({"alpha", "analytics", "get-lift-report"},
               {"Filter by domain (repeatable).",
                "Group results by dimension: domain, country, device_type, os, browser, ad_unit_code.",
                "Return up to 1000 grouped results (instead of top 10) with full time series per group, for CSV "
                "export. Only meaningful with --group-by."}),
      HelpCase({"alpha", "analytics", "get-filter-values"},
               {"Field names to retrieve values for: domain, country, device_type, os, browser, ad_unit_code, "
                "eid_source, eid_matcher.",
                "Optional start date filter (YYYY-MM-DD). Must be paired with --end-date.",
                "Optional end date filter (YYYY-MM-DD). Must be paired with --start-date."}),
      HelpCase({"alpha", "enrichment-dataset"},
               {"List all enrichment datasets.", "Get an enrichment dataset.",
                "Request access to an enrichment dataset.", "Enable an enrichment dataset.",
                "Disable an enrichment dataset."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
