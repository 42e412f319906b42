#include "client/admin/node/node_client.h"

#include <random>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>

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

std::shared_ptr<grpc::ChannelCredentials> TransportCredentials(bool insecure) {
  if (!insecure) return grpc::SslCredentials(grpc::SslCredentialsOptions());
  grpc::experimental::TlsChannelCredentialsOptions options;
  options.set_verify_server_certs(false);
  options.set_check_call_host(false);
  options.set_certificate_verifier(std::make_shared<grpc::experimental::NoOpCertificateVerifier>());
  return grpc::experimental::TlsCredentials(options);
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

lib::errors::Result<std::unique_ptr<NodeClient>> NodeClient::New(const std::string& target,
                                                                 std::shared_ptr<lib::authenticators::TokenSource> token_source,
                                                                 NodeClientOptions options) {
  grpc::ChannelArguments args;
  args.SetServiceConfigJSON(kDefaultServiceConfig);
  args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  for (const auto& option : options.dial_options) option(args);
  auto channel = grpc::CreateCustomChannel(target, TransportCredentials(options.insecure), args);
  if (!channel) return lib::errors::Fail(lib::errors::Wrap(lib::errors::New("cannot make channel"), "grpc.NewClient"));
  std::unique_ptr<NodeClient> client(new NodeClient());
  client->channel_ = std::move(channel);
  client->token_source_ = std::move(token_source);
  return client;
}

lib::errors::Result<ContextBinding> NodeClient::PrepareCall(const lib::context::Context& ctx,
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
  return BindContext(ctx, call);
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
