// The cost of one call through the admin connection (NodeClient) as the
// program makes it: a unary GetAccount through its method descriptor,
// prepared by PrepareCall (the deadline, gzip, and the token asked with the
// call's context as its attempt starts on the ready connection), over the
// connection's one TLS 1.3 channel to a node served in process on loopback,
// which answers at once. The channel adds the bearer token, its interceptors
// and the service configuration, as for every call.
//
//   build/bench/connection/connection_benchmark [--benchmark_repetitions=10]
//
// Time per iteration is wall time of one call, client and node together.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/node_manager.server.h"
#include "client/admin/call.h"
#include "client/admin/node/node_client.h"
#include "client/admin/server.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "tests/fakenode/cert.h"

namespace {

namespace admin = corvane::client::admin;
namespace context = corvane::lib::context;
namespace errors = corvane::lib::errors;

class Node final : public admin::rpc::v0::UnimplementedNodeManagerServer {
 public:
  grpc::Status GetAccount(grpc::ServerContext*, const ::admin::GetAccountRequest* request,
                          ::admin::Account* response) override {
    response->set_id(request->id());
    return grpc::Status::OK;
  }
};

// The node on 127.0.0.1 over TLS, and the connection to it.
struct Served {
  Node node;
  std::unique_ptr<grpc::Service> service;
  std::unique_ptr<grpc::Server> server;
  std::unique_ptr<admin::NodeClient> client;
};

void Fail(const std::string& what) {
  fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<Served> Serve() {
  auto out = std::make_unique<Served>();
  auto service = admin::NewService(admin::rpc::v0::NodeManager_ServiceDescription, &out->node);
  if (!service) Fail(service.error().Message());
  out->service = std::move(*service);
  auto cert = corvane::tests::fakenode::MakeLoopbackCertificate();
  if (!cert) Fail(cert.error().Message());
  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &port);
  builder.RegisterService(out->service.get());
  out->server = builder.BuildAndStart();
  if (out->server == nullptr) Fail("cannot serve");
  auto tokens = std::make_shared<corvane::lib::authenticators::TokenSourceFn>(
      [](const context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); });
  admin::NodeClientOptions options;
  options.insecure = true;  // the certificate is a throwaway
  auto client = admin::NodeClient::New("127.0.0.1:" + std::to_string(port), tokens, options);
  if (!client) Fail(client.error().Message());
  out->client = std::move(*client);
  return out;
}

void BM_PreparedUnaryCall(benchmark::State& state) {
  auto served = Serve();
  admin::NodeClient& node = *served->client;
  auto [ctx, cancel] = context::WithTimeout(context::Background(), std::chrono::hours(1));
  auto prepare = [&](grpc::ClientContext* call) { return node.PrepareCall(ctx, call); };
  ::admin::GetAccountRequest request;
  request.set_id(7);
  // The first call opens the connection.
  if (auto first = admin::Call(node.clients(), admin::rpc::v0::GetAccount, request, prepare); !first) {
    Fail(first.error().Message());
  }
  for (auto _ : state) {
    auto account = admin::Call(node.clients(), admin::rpc::v0::GetAccount, request, prepare);
    if (!account) {
      state.SkipWithError(account.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(account->id());
  }
  cancel();
}
BENCHMARK(BM_PreparedUnaryCall)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
