// `alpha audience-estimate`: how many identity clusters an audience
// expression reaches (version-1 API). Creating one is long work on the node:
// the command prints the operation's name, or with --wait follows the
// estimate that the operation's metadata names until it ends.
#include <chrono>
#include <optional>
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/fabric/expr.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/audience_estimate/group.h"
#include "lib/clock/clock.h"
#include "lib/unicode/unicode.h"
#include "lib/wait/wait.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace errors = lib::errors;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Estimate = v1::AudienceEstimate;

constexpr std::chrono::seconds kPollInterval(5);

struct EstimateGetCmd {
  std::string name;
  std::string operation_name;  // exactly one of the two is not empty
  void Declare(Command& c) {
    c.Arg("name", &name).Optional().Help("Fully qualified name. ex: nodes/exampleCo/audienceEstimates/<id>");
    c.Flag("operation-name", &operation_name)
        .Help("Fully qualified name of a CreateAudienceEstimate operation. ex: operations/<id>. Mutually exclusive "
              "with the positional name.");
    constexpr char kOneOf[] = "exactly one of <name> or --operation-name must be set";
    c.Exclusive({"name", "operation-name"}, kOneOf, lib::cli::Given::kNonEmpty);
    c.RequireOne({"name", "operation-name"}, kOneOf, lib::cli::Given::kNonEmpty);
  }
  Error Run(CliContext& ctx) {
    if (!name.empty()) {
      v1::GetAudienceEstimateRequest req;
      req.set_name(name);
      return CallAndPrint(ctx, rpc::v1::GetAudienceEstimate, req, Output::kEveryField);
    }
    v1::GetAudienceEstimateOperationRequest req;
    req.set_name(operation_name);
    return CallAndPrint(ctx, rpc::v1::GetAudienceEstimateOperation, req, Output::kEveryField);
  }
};

struct EstimateListCmd {
  int32_t page_size = 0;
  std::string page_token, order_by, filter;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("order-by", &order_by).Help("Order by a field according to AIP-132. Supported: create_time, cluster_count.");
    c.Flag("filter", &filter).Help("Filter expression. Supported fields: audience, created_by, breakdown.");
  }
  Error Run(CliContext& ctx) {
    v1::ListAudienceEstimatesRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListAudienceEstimates, req, Output::kEveryField);
  }
};

// The name of the estimate that a create operation computes.
errors::Result<std::string> EstimateNameOf(const google::longrunning::Operation& operation) {
  v1::CreateAudienceEstimateMetadata metadata;
  if (!operation.metadata().Is<v1::CreateAudienceEstimateMetadata>()) {
    return errors::Fail(errors::New("UnmarshalTo(operation.metadata): mismatched message type: got {}",
                                    lib::unicode::Quote(operation.metadata().type_url())));
  }
  if (!operation.metadata().UnpackTo(&metadata)) {
    return errors::Fail(errors::New("UnmarshalTo(operation.metadata): cannot parse invalid wire-format data"));
  }
  if (metadata.audience_estimate().name().empty()) {
    return errors::Fail(errors::New("operation metadata did not carry an audience estimate name"));
  }
  return metadata.audience_estimate().name();
}

struct EstimateCreateCmd {
  std::optional<client::fabric::ExprFlag> expression;
  std::string audience;
  std::string breakdown;
  bool validate_only = false;
  bool wait = false;
  void Declare(Command& c) {
    c.Arg("query-expression", &expression)
        .Optional()
        .Help("Audience expression to estimate. Optional if --audience is set, in which case the audience's stored "
              "expression is used; if both are provided this explicit expression wins.");
    c.Flag("audience", &audience);
    c.Flag("breakdown", &breakdown).Default("ID_TYPE").Enum({"ID_TYPE", "DESTINATION"});
    c.Flag("validate-only", &validate_only);
    c.Flag("wait", &wait).Default("false");
  }

  Error Run(CliContext& ctx) {
    v1::CreateAudienceEstimateRequest req;
    Estimate* estimate = req.mutable_audience_estimate();
    if (expression && expression->expr) *estimate->mutable_expression() = *expression->expr;
    estimate->set_audience(audience);
    Estimate::Breakdown value = Estimate::BREAKDOWN_UNSPECIFIED;
    Estimate::Breakdown_Parse(breakdown, &value);
    estimate->set_breakdown(value);
    req.set_validate_only(validate_only);

    // The create call has no deadline of its own: only an interrupt ends it.
    auto operation = ctx.CallIn(ctx.ContextWithoutTimeout(), rpc::v1::CreateAudienceEstimate, req);
    if (!operation) return operation.error();
    if (validate_only) return Error();
    if (!wait) return ctx.Print(operation->name() + "\n");

    auto name = EstimateNameOf(*operation);
    if (!name) return name.error();
    auto finished = Await(ctx, *name);
    if (!finished) return finished.error();
    if (Error err = PrintMessage(ctx, *finished, Output::kEveryField)) return err;
    if (finished->state() == Estimate::ERRORED) {
      return errors::New("audience estimate {} ended in ERRORED state", finished->name());
    }
    return Error();
  }

  // Fetches the estimate at once and then every five seconds until it has
  // ended, for as long as --timeout from now. NotFound means the estimate is
  // not visible yet.
  static errors::Result<Estimate> Await(CliContext& ctx, const std::string& name) {
    const lib::context::Context& root = ctx.ContextWithoutTimeout();
    lib::context::Context limit_ctx = ctx.Context();
    lib::clock::Duration limit = ctx.timeout();
    if (auto deadline = limit_ctx.Deadline()) limit = lib::clock::SaturatingSub(*deadline, lib::context::ClockOf(root).Now());
    // A limit already passed must not read as "no limit".
    if (limit <= lib::clock::Duration::zero()) limit = lib::clock::Duration(1);
    Estimate result;
    Error err = lib::wait::PollImmediate(
        kPollInterval, limit,
        [&]() -> errors::Result<bool> {
          v1::GetAudienceEstimateRequest get;
          get.set_name(name);
          auto estimate = ctx.Call(rpc::v1::GetAudienceEstimate, get);
          if (!estimate) {
            if (errors::GetCode(estimate.error()) == errors::Code::kNotFound) return false;
            return errors::Fail(estimate.error());
          }
          if (estimate->state() != Estimate::COMPLETED && estimate->state() != Estimate::ERRORED) return false;
          result = std::move(*estimate);
          return true;
        },
        lib::context::ClockOverride(root));
    if (err) return errors::Fail(err);
    return result;
  }
};

struct EstimateDeleteCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::DeleteAudienceEstimateRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::DeleteAudienceEstimate, req);
  }
};

}  // namespace

void DeclareAlphaAudienceEstimate(Command& alpha) {
  Command& group = alpha.Group("audience-estimate", "Audience estimate commands.");
  group.Leaf<EstimateGetCmd, CliContext>(
      "get",
      "Get an audience estimate. Pass a resource name as the positional arg, or --operation-name to resolve via a "
      "CreateAudienceEstimate operation.");
  group.Leaf<EstimateListCmd, CliContext>("list", "List audience estimates under the current node.");
  group.Leaf<EstimateCreateCmd, CliContext>(
      "create", "Create an audience estimate. Returns the operation name; use --wait to block until the estimate "
                "finishes.");
  group.Leaf<EstimateDeleteCmd, CliContext>("delete", "Delete an audience estimate.");
}

}  // namespace corvane::cli::commands
