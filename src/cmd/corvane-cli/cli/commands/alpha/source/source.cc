// `alpha source`: get, list and the insights of one source, the calls that
// the create and update leaves share, and the group's tree.
#include "cmd/corvane-cli/cli/commands/alpha/source/source.h"

#include <optional>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/source/group.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"

namespace corvane::cli::commands {
namespace alpha_source {
namespace {

namespace rpc = client::admin::rpc;
using lib::errors::Error;

struct SourceGetCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Fully qualified name to specify a source to get. ex: nodes/exampleCo/sources/my-source");
  }
  Error Run(CliContext& ctx) {
    v1::GetSourceRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetSource, req);
  }
};

struct SourceListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  bool show_deleted = false;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size).Help("The maximum number of sources to be listed.");
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order sources by a field according to AIP-132/ordering. Supported fields: name, display_name, "
              "create_time, update_time. ex: display_name, update_time desc");
    c.Flag("filter", &filter);
    c.Flag("show-deleted", &show_deleted);
  }
  Error Run(CliContext& ctx) {
    v1::ListSourcesRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::ListSources, req);
  }
};

void SetTime(const TimeArg& t, google::protobuf::Timestamp* ts) {
  ts->set_seconds(t.time.unix_seconds);
  ts->set_nanos(t.time.nanos);
}

// The latest insights take no query; the daily and hourly ones take every
// query flag, the zero time for a time not given.
struct SourceListInsightsCmd {
  std::string parent;
  TimeArg start_time, end_time;
  std::string order_by;
  std::vector<std::string> group_by;
  std::string filter;
  std::vector<std::string> aggregates;
  int32_t page_size = 100;
  int32_t skip = 0;
  std::string page_token;
  std::string view = "LATEST";
  int32_t timezone_offset = 0;
  void Declare(Command& c) {
    c.Arg("parent", &parent)
        .Help("Fully qualified name to specify a source to get insights for. ex: nodes/exampleCo/sources/my-source");
    c.Flag("start-time", &start_time).Help("Start time.");
    c.Flag("end-time", &end_time).Help("End time.");
    c.Flag("order-by", &order_by).Help("Order by expression.");
    c.Flag("group-by", &group_by).Help("List of fields to group by.");
    c.Flag("filter", &filter).Help("Filter expression.");
    c.Flag("aggregates", &aggregates).Help("List of aggregates.");
    c.Flag("page-size", &page_size).Default("100").Help("Maximum number of results to return.");
    c.Flag("skip", &skip).Default("0").Help("Number of results to skip.");
    c.Flag("page-token", &page_token).Help("Page token.");
    c.Flag("view", &view)
        .Default("LATEST")
        .Enum({"DAILY", "LATEST", "HOURLY"})
        .Help("View type to control the returned response. Possible values are: [DAILY,LATEST,HOURLY]");
    c.Flag("timezone-offset", &timezone_offset)
        .Default("0")
        .Help("Timezone offset from UTC (in minutes) to control the returned response when view is HOURLY.");
  }
  Error Run(CliContext& ctx) {
    v1::ListSourceInsightsRequest req;
    req.set_parent(parent);
    if (view == "LATEST") {
      req.set_view(v1::ListSourceInsightsRequest::LATEST);
    } else if (view == "DAILY" || view == "HOURLY") {
      req.set_view(view == "DAILY" ? v1::ListSourceInsightsRequest::DAILY : v1::ListSourceInsightsRequest::HOURLY);
      if (view == "HOURLY") req.set_timezone_offset(timezone_offset);
      ::corvane::reports::ReportQuery* query = req.mutable_query();
      SetTime(start_time, query->mutable_start_time());
      SetTime(end_time, query->mutable_end_time());
      for (const std::string& g : group_by) query->add_group_by(g);
      for (const std::string& a : aggregates) query->add_aggregates(a);
      query->set_filter(filter);
      query->set_order_by(order_by);
      query->set_page_size(page_size);
      query->set_skip(skip);
      query->set_page_token(page_token);
    } else {
      return Error();
    }
    return CallAndPrint(ctx, rpc::v1::ListSourceInsights, req);
  }
};

struct SourceListTraitInsightsCmd {
  std::string parent;
  std::string filter;
  std::string order_by;
  void Declare(Command& c) {
    c.Arg("parent", &parent)
        .Help("Fully qualified name to specify a source to get latest trait insights for. ex: "
              "nodes/exampleCo/sources/my-source");
    c.Flag("filter", &filter)
        .Help("Filter trait insights (e.g. trait_key=age_group). Supported fields are: trait_key, trait_value");
    c.Flag("order-by", &order_by)
        .Help("Order trait insights by a field (e.g. trait_key_count desc). Supported fields are: trait_key, "
              "trait_key_count, trait_value, trait_value_count");
  }
  Error Run(CliContext& ctx) {
    v1::ListSourceTraitInsightsRequest req;
    req.set_parent(parent);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListSourceTraitInsights, req);
  }
};

}  // namespace

errors::Result<v1::Source> Create(CliContext& ctx, const v1::CreateSourceRequest& request) {
  return ctx.Call(rpc::v1::CreateSource, request);
}

errors::Result<v1::ListSourcesResponse> List(CliContext& ctx, const v1::ListSourcesRequest& request) {
  return ctx.Call(rpc::v1::ListSources, request);
}

errors::Result<v1::Source> Update(CliContext& ctx, const v1::UpdateSourceRequest& request) {
  return ctx.Call(rpc::v1::UpdateSource, request);
}

std::string FilterString(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

}  // namespace alpha_source

void DeclareAlphaSource(lib::cli::Command& alpha) {
  using namespace alpha_source;  // NOLINT(build/namespaces): the group's own records
  Command& group = alpha.Group("source", "Source commands.");
  group.Leaf<SourceGetCmd, CliContext>("get", "Get a specified source.");
  group.Leaf<SourceListCmd, CliContext>("list", "List all sources.");
  group.Leaf<SourceListInsightsCmd, CliContext>("list-insights", "List insights for a specified source.");
  group.Leaf<SourceListTraitInsightsCmd, CliContext>("list-trait-insights",
                                                     "List trait insights for a specified source.");
  DeclareCreate(group.Group("create", "Create a new source."));
  DeclareUpdate(group.Group("update", "Update a specified source."));
  DeclareBatchUpdate(group);
  DeclareAbortIngestions(group);
}

}  // namespace corvane::cli::commands
