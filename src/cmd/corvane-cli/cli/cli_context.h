// The per-run context handed to every leaf command.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_

#include <memory>
#include <string>

#include <google/protobuf/message_lite.h>

#include "client/admin/method.h"
#include "cmd/corvane-cli/cli/config/context_fwd.h"
#include "cmd/corvane-cli/cli/root.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin {
class NodeClient;
namespace rpc::v0 {
class NodeManagerClient;  // NodeManagerV0
}  // namespace rpc::v0
namespace rpc::v1 {
class NodeManagerClient;  // NodeManagerV1
}  // namespace rpc::v1
}  // namespace corvane::client::admin

namespace corvane::cli {

class CliContext {
 public:
  // Builds the context of a run from the global flags and the loaded
  // configuration, which the entry point owns for the whole run.
  static lib::errors::Result<std::unique_ptr<CliContext>> New(const Cli& cli, lib::context::Context root,
                                                              config::ManagedConfig* config);
  ~CliContext();

  config::ManagedConfig& Config() { return *config_; }
  const lib::context::Context& ContextWithoutTimeout() const { return root_; }
  // A new context with the --timeout deadline, for one admin call.
  lib::context::Context Context() const;
  // The admin connection for the selected context. It is made at the first
  // call that needs it (a run that makes no call never starts gRPC), and made
  // again when that context's URL or credential records changed during the
  // run. Fails, naming the context, when its URL does not parse.
  lib::errors::Result<client::admin::NodeClient*> Client();
  // The version-0 and version-1 client objects of Client(), with its errors.
  // Commands call through method descriptors (Call, CallIn) instead; these
  // are for code that holds a client object.
  lib::errors::Result<client::admin::rpc::v0::NodeManagerClient*> NodeV0();
  lib::errors::Result<client::admin::rpc::v1::NodeManagerClient*> NodeV1();
  lib::cli::Duration timeout() const { return timeout_; }
  bool insecure() const { return insecure_; }

  // The run's logger, carried by the root context.
  lib::context::Logger& Log() const { return *lib::context::LoggerOf(root_); }

  // One unary call of the admin API with a fresh --timeout deadline: `method`
  // is a descriptor of rpc::v0 or rpc::v1 (admin/v0/node_manager.rpc.h,
  // admin/v1/node_manager_service.rpc.h).
  template <typename Request, typename Response>
  lib::errors::Result<Response> Call(const client::admin::UnaryMethod<Request, Response>& method,
                                     const Request& request) {
    return CallIn(Context(), method, request);
  }

  // The same call under the caller's context: a wait's own deadline, or none
  // (ContextWithoutTimeout) where a call must not be cut short.
  template <typename Request, typename Response>
  lib::errors::Result<Response> CallIn(const lib::context::Context& call_ctx,
                                       const client::admin::UnaryMethod<Request, Response>& method,
                                       const Request& request) {
    Response response;
    if (lib::errors::Error err = CallInto(call_ctx, method, request, &response)) return lib::errors::Fail(err);
    return response;
  }

  // The call of CallIn into `response`, a message of the method's reply type;
  // on failure it may be partly filled.
  lib::errors::Error CallInto(const lib::context::Context& call_ctx, const client::admin::Rpc& method,
                              const google::protobuf::MessageLite& request, google::protobuf::MessageLite* response);

  // Writes command output to standard output; a failed write is an error.
  lib::errors::Error Print(std::string_view text);

 private:
  CliContext();

  // Makes the client for the selected context's `record`.
  lib::errors::Error Connect(const config::ConfigContext& record);

  config::ManagedConfig* config_ = nullptr;
  std::unique_ptr<client::admin::NodeClient> client_;
  std::string client_url_;
  std::shared_ptr<config::ConfigSession> client_session_;
  std::shared_ptr<config::ConfigServiceCredentials> client_service_;
  lib::context::Context root_;
  lib::cli::Duration timeout_{};
  bool insecure_ = false;
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CLI_CONTEXT_H_
