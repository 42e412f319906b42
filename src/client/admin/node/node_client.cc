#include "client/admin/node/node_client.h"

#include <chrono>
#include <random>

#include <grpc/grpc.h>
#include <grpc/grpc_security.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>
#include <grpcpp/version_info.h>

#include "admin/v0/node_manager.client.h"
#include "admin/v1/node_manager_service.client.h"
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

std::string RandomHex(size_t bytes) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(gen() & 0xff);
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

// A channel whose TLS accepts nothing older than 1.3 and trusts the
// program's trust store.
std::shared_ptr<grpc::Channel> NewVerifiedChannel(const std::string& target, const grpc::ChannelArguments& args) {
  grpc_init();  // the channel keeps the library up from here on
  const std::string& roots = lib::httpx::TrustedRootsPEM();
  grpc_channel_credentials* creds =
      grpc_ssl_credentials_create_ex(roots.empty() ? nullptr : roots.c_str(), nullptr, nullptr, nullptr);
  // grpc_channel_credentials is the first and only base of grpc_ssl_credentials.
  reinterpret_cast<grpc_ssl_credentials*>(creds)->set_min_tls_version(TLS1_3);
  grpc_channel_args c_args = args.c_channel_args();
  grpc_channel* channel = grpc_channel_create(target.c_str(), creds, &c_args);
  grpc_channel_credentials_release(creds);
  auto out = grpc::CreateChannelInternal("", channel, {});
  grpc_shutdown();
  return out;
}

// With --insecure: no check of the node's certificate at all.
std::shared_ptr<grpc::Channel> NewUnverifiedChannel(const std::string& target, const grpc::ChannelArguments& args) {
  grpc::experimental::TlsChannelCredentialsOptions options;
  options.set_verify_server_certs(false);
  options.set_check_call_host(false);
  options.set_certificate_verifier(std::make_shared<grpc::experimental::NoOpCertificateVerifier>());
  return grpc::CreateCustomChannel(target, grpc::experimental::TlsCredentials(options), args);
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

std::string NewTraceHeader() { return RandomHex(16) + "-" + RandomHex(8); }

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
  auto channel = options.insecure ? NewUnverifiedChannel(target, args) : NewVerifiedChannel(target, args);
  if (!channel) return lib::errors::Fail(lib::errors::Wrap(lib::errors::New("cannot make channel"), "grpc.NewClient"));
  std::unique_ptr<NodeClient> client(new NodeClient());
  client->clients_ = std::make_unique<ServiceClients>(channel);
  client->channel_ = std::move(channel);
  client->token_source_ = std::move(token_source);
  return client;
}

NodeClient::NodeClient() = default;
NodeClient::~NodeClient() = default;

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
  if (closed_ || !channel_) {
    return lib::errors::Fail(lib::errors::FromStatus(
        grpc::Status(grpc::StatusCode::CANCELLED, "grpc: the client connection is closing")));
  }
  auto token = token_source_->Token(ctx);
  if (!token) {
    Error wrapped = lib::errors::Wrap(token.error(), "t.tokenSource.Token");
    return lib::errors::Fail(lib::errors::FromStatus(grpc::Status(
        grpc::StatusCode::UNAUTHENTICATED, "transport: per-RPC creds failed due to error: " + wrapped.Message())));
  }
  call->AddMetadata("authorization", "Bearer " + *token);
  call->AddMetadata("sentry-trace", NewTraceHeader());
  call->set_compression_algorithm(GRPC_COMPRESS_GZIP);
  call->set_wait_for_ready(true);
  return CallScope(ContextBinding(ctx, call), channel_);
}

Error NodeClient::Close() {
  if (closed_) {
    return lib::errors::Wrap(lib::errors::New("grpc: the client connection is closing"), "close grpc conn");
  }
  closed_ = true;
  channel_.reset();
  return Error();
}

}  // namespace corvane::client::admin
