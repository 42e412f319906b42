// `alpha aws-role create`: asks the node for a CloudFormation template that
// makes an assumable AWS role for the given resources and use cases.
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/aws_role/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

// The use cases by their command-line names, matched exactly.
const WordTable<v1::AwsRole::UseCase>& UseCases() {
  static const WordTable<v1::AwsRole::UseCase> table = {
      {"source", v1::AwsRole::Source},
      {"destination", v1::AwsRole::Destination},
      {"cleanroom", v1::AwsRole::Cleanroom},
  };
  return table;
}

// Prints the template as plain text, not JSON.
struct AwsRoleCreateCmd {
  std::string name;
  std::vector<std::string> arns;
  std::vector<std::string> use_cases;
  void Declare(Command& c) {
    c.Flag("name", &name).Help("Name of the role.");
    c.Flag("accessible-resource-arn", &arns)
        .Required()
        .Help("ARN of the resource that the role will have access to.");
    c.Flag("use-case", &use_cases)
        .Required()
        .Help("Use case of the role. Acceptable values are: ['cleanroom', 'source', 'destination']");
  }
  Error Run(CliContext& ctx) {
    v1::CreateAwsRoleRequest req;
    v1::AwsRole* role = req.mutable_aws_role();
    role->set_name(name);
    for (const std::string& arn : arns) role->add_accessible_resources()->set_arn(arn);
    for (const std::string& word : use_cases) {
      const v1::AwsRole::UseCase* use_case = UseCases().Find(word);
      if (use_case == nullptr) return lib::errors::New("unsupported use case: {}", word);
      role->add_use_cases(*use_case);
    }
    auto created = ctx.Call(rpc::v1::CreateAwsRole, req);
    if (!created) return created.error();
    return ctx.Print(created->cloud_formation_template() + "\n");
  }
};

}  // namespace

void DeclareAlphaAwsRole(Command& alpha) {
  Command& group = alpha.Group("aws-role", "AWS Role commands.");
  group.Leaf<AwsRoleCreateCmd, CliContext>("create",
                                           "Generate a cloud formation template to create an assumable AWS role.");
}

}  // namespace corvane::cli::commands
