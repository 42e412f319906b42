// Both admin services served from an in-process gRPC server through their
// generated descriptions, called through the client objects: unary calls
// reach the implementation and its reply comes back, an interceptor sees the
// call information, operations left to the base answer UNIMPLEMENTED, a
// request that does not decode is refused before the interceptor, the
// version-0 profile stream answers each batch with its statistics and the
// version-1 client stream ends with SendAndClose; the admin connection's
// client objects call the same way.
#include "client/admin/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.server.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/call_v0.h"
#include "client/admin/call_v1.h"
#include "client/admin/node/node_client.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "tests/fakenode/cert.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace pb = google::protobuf;
namespace v1alpha = ::corvane::admin::v1alpha;
using pb::util::MessageDifferencer;

// The version-0 node: GetAccount answers the asked account; the profile
// stream answers every batch of profiles with its count and opens with a
// header, closes with a trailer.
class NodeV0 final : public rpc::v0::UnimplementedNodeManagerServer {
 public:
  grpc::Status GetAccount(grpc::ServerContext* context, const ::admin::GetAccountRequest* request,
                          ::admin::Account* response) override {
    std::lock_guard lock(mu_);
    requests_.push_back(*request);
    auto token = context->client_metadata().find("authorization");
    if (token != context->client_metadata().end()) token_ = std::string(token->second.data(), token->second.size());
    response->set_id(request->id());
    response->set_name("Ada");
    return grpc::Status::OK;
  }

  grpc::Status PushSourceStream(rpc::v0::NodeManager_PushSourceStreamServer* stream) override {
    if (errors::Error err = stream->SetHeader({{"x-node", "n0"}})) return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    stream->SetTrailer({{"x-batches", "counted"}});
    for (;;) {
      errors::Result<::admin::StreamingPushSourceRequest> request = stream->Recv();
      if (!request) {
        if (errors::Is(request.error(), errors::ErrEOF())) return grpc::Status::OK;
        return grpc::Status(grpc::StatusCode::INTERNAL, request.error().Message());
      }
      if (!request->has_profiles()) continue;  // the opening source id
      ::admin::StreamingPushSourceResponse stats;
      stats.mutable_stats()->set_accepted(request->profiles().profiles_size());
      if (errors::Error err = stream->Send(stats)) return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    }
  }

  std::vector<::admin::GetAccountRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::string token() const {
    std::lock_guard lock(mu_);
    return token_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<::admin::GetAccountRequest> requests_;
  std::string token_;
};

// The version-1 node: GetSource answers a source of the asked name; the
// value-configuration stream counts what it receives, then answers once.
class NodeV1 final : public rpc::v1::UnimplementedNodeManagerServer {
 public:
  grpc::Status GetSource(grpc::ServerContext*, const v1alpha::GetSourceRequest* request,
                         v1alpha::Source* response) override {
    response->set_name(request->name());
    response->set_display_name("Web");
    return grpc::Status::OK;
  }

  grpc::Status ReplaceEventPropertyValueConfigsStream(
      rpc::v1::NodeManager_ReplaceEventPropertyValueConfigsStreamServer* stream) override {
    for (;;) {
      errors::Result<v1alpha::ReplaceEventPropertyValueConfigsStreamRequest> request = stream->Recv();
      if (!request) break;
      std::lock_guard lock(mu_);
      batches_.push_back(request->configs_size());
    }
    if (errors::Error err = stream->SendAndClose(pb::Empty())) {
      return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    }
    return grpc::Status::OK;
  }

  std::vector<int> batches() const {
    std::lock_guard lock(mu_);
    return batches_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<int> batches_;
};

// One server on 127.0.0.1 serving both descriptions; TLS with a throwaway
// certificate when `tls`.
class Served {
 public:
  static std::unique_ptr<Served> Start(ServiceImplementation* v0, ServiceImplementation* v1,
                                       UnaryServerInterceptor interceptor = nullptr, bool tls = false) {
    auto served = std::unique_ptr<Served>(new Served());
    auto v0_service = NewService(rpc::v0::NodeManager_ServiceDescription, v0, interceptor);
    auto v1_service = NewService(rpc::v1::NodeManager_ServiceDesc, v1, interceptor);
    EXPECT_TRUE(v0_service.has_value() && v1_service.has_value());
    if (!v0_service || !v1_service) return nullptr;
    served->services_.push_back(std::move(*v0_service));
    served->services_.push_back(std::move(*v1_service));
    std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
    if (tls) {
      auto cert = tests::fakenode::MakeLoopbackCertificate();
      EXPECT_TRUE(cert.has_value());
      if (!cert) return nullptr;
      grpc::SslServerCredentialsOptions options;
      options.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
      credentials = grpc::SslServerCredentials(options);
    }
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", credentials, &served->port_);
    for (const auto& service : served->services_) builder.RegisterService(service.get());
    served->server_ = builder.BuildAndStart();
    EXPECT_NE(served->server_, nullptr);
    if (served->server_ == nullptr) return nullptr;
    return served;
  }

  ~Served() {
    if (server_) server_->Shutdown();
  }

  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::shared_ptr<grpc::Channel> Channel() const {
    return grpc::CreateChannel(target(), grpc::InsecureChannelCredentials());
  }

 private:
  Served() = default;

  std::vector<std::unique_ptr<grpc::Service>> services_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

class ServeTest : public ::testing::Test {
 protected:
  NodeV0 v0_node_;
  NodeV1 v1_node_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(ServeTest, UnaryCallsThroughTheClientObjectsReachTheImplementationAndItsReplyComesBack) {
  auto served = Served::Start(&v0_node_, &v1_node_);
  ASSERT_NE(served, nullptr);
  auto channel = served->Channel();
  auto v0 = NewNodeManagerClient(channel);
  auto v1 = NewNodeManagerV1Client(channel);

  ::admin::GetAccountRequest get_account;
  get_account.set_id(7);
  errors::Result<::admin::Account> account = Call(ctx_, *v0, &NodeManagerV0::GetAccount, get_account);
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 7);
  EXPECT_EQ(account->name(), "Ada");
  ASSERT_EQ(v0_node_.requests().size(), 1u);
  EXPECT_TRUE(MessageDifferencer::Equals(v0_node_.requests()[0], get_account));

  v1alpha::GetSourceRequest get_source;
  get_source.set_name("nodes/n1/sources/s1");
  errors::Result<v1alpha::Source> source = Call(ctx_, *v1, &NodeManagerV1::GetSource, get_source);
  ASSERT_TRUE(source.has_value()) << source.error().Message();
  EXPECT_EQ(source->name(), "nodes/n1/sources/s1");
  EXPECT_EQ(source->display_name(), "Web");
}

TEST_F(ServeTest, OperationsTheImplementationLeavesToTheBaseAnswerUnimplemented) {
  auto served = Served::Start(&v0_node_, &v1_node_);
  ASSERT_NE(served, nullptr);
  auto channel = served->Channel();
  auto v0 = NewNodeManagerClient(channel);
  auto v1 = NewNodeManagerV1Client(channel);

  errors::Result<::admin::Account> account =
      Call(ctx_, *v0, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
  ASSERT_FALSE(account.has_value());
  EXPECT_EQ(errors::StatusOf(account.error())->error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(errors::StatusOf(account.error())->error_message(), "method GetCurrentAccount not implemented");

  errors::Result<pb::Empty> deleted =
      Call(ctx_, *v1, &NodeManagerV1::DeleteConnector, v1alpha::DeleteConnectorRequest());
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(errors::StatusOf(deleted.error())->error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(errors::StatusOf(deleted.error())->error_message(), "method DeleteConnector not implemented");
}

TEST_F(ServeTest, TheInterceptorSeesTheCallInformationAndItsResultIsTheReply) {
  struct Seen {
    std::string full_method;
    ServiceImplementation* server;
    std::string request_type;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  UnaryServerInterceptor interceptor = [&](grpc::ServerContext* context, const pb::MessageLite& request,
                                           const UnaryServerInfo& info, const UnaryHandler& next) {
    {
      std::lock_guard lock(mu);
      seen.push_back({std::string(info.full_method), info.server, request.GetTypeName()});
    }
    if (info.full_method == "/corvane.admin.v1alpha.NodeManager/GetSource") {
      return UnaryResult{nullptr, grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no sources today")};
    }
    return next(context, request);
  };
  auto served = Served::Start(&v0_node_, &v1_node_, interceptor);
  ASSERT_NE(served, nullptr);
  auto channel = served->Channel();
  auto v0 = NewNodeManagerClient(channel);
  auto v1 = NewNodeManagerV1Client(channel);

  ::admin::GetAccountRequest get_account;
  get_account.set_id(3);
  errors::Result<::admin::Account> account = Call(ctx_, *v0, &NodeManagerV0::GetAccount, get_account);
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 3);

  // An interceptor that answers itself keeps the call from the server.
  errors::Result<v1alpha::Source> source = Call(ctx_, *v1, &NodeManagerV1::GetSource, v1alpha::GetSourceRequest());
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(errors::StatusOf(source.error())->error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(errors::StatusOf(source.error())->error_message(), "no sources today");

  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].full_method, "/admin.NodeManager/GetAccount");
  EXPECT_EQ(seen[0].server, &v0_node_);
  EXPECT_EQ(seen[0].request_type, "admin.GetAccountRequest");
  EXPECT_EQ(seen[1].full_method, "/corvane.admin.v1alpha.NodeManager/GetSource");
  EXPECT_EQ(seen[1].server, &v1_node_);
  EXPECT_EQ(seen[1].request_type, "corvane.admin.v1alpha.GetSourceRequest");
  EXPECT_EQ(v0_node_.requests().size(), 1u);
}

TEST_F(ServeTest, ARequestThatDoesNotDecodeReachesNeitherTheInterceptorNorTheServer) {
  int intercepted = 0;
  UnaryServerInterceptor interceptor = [&](grpc::ServerContext* context, const pb::MessageLite& request,
                                           const UnaryServerInfo&, const UnaryHandler& next) {
    ++intercepted;
    return next(context, request);
  };
  auto served = Served::Start(&v0_node_, &v1_node_, interceptor);
  ASSERT_NE(served, nullptr);
  grpc::GenericStub generic(served->Channel());
  // Field 1 as a length-delimited value of 5 bytes, of which 2 arrive.
  const std::string truncated("\x0a\x05" "ab", 4);
  grpc::Slice slice(truncated);
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer response;
  grpc::ClientContext call;
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  grpc::Status status;
  generic.UnaryCall(&call, "/admin.NodeManager/GetAccount", grpc::StubOptions(), &request, &response,
                    [&](grpc::Status s) {
                      std::lock_guard lock(mu);
                      status = std::move(s);
                      done = true;
                      done_cv.notify_all();
                    });
  std::unique_lock lock(mu);
  done_cv.wait(lock, [&] { return done; });
  EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL) << status.error_message();
  EXPECT_EQ(intercepted, 0);
  EXPECT_TRUE(v0_node_.requests().empty());
}

::admin::StreamingPushSourceRequest Batch(int profiles) {
  ::admin::StreamingPushSourceRequest request;
  auto* batch = request.mutable_profiles();
  for (int i = 0; i < profiles; ++i) batch->add_profiles()->set_id("p" + std::to_string(i));
  return request;
}

TEST_F(ServeTest, Version0PushSourceStreamAnswersEachBatchWithItsStatistics) {
  auto served = Served::Start(&v0_node_, &v1_node_);
  ASSERT_NE(served, nullptr);
  auto v0 = NewNodeManagerClient(served->Channel());
  auto opened = OpenStream(ctx_, *v0, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  PushSourceStream& stream = **opened;

  ::admin::StreamingPushSourceRequest open;
  open.mutable_sourceid()->set_id(42);
  ASSERT_FALSE(stream.Send(open));
  std::vector<int> accepted;
  for (int profiles : {3, 1, 5}) {
    ASSERT_FALSE(stream.Send(Batch(profiles)));
    errors::Result<::admin::StreamingPushSourceResponse> stats = stream.Recv();
    ASSERT_TRUE(stats.has_value()) << stats.error().Message();
    ASSERT_TRUE(stats->has_stats());
    accepted.push_back(stats->stats().accepted());
  }
  EXPECT_EQ(accepted, (std::vector<int>{3, 1, 5}));
  ASSERT_FALSE(stream.CloseSend());
  errors::Result<::admin::StreamingPushSourceResponse> end = stream.Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF()));
  EXPECT_FALSE(stream.Finish()) << "the server ended the stream with OK";

  // The header and trailer that the server set on its end of the stream.
  auto header = stream.Header().find("x-node");
  ASSERT_NE(header, stream.Header().end());
  EXPECT_EQ(std::string(header->second.data(), header->second.size()), "n0");
  auto trailer = stream.Trailer().find("x-batches");
  ASSERT_NE(trailer, stream.Trailer().end());
  EXPECT_EQ(std::string(trailer->second.data(), trailer->second.size()), "counted");
}

TEST_F(ServeTest, Version1ClientStreamEndsWithSendAndClose) {
  auto served = Served::Start(&v0_node_, &v1_node_);
  ASSERT_NE(served, nullptr);
  auto v1 = NewNodeManagerV1Client(served->Channel());

  struct Case {
    const char* label;
    std::vector<int> batches;
  };
  const Case cases[] = {{"no message", {}}, {"three batches", {2, 0, 4}}};
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = OpenClientStream(ctx_, *v1, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    ReplaceEventPropertyValueConfigsStream& stream = **opened;
    v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
    request.set_parent("nodes/n1/eventSchemas/e1");
    for (int configs : c.batches) {
      request.clear_configs();  // the same message, refilled per batch
      for (int i = 0; i < configs; ++i) request.add_configs()->set_value("v" + std::to_string(i));
      ASSERT_FALSE(stream.Send(request));
    }
    errors::Result<pb::Empty> reply = stream.CloseAndRecv();
    ASSERT_TRUE(reply.has_value()) << reply.error().Message();
    EXPECT_EQ(stream.Header().count("x-node"), 0u);  // arrived with the end: read, not awaited
    std::vector<int> batches = v1_node_.batches();
    EXPECT_EQ(std::vector<int>(batches.begin() + static_cast<std::ptrdiff_t>(before), batches.end()), c.batches);
    before = batches.size();
  }
}

TEST_F(ServeTest, TheAdminConnectionKeepsOneClientObjectPerVersionOverItsChannel) {
  auto served = Served::Start(&v0_node_, &v1_node_, nullptr, /*tls=*/true);
  ASSERT_NE(served, nullptr);
  auto tokens = std::make_shared<lib::authenticators::TokenSourceFn>(
      [](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); });
  NodeClientOptions options;
  options.insecure = true;
  auto node = NodeClient::New(served->target(), tokens, options);
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  NodeClient& connection = **node;

  NodeManagerV0* v0 = connection.V0();
  NodeManagerV1* v1 = connection.V1();
  ASSERT_NE(v0, nullptr);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(connection.V0(), v0);  // made once, then kept
  EXPECT_EQ(connection.V1(), v1);

  auto prepare = [&](grpc::ClientContext* call) { return connection.PrepareCall(ctx_, call); };
  ::admin::GetAccountRequest get_account;
  get_account.set_id(9);
  errors::Result<::admin::Account> account = Call(*v0, &NodeManagerV0::GetAccount, get_account, prepare);
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 9);
  EXPECT_EQ(v0_node_.token(), "Bearer t0k3n");

  v1alpha::GetSourceRequest get_source;
  get_source.set_name("nodes/n1/sources/s2");
  errors::Result<v1alpha::Source> source = Call(*v1, &NodeManagerV1::GetSource, get_source, prepare);
  ASSERT_TRUE(source.has_value()) << source.error().Message();
  EXPECT_EQ(source->name(), "nodes/n1/sources/s2");
}

TEST(NewService, RefusesAServerOfAnotherService) {
  rpc::v1::UnimplementedNodeManagerServer v1;
  auto service = NewService(rpc::v0::NodeManager_ServiceDescription, &v1);
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().Message(),
            "register admin.NodeManager: the server object does not implement "
            "corvane::client::admin::rpc::v0::NodeManagerServer");
  EXPECT_FALSE(NewService(rpc::v1::NodeManager_ServiceDesc, nullptr).has_value());
}

}  // namespace
}  // namespace corvane::client::admin
