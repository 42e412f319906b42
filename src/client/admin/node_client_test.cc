// The admin connection against both services served in-process over TLS:
// every call and stream on the channel carries the bearer token, whoever
// makes it, and a token that cannot be had fails the call; closing the
// connection ends the calls in flight and refuses what follows.
#include "client/admin/node/node_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <grpcpp/server_context.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.server.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/call_v0.h"
#include "client/admin/call_v1.h"
#include "client/admin/server_test_fixture.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace v1alpha = ::corvane::admin::v1alpha;
using servetest::TestServer;

// The "authorization" entries of each call a server saw, by method, in order.
class Seen {
 public:
  void Record(const std::string& method, const grpc::ServerContext& context) {
    std::vector<std::string> values;
    auto [begin, end] = context.client_metadata().equal_range("authorization");
    for (auto it = begin; it != end; ++it) values.emplace_back(it->second.data(), it->second.size());
    std::lock_guard lock(mu_);
    calls_[method].push_back(std::move(values));
    cv_.notify_all();
  }

  std::map<std::string, std::vector<std::vector<std::string>>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // Waits until `count` calls have arrived.
  void WaitFor(size_t count) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
      size_t n = 0;
      for (const auto& [method, calls] : calls_) n += calls.size();
      return n >= count;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, std::vector<std::vector<std::string>>> calls_;
};

// Until the client ends the call.
void HoldUntilCancelled(grpc::ServerContext* context) {
  while (!context->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// GetAccount and the profile stream; with `hold`, neither answers until the
// client ends the call.
class NodeV0 final : public rpc::v0::UnimplementedNodeManagerServer {
 public:
  NodeV0(Seen* seen, bool hold) : seen_(seen), hold_(hold) {}

  grpc::Status GetAccount(grpc::ServerContext* context, const ::admin::GetAccountRequest* request,
                          ::admin::Account* response) override {
    seen_->Record("GetAccount", *context);
    if (hold_) HoldUntilCancelled(context);
    response->set_id(request->id());
    return grpc::Status::OK;
  }

  grpc::Status PushSourceStream(rpc::v0::NodeManager_PushSourceStreamServer* stream) override {
    seen_->Record("PushSourceStream", *stream->Context());
    for (;;) {
      errors::Result<::admin::StreamingPushSourceRequest> request = stream->Recv();
      if (!request) return grpc::Status::OK;  // half-closed, or cancelled
      if (hold_) continue;
      ::admin::StreamingPushSourceResponse stats;
      stats.mutable_stats()->set_accepted(request->profiles().profiles_size());
      if (stream->Send(stats)) return grpc::Status(grpc::StatusCode::INTERNAL, "send");
    }
  }

 private:
  Seen* seen_;
  bool hold_;
};

// GetSource and the value-configuration stream.
class NodeV1 final : public rpc::v1::UnimplementedNodeManagerServer {
 public:
  explicit NodeV1(Seen* seen) : seen_(seen) {}

  grpc::Status GetSource(grpc::ServerContext* context, const v1alpha::GetSourceRequest* request,
                         v1alpha::Source* response) override {
    seen_->Record("GetSource", *context);
    response->set_name(request->name());
    return grpc::Status::OK;
  }

  grpc::Status ReplaceEventPropertyValueConfigsStream(
      rpc::v1::NodeManager_ReplaceEventPropertyValueConfigsStreamServer* stream) override {
    seen_->Record("ReplaceEventPropertyValueConfigsStream", *stream->Context());
    while (stream->Recv()) {
    }
    if (stream->SendAndClose(google::protobuf::Empty())) return grpc::Status(grpc::StatusCode::INTERNAL, "send");
    return grpc::Status::OK;
  }

 private:
  Seen* seen_;
};

class NodeClientTest : public ::testing::Test {
 protected:
  void Start(bool hold = false) {
    v0_ = std::make_unique<NodeV0>(&seen_, hold);
    server_ = TestServer::Start({{&rpc::v0::NodeManager_ServiceDescription, v0_.get()},
                                 {&rpc::v1::NodeManager_ServiceDesc, &v1_}},
                                nullptr, /*tls=*/true);
    ASSERT_NE(server_, nullptr);
  }

  std::unique_ptr<NodeClient> Connect(lib::authenticators::TokenSourceFn::Fn tokens, NodeClientOptions options = {}) {
    options.insecure = true;  // the server's certificate is a throwaway
    auto node = NodeClient::New(server_->target(),
                                std::make_shared<lib::authenticators::TokenSourceFn>(std::move(tokens)), options);
    EXPECT_TRUE(node.has_value()) << node.error().Message();
    return node ? std::move(*node) : nullptr;
  }

  Seen seen_;
  std::unique_ptr<NodeV0> v0_;
  NodeV1 v1_{&seen_};
  std::unique_ptr<TestServer> server_;
};

// The four kinds of call on the connection's own client objects, with no
// preparation of the program's: a unary call of each service, the profile
// stream and the value-configuration stream, each with one message.
struct Outcomes {
  grpc::Status account, source, push, replace;
};

// The status a stream ended with: OK for the end of the stream or none.
grpc::Status StatusOfEnd(const errors::Error& end) {
  if (!end || errors::Is(end, errors::ErrEOF())) return grpc::Status::OK;
  auto status = errors::StatusOf(end);
  return status ? *status : grpc::Status(grpc::StatusCode::UNKNOWN, end.Message());
}

Outcomes CallEveryKind(NodeClient& node) {
  Outcomes out;
  {
    grpc::ClientContext call;
    ::admin::GetAccountRequest request;
    request.set_id(7);
    ::admin::Account account;
    out.account = node.V0()->GetAccount(&call, request, &account);
  }
  {
    grpc::ClientContext call;
    v1alpha::GetSourceRequest request;
    request.set_name("nodes/n1/sources/s1");
    v1alpha::Source source;
    out.source = node.V1()->GetSource(&call, request, &source);
  }
  {
    grpc::ClientContext call;
    out.push = StatusOfEnd([&]() -> errors::Error {
      auto stream = node.V0()->PushSourceStream(&call);
      if (!stream) return stream.error();
      ::admin::StreamingPushSourceRequest open;
      open.mutable_sourceid()->set_id(42);
      (void)(*stream)->Send(open);  // a failed send shows in the receive
      (void)(*stream)->CloseSend();
      for (;;) {
        auto response = (*stream)->Recv();
        if (!response) return response.error();
      }
    }());
  }
  {
    grpc::ClientContext call;
    out.replace = StatusOfEnd([&]() -> errors::Error {
      auto stream = node.V1()->ReplaceEventPropertyValueConfigsStream(&call);
      if (!stream) return stream.error();
      v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
      request.set_parent("nodes/n1/eventSchemas/e1");
      request.add_configs()->set_value("v");
      (void)(*stream)->Send(request);
      auto reply = (*stream)->CloseAndRecv();
      return reply ? errors::Error() : reply.error();
    }());
  }
  return out;
}

TEST_F(NodeClientTest, EveryCallAndStreamOnTheChannelCarriesTheBearerTokenAskedForIt) {
  Start();
  std::atomic<int> asked = 0;
  auto node = Connect([&](const lib::context::Context&) -> errors::Result<std::string> {
    return "t" + std::to_string(++asked);  // renewed for every call
  });
  ASSERT_NE(node, nullptr);

  Outcomes out = CallEveryKind(*node);
  EXPECT_TRUE(out.account.ok()) << out.account.error_message();
  EXPECT_TRUE(out.source.ok()) << out.source.error_message();
  EXPECT_TRUE(out.push.ok()) << out.push.error_message();
  EXPECT_TRUE(out.replace.ok()) << out.replace.error_message();

  using Calls = std::vector<std::vector<std::string>>;
  auto calls = seen_.calls();
  EXPECT_EQ(calls["GetAccount"], Calls{{"Bearer t1"}});
  EXPECT_EQ(calls["GetSource"], Calls{{"Bearer t2"}});
  EXPECT_EQ(calls["PushSourceStream"], Calls{{"Bearer t3"}});
  EXPECT_EQ(calls["ReplaceEventPropertyValueConfigsStream"], Calls{{"Bearer t4"}});
  EXPECT_EQ(asked, 4);
}

// The same four kinds of call, prepared by the connection as the program
// prepares its calls, through the call helpers; the streams send nothing.
Outcomes CallEveryKindPrepared(NodeClient& node, const lib::context::Context& ctx) {
  auto prepare = [&](grpc::ClientContext* call) { return node.PrepareCall(ctx, call); };
  auto status = [](const errors::Error& err) { return err ? *errors::StatusOf(err) : grpc::Status::OK; };
  Outcomes out;
  ::admin::GetAccountRequest account;
  account.set_id(7);
  auto got_account = Call(*node.V0(), &NodeManagerV0::GetAccount, account, prepare);
  out.account = status(got_account ? errors::Error() : got_account.error());
  v1alpha::GetSourceRequest source;
  source.set_name("nodes/n1/sources/s1");
  auto got_source = Call(*node.V1(), &NodeManagerV1::GetSource, source, prepare);
  out.source = status(got_source ? errors::Error() : got_source.error());
  auto push = OpenStream(*node.V0(), &NodeManagerV0::PushSourceStream, prepare);
  if (!push) {
    out.push = status(push.error());
  } else {
    (void)(*push)->CloseSend();
    auto end = (*push)->Recv();
    out.push = StatusOfEnd(end ? errors::New("a reply") : end.error());
  }
  auto replace = OpenStream(*node.V1(), &NodeManagerV1::ReplaceEventPropertyValueConfigsStream, prepare);
  auto replaced = replace ? (*replace)->CloseAndRecv() : errors::Fail(replace.error());
  out.replace = status(replaced ? errors::Error() : replaced.error());
  return out;
}

TEST_F(NodeClientTest, ATokenSourceThatFailsFailsTheCallWithItsWrappedErrorAndNothingReachesTheNode) {
  struct Case {
    const char* label;
    bool prepared;
    grpc::StatusCode code;
    std::string message;
    std::optional<std::string> token = std::nullopt;  // what the source gives; none: it fails
  };
  const std::string not_carried = "the token cannot be sent: a header carries only printable ASCII characters";
  const Case cases[] = {
      {"prepared by the connection, as the program calls", true, grpc::StatusCode::UNAUTHENTICATED,
       "transport: per-RPC creds failed due to error: t.tokenSource.Token: missing authentication information, "
       "please log in"},
      // The channel's credentials fail it; gRPC names their failure so.
      {"on the client objects alone", false, grpc::StatusCode::UNAVAILABLE,
       "Getting metadata from plugin failed with error: t.tokenSource.Token: missing authentication information, "
       "please log in"},
      // A token that a header cannot carry is refused before gRPC takes it.
      {"a line break in the token, prepared", true, grpc::StatusCode::UNAUTHENTICATED,
       "transport: per-RPC creds failed due to error: " + not_carried, "a\nb"},
      {"a letter beyond ASCII in the token, prepared", true, grpc::StatusCode::UNAUTHENTICATED,
       "transport: per-RPC creds failed due to error: " + not_carried, "\xc3\xa9"},
      {"a DEL in the token, on the client objects alone", false, grpc::StatusCode::UNAVAILABLE,
       "Getting metadata from plugin failed with error: " + not_carried, "a\x7f"},
      {"a control character in the token, on the client objects alone", false, grpc::StatusCode::UNAVAILABLE,
       "Getting metadata from plugin failed with error: " + not_carried, "a\x1f"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::atomic<int> asked = 0;
    NodeClientOptions options;
    // gRPC would retry the UNAVAILABLE of failed credentials four times.
    options.dial_options.push_back([](grpc::ChannelArguments& args) { args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0); });
    auto node = Connect(
        [&](const lib::context::Context&) -> errors::Result<std::string> {
          ++asked;
          if (c.token) return *c.token;
          return errors::Fail(errors::New("missing authentication information, please log in"));
        },
        std::move(options));
    ASSERT_NE(node, nullptr);

    Outcomes out = c.prepared ? CallEveryKindPrepared(*node, lib::context::Context()) : CallEveryKind(*node);
    for (const grpc::Status& status : {out.account, out.source, out.push, out.replace}) {
      EXPECT_EQ(status.error_code(), c.code);
      EXPECT_EQ(status.error_message(), c.message);
    }
    EXPECT_EQ(asked, 4);
  }
  EXPECT_TRUE(seen_.calls().empty());
}

TEST_F(NodeClientTest, CloseEndsTheCallsInFlightAndRefusesWhatFollows) {
  Start(/*hold=*/true);
  auto node = Connect([](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); });
  ASSERT_NE(node, nullptr);
  // Should Close leave them, the calls end here instead.
  auto [ctx, cancel] = lib::context::WithTimeout(lib::context::Background(), std::chrono::seconds(60));
  auto prepare = [&](grpc::ClientContext* call) { return node->PrepareCall(ctx, call); };

  errors::Error unary_end;
  std::thread unary([&] {
    ::admin::GetAccountRequest request;
    request.set_id(7);
    auto account = Call(*node->V0(), &NodeManagerV0::GetAccount, request, prepare);
    unary_end = account ? errors::Error() : account.error();
  });
  auto opened = OpenStream(*node->V0(), &NodeManagerV0::PushSourceStream, prepare);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  auto& stream = *opened;
  ::admin::StreamingPushSourceRequest open;
  open.mutable_sourceid()->set_id(42);
  ASSERT_FALSE(stream->Send(open));
  errors::Error stream_end;
  std::thread receiver([&] {
    auto response = stream->Recv();  // the node holds the stream: only its end
    stream_end = response ? errors::New("a reply") : stream.Explain(response.error());
  });
  seen_.WaitFor(2);  // both are under way at the node

  EXPECT_FALSE(node->Close());
  unary.join();
  receiver.join();
  const std::string closing = "rpc error: code = Canceled desc = grpc: the client connection is closing";
  EXPECT_EQ(unary_end.Message(), closing);
  EXPECT_EQ(stream_end.Message(), closing);

  // Calls after Close: refused before anything is sent.
  Outcomes prepared = CallEveryKindPrepared(*node, ctx);
  for (const grpc::Status& status : {prepared.account, prepared.source, prepared.push, prepared.replace}) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::CANCELLED);
    EXPECT_EQ(status.error_message(), "grpc: the client connection is closing");
  }
  EXPECT_EQ(seen_.calls().size(), 2u);
  EXPECT_EQ(node->Close().Message(), "close grpc conn: grpc: the client connection is closing");
}

TEST_F(NodeClientTest, AfterCloseTheChannelsCredentialsRefuseTheCallsOfTheClientObjects) {
  Start();
  NodeClientOptions options;
  options.dial_options.push_back([](grpc::ChannelArguments& args) { args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0); });
  auto node = Connect([](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); },
                      std::move(options));
  ASSERT_NE(node, nullptr);
  ASSERT_FALSE(node->Close());

  Outcomes out = CallEveryKind(*node);
  for (const grpc::Status& status : {out.account, out.source, out.push, out.replace}) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(status.error_message(),
              "Getting metadata from plugin failed with error: grpc: the client connection is closing");
  }
  EXPECT_TRUE(seen_.calls().empty());
}

}  // namespace
}  // namespace corvane::client::admin
