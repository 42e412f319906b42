// `alpha enrichment-dataset`: the datasets the node's edge may enrich ad
// requests with, and their way through request, enable and disable
// (version-1 API). The node changes the state and returns the dataset.
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/enrichment_dataset/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct EnrichmentDatasetListCmd {
  int32_t page_size = 0;
  std::string page_token;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
  }
  Error Run(CliContext& ctx) {
    v1::ListEnrichmentDatasetsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    return CallAndPrint(ctx, rpc::v1::ListEnrichmentDatasets, req);
  }
};

// One leaf per call that takes the dataset's name and returns the dataset.
template <typename Request, const auto& kMethod>
struct EnrichmentDatasetByNameCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_name(name);
    return CallAndPrint(ctx, kMethod, req);
  }
};

using EnrichmentDatasetGetCmd =
    EnrichmentDatasetByNameCmd<v1::GetEnrichmentDatasetRequest, rpc::v1::GetEnrichmentDataset>;
using EnrichmentDatasetRequestCmd =
    EnrichmentDatasetByNameCmd<v1::RequestEnrichmentDatasetRequest, rpc::v1::RequestEnrichmentDataset>;
using EnrichmentDatasetEnableCmd =
    EnrichmentDatasetByNameCmd<v1::EnableEnrichmentDatasetRequest, rpc::v1::EnableEnrichmentDataset>;
using EnrichmentDatasetDisableCmd =
    EnrichmentDatasetByNameCmd<v1::DisableEnrichmentDatasetRequest, rpc::v1::DisableEnrichmentDataset>;

}  // namespace

void DeclareAlphaEnrichmentDataset(Command& alpha) {
  Command& group = alpha.Group("enrichment-dataset", "Enrichment dataset commands.");
  group.Leaf<EnrichmentDatasetListCmd, CliContext>("list", "List all enrichment datasets.");
  group.Leaf<EnrichmentDatasetGetCmd, CliContext>("get", "Get an enrichment dataset.");
  group.Leaf<EnrichmentDatasetRequestCmd, CliContext>("request", "Request access to an enrichment dataset.");
  group.Leaf<EnrichmentDatasetEnableCmd, CliContext>("enable", "Enable an enrichment dataset.");
  group.Leaf<EnrichmentDatasetDisableCmd, CliContext>("disable", "Disable an enrichment dataset.");
}

}  // namespace corvane::cli::commands
