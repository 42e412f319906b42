// `alpha analytics`: the enrichment and lift reports of the node's edge over a
// range of dates, and the values their filters can take (version-1 API).
// Dates, field names and dimensions go to the node as typed; it checks them.
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/analytics/group.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

// The --aggregation words; no word at all means daily.
errors::Result<v1::AggregationLevel> ParseAggregationLevel(const std::string& text) {
  if (text.empty() || text == "daily") return v1::AGGREGATION_LEVEL_DAILY;
  if (text == "hourly") return v1::AGGREGATION_LEVEL_HOURLY;
  return errors::Fail(errors::New("invalid aggregation level: {} (must be 'daily' or 'hourly')", text));
}

// The date range, the aggregation and the dimension filters of both reports.
struct ReportFlags {
  std::string start_date, end_date;
  std::vector<std::string> domains, countries, device_types, os_list, browsers, ad_unit_codes, eid_sources,
      eid_matchers;
  std::string aggregation;

  void Declare(Command& c, const char* domains_help) {
    c.Arg("start-date", &start_date).Help("Start date (YYYY-MM-DD).");
    c.Arg("end-date", &end_date).Help("End date (YYYY-MM-DD).");
    c.Flag("domains", &domains).Help(domains_help);
    c.Flag("countries", &countries).Help("Filter by country (repeatable).");
    c.Flag("device-types", &device_types).Help("Filter by device type (repeatable).");
    c.Flag("os-list", &os_list).Help("Filter by operating system (repeatable).");
    c.Flag("browsers", &browsers).Help("Filter by browser (repeatable).");
    c.Flag("ad-unit-codes", &ad_unit_codes).Help("Filter by ad unit code (repeatable).");
    c.Flag("eid-sources", &eid_sources).Help("Filter by EID source (repeatable). ex: --eid-sources example-eid.com");
    c.Flag("eid-matchers", &eid_matchers).Help("Filter by Corvane matcher identifier (repeatable).");
    c.Flag("aggregation", &aggregation).Default("daily").Help("Aggregation level: daily (default), hourly.");
  }

  // Fills the fields that both report requests share; the single-value
  // filters of older nodes stay unset.
  template <typename Request>
  Error CopyTo(Request& req) const {
    auto level = ParseAggregationLevel(aggregation);
    if (!level) return level.error();
    req.set_start_date(start_date);
    req.set_end_date(end_date);
    req.set_aggregation(*level);
    for (const std::string& v : domains) req.add_domains(v);
    for (const std::string& v : countries) req.add_countries(v);
    for (const std::string& v : device_types) req.add_device_types(v);
    for (const std::string& v : os_list) req.add_os_list(v);
    for (const std::string& v : browsers) req.add_browsers(v);
    for (const std::string& v : ad_unit_codes) req.add_ad_unit_codes(v);
    for (const std::string& v : eid_sources) req.add_eid_sources(v);
    for (const std::string& v : eid_matchers) req.add_eid_matchers(v);
    return Error();
  }
};

struct EnrichmentReportCmd {
  ReportFlags report;
  void Declare(Command& c) {
    report.Declare(c, "Filter by domain (repeatable). ex: --domains example.com --domains example.org");
  }
  Error Run(CliContext& ctx) {
    v1::GetEnrichmentReportRequest req;
    if (Error err = report.CopyTo(req)) return err;
    return CallAndPrint(ctx, rpc::v1::GetEnrichmentReport, req);
  }
};

struct LiftReportCmd {
  ReportFlags report;
  std::string group_by;
  bool for_export = false;
  void Declare(Command& c) {
    report.Declare(c, "Filter by domain (repeatable).");
    c.Flag("group-by", &group_by)
        .Help("Group results by dimension: domain, country, device_type, os, browser, ad_unit_code.");
    c.Flag("for-export", &for_export)
        .Help("Return up to 1000 grouped results (instead of top 10) with full time series per group, for CSV "
              "export. Only meaningful with --group-by.");
  }
  Error Run(CliContext& ctx) {
    v1::GetLiftReportRequest req;
    if (Error err = report.CopyTo(req)) return err;
    req.set_group_by(group_by);
    req.set_for_export(for_export);
    return CallAndPrint(ctx, rpc::v1::GetLiftReport, req);
  }
};

// The two dates go as typed, also one without the other: the node says
// whether it takes that.
struct FilterValuesCmd {
  std::vector<std::string> field_names;
  std::string start_date, end_date;
  void Declare(Command& c) {
    c.Arg("field-names", &field_names)
        .Help("Field names to retrieve values for: domain, country, device_type, os, browser, ad_unit_code, "
              "eid_source, eid_matcher.");
    c.Flag("start-date", &start_date)
        .Help("Optional start date filter (YYYY-MM-DD). Must be paired with --end-date.");
    c.Flag("end-date", &end_date).Help("Optional end date filter (YYYY-MM-DD). Must be paired with --start-date.");
  }
  Error Run(CliContext& ctx) {
    v1::GetFilterValuesRequest req;
    for (const std::string& name : field_names) req.add_field_names(name);
    req.set_start_date(start_date);
    req.set_end_date(end_date);
    return CallAndPrint(ctx, rpc::v1::GetFilterValues, req);
  }
};

}  // namespace

void DeclareAlphaAnalytics(Command& alpha) {
  Command& group = alpha.Group("analytics", "Analytics commands.");
  group.Leaf<EnrichmentReportCmd, CliContext>("get-enrichment-report", "Get enrichment report.");
  group.Leaf<LiftReportCmd, CliContext>("get-lift-report", "Get lift report.");
  group.Leaf<FilterValuesCmd, CliContext>("get-filter-values", "Get unique values for analytics filter fields.");
}

}  // namespace corvane::cli::commands
