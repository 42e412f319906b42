// `alpha edge-resolve-insight list`: the share of edge requests that came
// back with resolved identifiers, per day or aggregated. Its queries are
// slow, so the default call deadline is raised to a minute.
#include <ctime>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_resolve_insight/group.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::commands {

// An RFC 3339 time on the command line; not given, it is the zero time.
struct TimeFlag {
  lib::timex::Time time;
  bool IsZero() const { return time.unix_seconds == lib::timex::Time::kZeroUnixSeconds && time.nanos == 0; }
};

}  // namespace corvane::cli::commands

namespace corvane::lib::cli {
template <>
errors::Result<corvane::cli::commands::TimeFlag> ParseValue<corvane::cli::commands::TimeFlag>(std::string_view text) {
  auto t = timex::ParseRFC3339(text);
  if (!t) return errors::Fail(t.error());
  return corvane::cli::commands::TimeFlag{*t};
}
}  // namespace corvane::lib::cli

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;
namespace v1 = ::corvane::admin::v1alpha;

constexpr std::chrono::seconds kDefaultTimeout(5);
constexpr std::chrono::seconds kRaisedTimeout(60);

google::protobuf::Timestamp ToTimestamp(const lib::timex::Time& t) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(t.unix_seconds);
  ts.set_nanos(t.nanos);
  return ts;
}

// The `days` whole local days before today: from midnight `days` calendar
// days back to one nanosecond before today's midnight.
std::pair<google::protobuf::Timestamp, google::protobuf::Timestamp> LookBackWindow(int64_t days) {
  std::time_t now = std::time(nullptr);
  std::tm midnight{};
  localtime_r(&now, &midnight);
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  std::tm start = midnight;
  std::time_t today = std::mktime(&midnight);
  start.tm_mday -= static_cast<int>(days);
  std::time_t first = std::mktime(&start);
  google::protobuf::Timestamp from, to;
  from.set_seconds(first);
  to.set_seconds(today - 1);
  to.set_nanos(999999999);
  return {from, to};
}

struct EdgeResolveInsightListCmd {
  TimeFlag start_time;
  TimeFlag end_time;
  std::string order_by;
  std::vector<std::string> group_by;
  std::optional<int64_t> look_back_days;
  int32_t page_size = 0;
  int32_t skip = 0;
  std::string page_token;
  std::string view;
  std::vector<std::string> matcher, eid_source, origin_slug, origin_site, provider_node_id, operation, country,
      browser, ip_type, device, os, identifier_type_prefix, corvane_resolver_identifier_type_prefix;

  void Declare(Command& c) {
    c.ExtraHelp(
        "List daily or aggregated edge resolve insights: the percentage of edge operations that result in EIDs in "
        "the response.\n"
        "\n"
        "By default the command returns the last 30 days of daily resolve insights ordered by aggregation_time, with "
        "the fields total_unique_calls, resolved_unique_calls, resolved_unique_rate and compute_time.\n"
        "\n"
        "Note: the query can take time, so this command overrides the default deadline to one minute instead of 5s; "
        "--timeout still overrides it.\n"
        "\n"
        "Examples:\n"
        "  # The last 30 days of daily rates and the aggregated statistics\n"
        "  $ corvane-cli alpha edge-resolve-insight list\n"
        "\n"
        "  # The last 7 days, rows only\n"
        "  $ corvane-cli alpha edge-resolve-insight list -d 7 --view ROWS\n"
        "\n"
        "  # The last 7 days grouped by EID source\n"
        "  $ corvane-cli alpha edge-resolve-insight list -d 7 --group-by eid_source\n"
        "\n"
        "  # Aggregated statistics only (total_calls, resolved_rate)\n"
        "  $ corvane-cli alpha edge-resolve-insight list --view STATISTICS\n"
        "\n"
        "  # One origin slug and one EID source domain, rows only\n"
        "  $ corvane-cli alpha edge-resolve-insight list --origin-slug my-site --eid-source example.com --view ROWS\n");
    c.Flag("start-time", &start_time).Help("Start time.");
    c.Flag("end-time", &end_time).Help("End time.");
    c.Flag("order-by", &order_by).Help("Order by expression.");
    c.Flag("group-by", &group_by).Help("List of fields to group by.");
    c.Flag("look-back-days", &look_back_days)
        .Short('d')
        .Help("Number of days to look back from today (exclusive of today, default: 30). Cannot be used with "
              "--start-time/--end-time.");
    c.Flag("page-size", &page_size).Default("100").Help("Maximum number of results to return.");
    c.Flag("skip", &skip).Default("0").Help("Number of results to skip.");
    c.Flag("page-token", &page_token).Help("Page token.");
    c.Flag("view", &view)
        .Default("FULL")
        .Enum({"FULL", "ROWS", "STATISTICS"})
        .Help("View type to control the returned response. Possible values are: [FULL, ROWS, STATISTICS]");
    c.Flag("matcher", &matcher)
        .Help("Filter on the matchers that returned the identifiers to generate the resolver tokens.");
    c.Flag("eid-source", &eid_source).Help("Filter on the requests that returned an eid source resolver token.");
    c.Flag("origin-slug", &origin_slug).Help("Filter on the origin source slugs that the request were made for.");
    c.Flag("origin-site", &origin_site).Help("Filter on the origin sites that the request were made for.");
    c.Flag("provider-node-id", &provider_node_id).Help("Filter on the Provider node IDs that resolved the request.");
    c.Flag("operation", &operation)
        .Default("targeting,profile")
        .Enum({"targeting", "profile", "tokenize"})
        .Help("Filter on the operation that the request were made for, separated by a comma. Possible values are: "
              "[targeting, profile, tokenize]");
    c.Flag("country", &country)
        .Help("Filter on the country of the request, using ISO 3166-1 alpha-2 codes (e.g., US, CA, DE).");
    c.Flag("browser", &browser)
        .Enum({"Chrome", "Firefox", "Safari", "Edge", "Opera", "IE", "Other", "unknown"})
        .Help("Filter on the browser of the request.");
    c.Flag("ip-type", &ip_type)
        .Enum({"residential", "business", "cellular", "datacenter", "unknown"})
        .Hidden()
        .Help("Filter on the IP type of the request.");
    c.Flag("device", &device)
        .Enum({"desktop", "mobile", "tablet", "unknown"})
        .Hidden()
        .Help("Filter on the device type of the request.");
    c.Flag("os", &os)
        .Enum({"windows", "macos", "ios", "android", "linux", "freebsd", "chromeos", "blackberry", "harmony",
               "unknown"})
        .Hidden()
        .Help("Filter on the operating system of the request.");
    c.Flag("identifier-type-prefix", &identifier_type_prefix)
        .Help("Filter on the identifier type prefix on the requested ids (e.g., e, p, a, g).");
    c.Flag("corvane-resolver-identifier-type-prefix", &corvane_resolver_identifier_type_prefix)
        .Help("Filter on the identifier type prefixes that the Corvane resolver put in the response's EIDs (e.g., "
              "--corvane-resolver-identifier-type-prefix e --corvane-resolver-identifier-type-prefix a "
              "--corvane-resolver-identifier-type-prefix p --corvane-resolver-identifier-type-prefix g).");
  }

  // Run by the parser once the flags are set. A window is given by a time
  // other than the zero time; the days are checked before they meet it.
  Error Validate() {
    bool window = !start_time.IsZero() || !end_time.IsZero();
    if (!look_back_days) {
      if (!window) look_back_days = 30;
      return Error();
    }
    if (*look_back_days < 1) return lib::errors::New("--look-back-days must be at least 1");
    if (window) return lib::errors::New("--look-back-days cannot be used with --start-time/--end-time");
    return Error();
  }

  Error Run(CliContext& ctx) {
    lib::cli::Duration timeout = ctx.timeout() == kDefaultTimeout ? kRaisedTimeout : ctx.timeout();

    v1::ListEdgeResolveInsightsRequest request;
    ::corvane::reports::ReportQuery& query = *request.mutable_query();
    if (start_time.IsZero() && end_time.IsZero()) {
      auto [from, to] = LookBackWindow(*look_back_days);
      *query.mutable_start_time() = from;
      *query.mutable_end_time() = to;
    } else {
      *query.mutable_start_time() = ToTimestamp(start_time.time);
      *query.mutable_end_time() = ToTimestamp(end_time.time);
    }
    for (const std::string& g : group_by) query.add_group_by(g);
    query.set_order_by(order_by.empty() ? "aggregation_time" : order_by);
    query.set_page_size(page_size);
    query.set_skip(skip);
    query.set_page_token(page_token);
    static const WordTable<v1::ListEdgeResolveInsightsRequest::View> kViews = {
        {"ROWS", v1::ListEdgeResolveInsightsRequest::Rows},
        {"STATISTICS", v1::ListEdgeResolveInsightsRequest::Statistics}};
    const auto* v = kViews.Find(view);
    request.set_view(v ? *v : v1::ListEdgeResolveInsightsRequest::Full);

    using Field = google::protobuf::RepeatedPtrField<std::string>* (v1::ListEdgeResolveInsightsRequest::*)();
    const std::pair<const std::vector<std::string>*, Field> filters[] = {
        {&matcher, &v1::ListEdgeResolveInsightsRequest::mutable_matcher},
        {&eid_source, &v1::ListEdgeResolveInsightsRequest::mutable_eid_source},
        {&origin_slug, &v1::ListEdgeResolveInsightsRequest::mutable_origin_slug},
        {&origin_site, &v1::ListEdgeResolveInsightsRequest::mutable_origin_site},
        {&provider_node_id, &v1::ListEdgeResolveInsightsRequest::mutable_provider_node_id},
        {&operation, &v1::ListEdgeResolveInsightsRequest::mutable_operation},
        {&country, &v1::ListEdgeResolveInsightsRequest::mutable_country},
        {&browser, &v1::ListEdgeResolveInsightsRequest::mutable_browser},
        {&ip_type, &v1::ListEdgeResolveInsightsRequest::mutable_ip_type},
        {&device, &v1::ListEdgeResolveInsightsRequest::mutable_device},
        {&os, &v1::ListEdgeResolveInsightsRequest::mutable_os},
        {&identifier_type_prefix, &v1::ListEdgeResolveInsightsRequest::mutable_identifier_type_prefix},
        {&corvane_resolver_identifier_type_prefix,
         &v1::ListEdgeResolveInsightsRequest::mutable_corvane_resolver_identifier_type_prefix},
    };
    for (const auto& [values, field] : filters) {
      for (const std::string& value : *values) (request.*field)()->Add(std::string(value));
    }

    auto [call_ctx, cancel] = lib::context::WithTimeout(ctx.ContextWithoutTimeout(), timeout);
    auto reply = ctx.CallIn(call_ctx, rpc::v1::ListEdgeResolveInsights, request);
    cancel();
    if (!reply) return reply.error();
    return PrintMessage(ctx, *reply);
  }
};

}  // namespace

void DeclareAlphaEdgeResolveInsight(Command& alpha) {
  Command& group = alpha.Group("edge-resolve-insight", "Edge resolve insight commands.");
  group.Leaf<EdgeResolveInsightListCmd, CliContext>("list", "List edge resolve insights.");
}

}  // namespace corvane::cli::commands
