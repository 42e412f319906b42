// `alpha cluster-insight`: the identity graph's cluster insights, and
// estimates of how an external source table would change them (version-1
// API). An estimate is long work: the start call's operation name is printed
// and then, unless --no-wait, its status is fetched until it ends.
#include <chrono>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/cluster_insight/group.h"
#include "lib/clock/clock.h"
#include "lib/wait/wait.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace errors = lib::errors;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using GroupBy = v1::ListClusterInsightsRequest::GroupBy;

constexpr std::chrono::seconds kPollInterval(5);

constexpr char kFilterHelp[] =
    "Filter according to AIP-160. Supported fields: cluster_status, id_prefix, id_scope, source. ex: "
    "cluster_status=HEALTHY";
constexpr char kGroupBysHelp[] =
    "Comma separated list of group by options. Possible values are: [CLUSTER_STATUS, CLUSTER_SIZE, "
    "IDENTIFIER_PREFIX]. Default: CLUSTER_STATUS";

const std::vector<std::string>& GroupByNames() {
  static const std::vector<std::string> names = {"CLUSTER_STATUS", "CLUSTER_SIZE", "IDENTIFIER_PREFIX"};
  return names;
}

// The allowed names, in the order given, duplicates kept.
void SetGroupBys(const std::vector<std::string>& names, v1::ListClusterInsightsRequest& req) {
  for (const std::string& name : names) {
    GroupBy value = v1::ListClusterInsightsRequest::GROUP_BY_UNSPECIFIED;
    v1::ListClusterInsightsRequest::GroupBy_Parse(name, &value);
    req.add_group_bys(value);
  }
}

struct ClusterInsightListCmd {
  std::string filter, order_by;
  std::vector<std::string> group_bys;
  void Declare(Command& c) {
    c.Flag("filter", &filter).Help(kFilterHelp);
    c.Flag("order-by", &order_by)
        .Help("Order the result by a field according to AIP-132/ordering. Supported fields: cluster_size, "
              "cluster_count, cluster_status, id_prefix. ex: cluster_count desc");
    c.Flag("group-bys", &group_bys).Enum(GroupByNames()).Help(kGroupBysHelp);
  }
  Error Run(CliContext& ctx) {
    v1::ListClusterInsightsRequest req;
    req.set_filter(filter);
    req.set_order_by(order_by);
    SetGroupBys(group_bys, req);
    return CallAndPrint(ctx, rpc::v1::ListClusterInsights, req);
  }
};

struct ClusterInsightEstimateCmd {
  std::string external_source_table;
  int64_t max_neighbors = 0, max_cluster_size = 0, max_traits = 0, max_sources = 0;
  bool include_tertiary_sources = false;
  std::vector<int64_t> exclude_source_ids;
  std::string filter, order_by;
  std::vector<std::string> group_bys;
  bool wait = true;
  void Declare(Command& c) {
    c.Flag("external-source-table", &external_source_table)
        .Help("External source table for which to estimate the impact ingestion would have on cluster insights. "
              "Should be in the format of '<project>.<dataset>.<table>'.");
    c.Flag("max-neighbors", &max_neighbors)
        .Help("The maximum neighbors per profile during Cluster Insights evaluation (1-32). If not provided, will "
              "default to 32.");
    c.Flag("max-cluster-size", &max_cluster_size)
        .Help("The maximum cluster size during graph clustering (1-2048). If not provided, will default to 2048.");
    c.Flag("max-traits", &max_traits)
        .Help("The maximum traits per profile when building the profiles view. Caps the ARRAY_CONCAT_AGG of traits to "
              "stay under BigQuery row size limits. If not provided, will default to 4096.");
    c.Flag("max-sources", &max_sources)
        .Help("The maximum sources per profile when building the profiles view. Caps the ARRAY_CONCAT_AGG of sources "
              "to stay under BigQuery row size limits. If not provided, will default to 32000.");
    c.Flag("include-tertiary-sources", &include_tertiary_sources)
        .Help("Whether tertiary sources are included in the cluster sources. By default they don't contribute to the "
              "cluster sources.");
    c.Flag("exclude-source-ids", &exclude_source_ids)
        .Help("Comma separated list of source IDs to exclude from the resulting estimate cluster insights "
              "computation.");
    c.Flag("filter", &filter).Help(kFilterHelp);
    c.Flag("order-by", &order_by)
        .Help("Order the result by a field according to AIP-132/ordering. Supported fields: count, status, "
              "identifier_prefix. ex: identifier_prefix asc");
    c.Flag("group-bys", &group_bys).Enum(GroupByNames()).Help(kGroupBysHelp);
    c.Flag("wait", &wait).Negatable().Default("true").Help(
        "Poll the operation until it completes. Pass --no-wait to enqueue and print the operation name instead.");
  }

  Error Run(CliContext& ctx) {
    if (external_source_table.empty()) return errors::New("--external-source-table is required, got empty string");
    // The node is told how long the client will wait: --timeout from now.
    const lib::context::Context& root = ctx.ContextWithoutTimeout();
    lib::clock::Duration limit = ctx.timeout();
    if (auto deadline = ctx.Context().Deadline()) limit = lib::clock::SaturatingSub(*deadline, lib::context::ClockOf(root).Now());
    // A limit already passed must not read as "no limit".
    if (limit <= lib::clock::Duration::zero()) limit = lib::clock::Duration(1);

    v1::EstimateClusterInsightsRequest req;
    req.set_external_source_table(external_source_table);
    req.set_max_neighbors(max_neighbors);
    req.set_max_cluster_size(max_cluster_size);
    req.set_max_traits(max_traits);
    req.set_max_sources(max_sources);
    req.set_include_tertiary_sources(include_tertiary_sources);
    for (int64_t id : exclude_source_ids) req.add_exclude_source_ids(id);
    v1::ListClusterInsightsRequest* list = req.mutable_list_cluster_insights();
    list->set_filter(filter);
    list->set_order_by(order_by);
    SetGroupBys(group_bys, *list);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    req.mutable_timeout()->set_seconds(nanos / 1000000000);
    req.mutable_timeout()->set_nanos(static_cast<int32_t>(nanos % 1000000000));

    auto operation = ctx.Call(rpc::v1::EstimateClusterInsightsAsync, req);
    if (!operation) return operation.error();
    if (Error err = ctx.Print(operation->name() + "\n")) return err;
    if (!wait) return Error();

    return lib::wait::PollImmediate(
        kPollInterval, limit,
        [&]() -> errors::Result<bool> {
          v1::GetEstimateClusterInsightsRequest get;
          get.set_name(operation->name());
          auto status = ctx.Call(rpc::v1::GetEstimateClusterInsights, get);
          if (!status) {
            if (errors::GetCode(status.error()) == errors::Code::kNotFound) return false;
            return errors::Fail(status.error());
          }
          switch (status->state()) {
            case v1::ESTIMATE_OPERATION_STATE_UNSPECIFIED:
            case v1::ESTIMATE_OPERATION_STATE_PENDING:
              return false;
            case v1::ESTIMATE_OPERATION_STATE_COMPLETED:
              if (Error err = PrintMessage(ctx, *status, Output::kEveryField)) return errors::Fail(err);
              return true;
            case v1::ESTIMATE_OPERATION_STATE_ERRORED:
              return errors::Fail(errors::New("estimate cluster insights operation failed"));
            default:
              return errors::Fail(
                  errors::New("unexpected estimate operation state {}", static_cast<int>(status->state())));
          }
        },
        lib::context::ClockOverride(root));
  }
};

struct ClusterInsightGetEstimateCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name)
        .Help("Fully qualified name to specify an asynchronous operation for estimating cluster insights. ex: "
              "operations/exampleCo/longrunningOperations/estimate-cluster-insights-async");
  }
  Error Run(CliContext& ctx) {
    if (name.empty()) return errors::New("name is required, got empty string");
    v1::GetEstimateClusterInsightsRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetEstimateClusterInsights, req, Output::kEveryField);
  }
};

}  // namespace

void DeclareAlphaClusterInsight(Command& alpha) {
  Command& group = alpha.Group("cluster-insight", "Cluster insight commands.");
  group.Leaf<ClusterInsightListCmd, CliContext>("list", "List cluster insights.");
  group.Leaf<ClusterInsightEstimateCmd, CliContext>(
      "estimate", "Estimate resulting cluster insights from the ingestion of an external source table.");
  group.Leaf<ClusterInsightGetEstimateCmd, CliContext>(
      "get-estimate", "Get the result of an EstimateClusterInsights asynchronous operation by name.");
}

}  // namespace corvane::cli::commands
