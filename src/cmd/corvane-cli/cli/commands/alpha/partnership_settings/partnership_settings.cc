// `alpha partnership-settings`: how the node takes part in partnerships hosted
// on cloud warehouses: the AWS regions it has enabled (with their scratch
// buckets and role) and the Snowflake connector that serves each Snowflake
// region (version-1 API).
#include <string>
#include <unordered_set>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/partnership_settings/group.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using AwsRegions = google::protobuf::RepeatedPtrField<v1::PartnershipSettings::AwsRegionSettings>;

struct PartnershipSettingsGetCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v1::GetPartnershipSettings, v1::GetPartnershipSettingsRequest());
  }
};

struct ListAwsRegionsCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v1::ListAwsRegions, v1::ListAwsRegionsRequest());
  }
};

// The AWS region list after an update: the regions to enable, in order, the
// first ones paired by position with the scratch buckets (and only those get
// the role); then the regions to disable; then every region enabled now and
// named in neither list, unchanged. Regions disabled now and not named are
// dropped.
AwsRegions NewAwsRegions(const AwsRegions& current, const std::vector<std::string>& enable,
                         const std::vector<std::string>& disable, const std::vector<std::string>& buckets,
                         const std::string& role_arn) {
  AwsRegions out;
  for (const std::string& name : enable) {
    auto* region = out.Add();
    region->set_name(name);
    region->set_enabled(true);
  }
  for (size_t i = 0; i < buckets.size() && i < enable.size(); ++i) {
    out[static_cast<int>(i)].set_s3_scratch_bucket_url(buckets[i]);
    out[static_cast<int>(i)].set_role_arn(role_arn);
  }
  for (const std::string& name : disable) {
    auto* region = out.Add();
    region->set_name(name);
    region->set_enabled(false);
  }
  std::unordered_set<std::string> named(enable.begin(), enable.end());
  named.insert(disable.begin(), disable.end());
  for (const auto& region : current) {
    if (region.enabled() && named.insert(region.name()).second) *out.Add() = region;
  }
  return out;
}

// Reads the settings and writes them back whole, the Snowflake part as read.
// Settings without an AWS part get one.
struct UpdateAwsCmd {
  std::string id;
  std::vector<std::string> enable_regions, disable_regions, s3_scratch_buckets;
  std::string role_arn;
  void Declare(Command& c) {
    c.Arg("id", &id).Help(
        "Fully qualified name to specify a connector to use for aws partnership. "
        "ex:nodes/exampleCo/connectors/my-connector.");
    c.Flag("enable-regions", &enable_regions)
        .Help("List of AWS regions to enable. Any region not in the list will not be changed.");
    c.Flag("disable-regions", &disable_regions)
        .Help("List of AWS regions to disable. Any region not in the list will not be changed.");
    c.Flag("s3-scratch-buckets", &s3_scratch_buckets).Help("S3 scratch bucket urls for AWS partnership.");
    c.Flag("role-arn", &role_arn).Help("Role ARN for AWS partnership.");
  }
  Error Run(CliContext& ctx) {
    auto settings = ctx.Call(rpc::v1::GetPartnershipSettings, v1::GetPartnershipSettingsRequest());
    if (!settings) return settings.error();
    v1::PartnershipSettings::Aws* aws = settings->mutable_aws();
    AwsRegions regions =
        NewAwsRegions(aws->region_settings(), enable_regions, disable_regions, s3_scratch_buckets, role_arn);
    aws->mutable_region_settings()->Swap(&regions);
    aws->set_connector_name(id);
    v1::UpdatePartnershipSettingsRequest req;
    *req.mutable_partnership_settings() = std::move(*settings);
    return CallAndPrint(ctx, rpc::v1::UpdatePartnershipSettings, req);
  }
};

// Sends only the Snowflake part: the connector to enable first, serving its
// own region, then the current entries except the disabled connector's and
// any other one for that region.
struct UpdateSnowflakeCmd {
  std::string enable_connector_name, disable_connector_name;
  void Declare(Command& c) {
    c.Flag("enable-connector-name", &enable_connector_name)
        .Help("Fully qualified name to specify connector to enable for snowflake partnership. "
              "ex:nodes/exampleCo/connectors/my-connector.");
    c.Flag("disable-connector-name", &disable_connector_name)
        .Help("Fully qualified name to specify connector to disable for snowflake partnership. "
              "ex:nodes/exampleCo/connectors/my-connector.");
  }
  Error Run(CliContext& ctx) {
    if (!enable_connector_name.empty() && enable_connector_name == disable_connector_name) {
      return errors::New("cannot enable and disable a connector at the same time");
    }
    auto settings = ctx.Call(rpc::v1::GetPartnershipSettings, v1::GetPartnershipSettingsRequest());
    if (!settings) return settings.error();

    v1::UpdatePartnershipSettingsRequest req;
    auto* regions = req.mutable_partnership_settings()->mutable_snowflake()->mutable_region_settings();
    std::string region;
    if (!enable_connector_name.empty()) {
      v1::GetConnectorRequest get;
      get.set_name(enable_connector_name);
      auto connector = ctx.Call(rpc::v1::GetConnector, get);
      if (!connector) return connector.error();
      if (connector->kind() != v1::Connector::SNOWFLAKE) {
        return errors::New("connector {} is not a snowflake connector", enable_connector_name);
      }
      region = connector->config().snowflake().region();
      auto* entry = regions->Add();
      entry->set_name(region);
      entry->set_connector_name(enable_connector_name);
    }
    for (const auto& entry : settings->snowflake().region_settings()) {
      if (entry.connector_name() == disable_connector_name || entry.name() == region) continue;
      *regions->Add() = entry;
    }
    return CallAndPrint(ctx, rpc::v1::UpdatePartnershipSettings, req);
  }
};

}  // namespace

void DeclareAlphaPartnershipSettings(Command& alpha) {
  Command& group = alpha.Group("partnership-settings", "Partnership settings commands.");
  group.Leaf<PartnershipSettingsGetCmd, CliContext>("get", "Get partnership settings.");
  Command& update = group.Group("update", "Update partnership settings.");
  update.Leaf<UpdateAwsCmd, CliContext>("aws", "Update AWS partnership settings.");
  update.Leaf<UpdateSnowflakeCmd, CliContext>("snowflake", "Update Snowflake partnership settings.");
  group.Leaf<ListAwsRegionsCmd, CliContext>("list-aws-regions", "List AWS regions.");
}

}  // namespace corvane::cli::commands
