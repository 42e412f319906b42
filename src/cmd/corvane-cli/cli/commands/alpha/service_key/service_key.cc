// `alpha service-key`: the keys with which scripts sign in to the node as a
// service account. A created key is printed as the node returns it, with its
// new credentials: they are shown once, here.
#include <string>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/service_key/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

constexpr char kParentHelp[] = "Fully qualified name of the parent account. ex: nodes/node1/accounts/account1";

const WordTable<v1::ServiceAccountKey::Kind>& KeyTypes() {
  static const WordTable<v1::ServiceAccountKey::Kind> table = {
      {"self-signed-jwt", v1::ServiceAccountKey::SELF_SIGNED_JWT},
      {"static-token", v1::ServiceAccountKey::STATIC_TOKEN},
  };
  return table;
}

struct ServiceKeyGetCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "Fully qualified name of the service account key. ex: nodes/node1/accounts/account1/keys/key1");
  }
  Error Run(CliContext& ctx) {
    v1::GetServiceAccountKeyRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetServiceAccountKey, req);
  }
};

struct ServiceKeyListCmd {
  std::string parent;
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  void Declare(Command& c) {
    c.Arg("parent", &parent).Help(kParentHelp);
    c.Flag("page-size", &page_size).Help("The maximum number of service account keys to be listed.");
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Order service account keys by a field according to AIP-132/ordering. Supported fields: name, "
              "create_time. ex: create_time desc");
    c.Flag("filter", &filter).Help("Filter service account keys.");
  }
  Error Run(CliContext& ctx) {
    v1::ListServiceAccountKeysRequest req;
    req.set_parent(parent);
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_order_by(order_by);
    req.set_filter(filter);
    return CallAndPrint(ctx, rpc::v1::ListServiceAccountKeys, req);
  }
};

struct ServiceKeyCreateCmd {
  std::string parent;
  std::string key_id;
  std::string key_type;
  void Declare(Command& c) {
    c.Arg("parent", &parent).Help(kParentHelp);
    c.Flag("key-id", &key_id)
        .Help("ID of the service account key, must be formatted as IdSlugPattern or UUIDPattern. ex: my-service-key "
              "or 123e4567-e89b-12d3-a456-426614174000");
    c.Flag("key-type", &key_type)
        .Required()
        .Enum(KeyTypes().Words())
        .Help("Type of the service account key. Possible values: [self-signed-jwt, static-token]");
  }
  Error Run(CliContext& ctx) {
    const v1::ServiceAccountKey::Kind* kind = KeyTypes().Find(key_type);
    if (kind == nullptr) return lib::errors::New("unsupported key type: {}", key_type);
    v1::CreateServiceAccountKeyRequest req;
    req.set_parent(parent);
    req.mutable_service_account_key()->set_kind(*kind);
    if (!key_id.empty()) req.set_service_account_key_id(key_id);
    return CallAndPrint(ctx, rpc::v1::CreateServiceAccountKey, req);
  }
};

struct ServiceKeyDeleteCmd {
  std::string name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help(
        "Fully qualified name of the service account key to delete. ex: nodes/node1/accounts/account1/keys/key1");
  }
  Error Run(CliContext& ctx) {
    v1::DeleteServiceAccountKeyRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::DeleteServiceAccountKey, req, Output::kJson, /*print_empty=*/true);
  }
};

}  // namespace

void DeclareAlphaServiceKey(Command& alpha) {
  Command& group = alpha.Group("service-key", "Service account key management commands.");
  group.Leaf<ServiceKeyGetCmd, CliContext>("get", "Get a service account key.");
  group.Leaf<ServiceKeyListCmd, CliContext>("list", "List service account keys.");
  group.Leaf<ServiceKeyCreateCmd, CliContext>("create", "Create a service account key.");
  group.Leaf<ServiceKeyDeleteCmd, CliContext>("delete", "Delete a service account key.");
}

}  // namespace corvane::cli::commands
