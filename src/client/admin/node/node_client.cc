#include "client/admin/node/node_client.h"

#include <chrono>

#include <grpc/grpc.h>
#include <grpc/grpc_security.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>
#include <grpcpp/version_info.h>

#include "admin/v0/node_manager.client.h"
#include "admin/v1/node_manager_service.client.h"
#include "client/admin/node/interceptors.h"
#include "lib/httpx/trust_store.h"

// gRPC's SSL channel credentials, the object grpc_ssl_credentials_create_ex
// makes. The public API of this gRPC version has no way to set their minimum
// TLS version; the library exports the credentials' own setter, declared here
// alone. The library makes, owns and frees every such object.
class grpc_ssl_credentials {
 public:
  void set_min_tls_version(grpc_tls_version min_tls_version);
};

// The setter is this version's: a newer gRPC offers the setting publicly.
static_assert(GRPC_CPP_VERSION_MAJOR == 1 && GRPC_CPP_VERSION_MINOR == 51,
              "check how this gRPC version sets the minimum TLS version of channel credentials");

namespace corvane::client::admin {
namespace {

using lib::errors::Error;

constexpr char kClosing[] = "grpc: the client connection is closing";

// What a call on a closed connection fails with.
Error Closing() { return lib::errors::FromStatus(grpc::Status(grpc::StatusCode::CANCELLED, kClosing)); }

// TLS that accepts nothing older than 1.3 and trusts the program's trust store.
grpc_channel_credentials* VerifiedCredentials() {
  const std::string& roots = lib::httpx::TrustedRootsPEM();
  grpc_channel_credentials* creds =
      grpc_ssl_credentials_create_ex(roots.empty() ? nullptr : roots.c_str(), nullptr, nullptr, nullptr);
  // grpc_channel_credentials is the first and only base of grpc_ssl_credentials.
  reinterpret_cast<grpc_ssl_credentials*>(creds)->set_min_tls_version(TLS1_3);
  return creds;
}

// With --insecure: TLS with no check of the node's certificate at all.
grpc_channel_credentials* UnverifiedCredentials() {
  grpc_tls_credentials_options* options = grpc_tls_credentials_options_create();
  grpc_tls_credentials_options_set_verify_server_cert(options, 0);
  grpc_tls_credentials_options_set_check_call_host(options, 0);
  grpc_tls_certificate_verifier* verifier = grpc_tls_certificate_verifier_no_op_create();
  grpc_tls_credentials_options_set_certificate_verifier(options, verifier);  // takes its own reference
  grpc_tls_certificate_verifier_release(verifier);
  return grpc_tls_credentials_create(options);  // owns the options
}

// A channel over `transport` whose every call goes through `interceptors`, in
// order; takes the reference to `transport`.
std::shared_ptr<grpc::Channel> NewChannel(const std::string& target, const grpc::ChannelArguments& args,
                                          grpc_channel_credentials* transport,
                                          ClientInterceptorFactories interceptors) {
  grpc_channel_args c_args = args.c_channel_args();
  grpc_channel* channel = grpc_channel_create(target.c_str(), transport, &c_args);
  grpc_channel_credentials_release(transport);
  return grpc::CreateChannelInternal("", channel, std::move(interceptors));
}

}  // namespace

const char kDefaultServiceConfig[] = R"({
  "methodConfig": [{
    "name": [{"service": "admin.NodeManager"}, {"service": "corvane.admin.v1alpha.NodeManager"}],
    "waitForReady": true,
    "timeout": "600.0s",
    "retryPolicy": {
      "maxAttempts": 8,
      "initialBackoff": "0.5s",
      "maxBackoff": "30s",
      "backoffMultiplier": 1.5,
      "retryableStatusCodes": ["UNAVAILABLE"]
    }
  }]
})";

std::string LastConnectionError(grpc::Channel& channel) {
  if (channel.GetState(false) != GRPC_CHANNEL_TRANSIENT_FAILURE) return "";
  static const grpc::internal::RpcMethod kProbe("/corvane.cli.ConnectionProbe/LastError",
                                                grpc::internal::RpcMethod::NORMAL_RPC);
  grpc::ClientContext call;
  call.set_wait_for_ready(false);
  call.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(1));
  grpc::Slice nothing;
  grpc::ByteBuffer request(&nothing, 1);  // an empty message
  grpc::ByteBuffer response;
  grpc::Status status = grpc::internal::BlockingUnaryCall(&channel, kProbe, &call, request, &response);
  if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return "";
  return status.error_message();
}

grpc::Status CallScope::Explain(grpc::Status status) const {
  if (status.ok()) return status;
  // Whatever else ended the call meanwhile (its deadline, during the ask),
  // its token's failure was its end.
  if (std::optional<grpc::Status> refused = lib::errors::StatusOf(Refused()); refused) return *refused;
  if (status.error_code() == grpc::StatusCode::CANCELLED && !binding_.context().Err() &&
      connection_->closed()) {
    return grpc::Status(grpc::StatusCode::CANCELLED, kClosing);
  }
  status = binding_.Explain(std::move(status));
  if (status.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED || channel_ == nullptr) return status;
  std::string why = LastConnectionError(*channel_);
  if (why.empty()) return status;
  return grpc::Status(status.error_code(), status.error_message() + "; last connection error: " + why,
                      status.error_details());
}

lib::errors::Result<std::unique_ptr<NodeClient>> NodeClient::New(const std::string& target,
                                                                 std::shared_ptr<lib::authenticators::TokenSource> token_source,
                                                                 NodeClientOptions options) {
  grpc::ChannelArguments args;
  args.SetServiceConfigJSON(kDefaultServiceConfig);
  args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMaxMetadataSize);
  for (const auto& option : options.dial_options) option(args);
  std::unique_ptr<NodeClient> client(new NodeClient());
  client->connection_ = std::make_shared<ConnectionState>();
  client->token_source_ = std::move(token_source);
  client->auth_ = std::make_shared<const GRPCAuthToken>(client->token_source_);
  // The keeping of the calls that Close ends, the bearer token of the calls
  // that PrepareCall did not prepare, then the tracing hook and the chains of
  // the unary calls and of the streams.
  ClientInterceptorFactories interceptors;
  interceptors.push_back(NewCallTracker(client->connection_));
  interceptors.push_back(NewCallCredentialsSetter(client->auth_, client->connection_));
  Append(interceptors, GRPCClientTraceOption("corvane-admin-api"));
  Append(interceptors, WithDefaultUnaryClientInterceptors());
  Append(interceptors, WithDefaultStreamClientInterceptors());
  grpc_init();  // the channel keeps the library up from here on
  auto channel = NewChannel(target, args, options.insecure ? UnverifiedCredentials() : VerifiedCredentials(),
                            std::move(interceptors));
  grpc_shutdown();
  if (!channel) return lib::errors::Fail(lib::errors::Wrap(lib::errors::New("cannot make channel"), "grpc.NewClient"));
  client->clients_ = std::make_unique<ServiceClients>(channel);
  client->channel_ = std::move(channel);
  return client;
}

NodeClient::NodeClient() = default;

NodeClient::~NodeClient() {
  if (connection_ == nullptr) return;
  (void)Close();
  // The asks' threads use the connection's state, which must not end on one of them.
  connection_->JoinAsks();
}

rpc::v0::NodeManagerClient* NodeClient::V0() const {
  std::call_once(v0_made_, [this] { v0_ = rpc::v0::NewNodeManagerClient(clients_->channel()); });
  return v0_.get();
}

rpc::v1::NodeManagerClient* NodeClient::V1() const {
  std::call_once(v1_made_, [this] { v1_ = rpc::v1::NewNodeManagerClient(clients_->channel()); });
  return v1_.get();
}

lib::errors::Result<CallScope> NodeClient::PrepareCall(const lib::context::Context& ctx,
                                                  grpc::ClientContext* call) const {
  if (connection_->closed()) return lib::errors::Fail(Closing());
  // Each attempt, the first one too, asks for its token once it has its
  // connection (after any wait for the node), with `ctx`.
  PreparedCallCredentials creds = NewPreparedCallCredentials(auth_, connection_, ctx);
  call->set_credentials(std::move(creds.credentials));
  call->set_compression_algorithm(GRPC_COMPRESS_GZIP);
  call->set_wait_for_ready(true);
  return CallScope(ContextBinding(ctx, call), channel_, connection_, std::move(creds.refusal));
}

Error NodeClient::Close() {
  if (!connection_->Close()) return lib::errors::Wrap(lib::errors::New(kClosing), "close grpc conn");
  return Error();
}

}  // namespace corvane::client::admin
