// The version-0 binding against the fake node on 127.0.0.1: unary calls
// through the one call helper (replies, status errors with details, the
// context's deadline and cancellation, a caller's own set-up) and the profile
// stream; an answer that does not decode, on every path of a call. The
// service's method table: proto/admin/v0/node_manager_test.cc.
#include "client/admin/call.h"
#include "client/admin/call_v0.h"
#include "client/admin/streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/util/message_differencer.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/settings.pb.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "tests/fakenode/fake_node.h"
#include "client/admin/node/node_client.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "tests/fakenode/push_source.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
using google::protobuf::util::MessageDifferencer;

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = fake::FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    v0_ = NewNodeManagerClient(node_->NewChannel());
  }

  std::unique_ptr<fake::FakeNode> node_;
  std::unique_ptr<NodeManagerV0> v0_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(BindingTest, UnaryCallReturnsTheScriptedReplyAndSendsTheRequestAsGiven) {
  ::admin::Account account;
  account.set_id(7);
  account.set_name("Ada");
  account.set_email("ada@example.com");
  node_->Push("/admin.NodeManager/GetAccount", fake::Reply::Of(account));
  ::admin::GetAccountRequest request;
  request.set_id(7);

  errors::Result<::admin::Account> got = Call(ctx_, *v0_, &NodeManagerV0::GetAccount, request);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got, account)) << got->DebugString();

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/admin.NodeManager/GetAccount");
  ASSERT_NE(calls[0].Request<::admin::GetAccountRequest>(), nullptr);
  EXPECT_TRUE(MessageDifferencer::Equals(*calls[0].Request<::admin::GetAccountRequest>(), request));
}

TEST_F(BindingTest, UnaryCallsWithoutScriptGetAnEmptyResponseOfTheirType) {
  // Methods whose types are not named after them: Settings in and out, Empty in.
  ::admin::Settings settings;
  settings.set_organization("node");
  errors::Result<::admin::Settings> updated = Call(ctx_, *v0_, &NodeManagerV0::UpdateSettings, settings);
  ASSERT_TRUE(updated.has_value()) << updated.error().Message();
  EXPECT_EQ(updated->ByteSizeLong(), 0u);
  errors::Result<::admin::DisableNodeResponse> disabled =
      Call(ctx_, *v0_, &NodeManagerV0::DisableNode, google::protobuf::Empty());
  ASSERT_TRUE(disabled.has_value()) << disabled.error().Message();

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_NE(calls[0].Request<::admin::Settings>(), nullptr);
  EXPECT_EQ(calls[0].Request<::admin::Settings>()->organization(), "node");
  EXPECT_EQ(calls[1].method, "/admin.NodeManager/DisableNode");
  EXPECT_NE(calls[1].Request<google::protobuf::Empty>(), nullptr);
}

TEST_F(BindingTest, StatusErrorArrivesWithItsCodeMessageAndDetails) {
  google::rpc::BadRequest bad_request;
  auto* violation = bad_request.add_field_violations();
  violation->set_field("id");
  violation->set_description("no such account");
  node_->Push("/admin.NodeManager/GetAccount",
              fake::Reply::Error(fake::StatusWithDetails(grpc::StatusCode::NOT_FOUND, "x", {&bad_request})));

  errors::Result<::admin::Account> got = Call(ctx_, *v0_, &NodeManagerV0::GetAccount, ::admin::GetAccountRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "rpc error: code = NotFound desc = x");
  EXPECT_EQ(errors::GetCode(got.error()), errors::Code::kNotFound);
  std::optional<grpc::Status> status = errors::StatusOf(got.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(status->error_message(), "x");
  google::rpc::Status details;
  ASSERT_TRUE(details.ParseFromString(status->error_details()));
  ASSERT_EQ(details.details_size(), 1);
  google::rpc::BadRequest got_bad_request;
  ASSERT_TRUE(details.details(0).UnpackTo(&got_bad_request));
  EXPECT_TRUE(MessageDifferencer::Equals(got_bad_request, bad_request));
}

TEST_F(BindingTest, AnAnswerThatDoesNotDecodeIsAnInternalErrorWithTheReason) {
  enum class Via {
    kUnary,
    kObjectStream,            // the client object's stream: Recv gives the error
    kDescribedStream,         // the descriptor path's: Recv gives the end, Finish the error
    kDescribedClientStream,   // the descriptor path's client stream: CloseAndRecv gives the error
  };
  struct Case {
    std::string name;
    Via via;
    std::string wire;
    std::string want;
  };
  const std::string failed = "rpc error: code = Internal desc = grpc: failed to unmarshal the received message: ";
  const Case cases[] = {
      {"a unary answer that is no message", Via::kUnary, "\xff\xff\xff\xff",
       failed + "proto: cannot parse invalid wire-format data"},
      {"a unary answer that ends inside a field", Via::kUnary, std::string("\x0a\x05" "ab"),
       failed + "proto: cannot parse invalid wire-format data"},
      {"a stream's message that is no message", Via::kObjectStream, "\xff\xff\xff\xff",
       failed + "proto: cannot parse invalid wire-format data"},
      {"a described stream's message that is no message", Via::kDescribedStream, "\xff\xff\xff\xff",
       failed + "proto: cannot parse invalid wire-format data"},
      {"a described client stream's reply that ends inside a field", Via::kDescribedClientStream,
       std::string("\x0a\x05" "ab"), failed + "proto: cannot parse invalid wire-format data"},
  };
  ServiceClients clients(node_->NewChannel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::minutes(1));  // a guard against a hang
    fake::StreamScript script;
    script.wire_first = {c.wire};
    errors::Error got;
    switch (c.via) {
      case Via::kUnary: {
        node_->Push("/admin.NodeManager/GetAccount", fake::Reply::Wire(c.wire));
        auto account = Call(ctx, *v0_, &NodeManagerV0::GetAccount, ::admin::GetAccountRequest());
        ASSERT_FALSE(account.has_value());
        got = account.error();
        break;
      }
      case Via::kObjectStream: {
        node_->PushStream(fake::kPushSourceStream, script);
        auto stream = OpenStream(ctx, *v0_, &NodeManagerV0::PushSourceStream);
        ASSERT_TRUE(stream.has_value());
        auto received = (*stream)->Recv();
        ASSERT_FALSE(received.has_value());
        got = received.error();
        break;
      }
      case Via::kDescribedStream: {
        // The node ends the stream with OK right after the message, which
        // must not pass for that end.
        script.end_after = 0;
        node_->PushStream(fake::kPushSourceStream, script);
        auto stream = OpenStream(ctx, clients, rpc::v0::PushSourceStream);
        ASSERT_TRUE(stream.has_value());
        auto received = (*stream)->Recv();
        ASSERT_FALSE(received.has_value());
        EXPECT_TRUE(errors::Is(received.error(), errors::ErrEOF())) << received.error().Message();
        got = (*stream)->Finish();
        break;
      }
      case Via::kDescribedClientStream: {
        const std::string method = "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream";
        script.end_after = 0;  // as above
        node_->PushStream(method, script);
        auto stream = OpenClientStream(ctx, clients, rpc::v1::ReplaceEventPropertyValueConfigsStream);
        ASSERT_TRUE(stream.has_value());
        auto reply = (*stream)->CloseAndRecv();
        ASSERT_FALSE(reply.has_value());
        got = reply.error();
        break;
      }
    }
    EXPECT_EQ(got.Message(), c.want);
    EXPECT_EQ(errors::GetCode(got), errors::Code::kInternal);
    cancel();
  }
}

TEST_F(BindingTest, TheContextsDeadlineBecomesTheCallsDeadline) {
  auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(30));
  const auto sent = std::chrono::system_clock::now();
  ASSERT_TRUE(Call(ctx, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest()));
  const auto answered = std::chrono::system_clock::now();
  cancel();
  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Counted by the node from when the call reached it, between its sending
  // and its answer, and rounded up a little by the transport.
  ASSERT_TRUE(calls[0].deadline.has_value());
  EXPECT_GE(*calls[0].deadline, *ctx.Deadline() - std::chrono::seconds(1));
  EXPECT_LE(*calls[0].deadline, *ctx.Deadline() + (answered - sent) + std::chrono::seconds(1));
}

TEST_F(BindingTest, AHangingCallEndsWhenTheContextEnds) {
  struct Case {
    bool cancel;  // else the deadline passes
    errors::Code want;
  };
  for (const Case& c : {Case{true, errors::Code::kCanceled}, Case{false, errors::Code::kDeadlineExceeded}}) {
    node_->Push("/admin.NodeManager/GetCurrentAccount", fake::Reply::Hang());
    auto [ctx, cancel] = c.cancel ? lib::context::WithCancel(ctx_)
                                  : lib::context::WithTimeout(ctx_, std::chrono::milliseconds(200));
    std::jthread canceller;
    if (c.cancel) {
      canceller = std::jthread([&, cancel = cancel] {
        node_->WaitForCalls([](const auto& calls) { return !calls.empty() && !calls.back().requests.empty(); });
        cancel();
      });
    }
    errors::Result<::admin::Account> got =
        Call(ctx, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(errors::GetCode(got.error()), c.want) << got.error().Message();
    EXPECT_EQ(got.error().Message(), c.cancel ? "rpc error: code = Canceled desc = context canceled"
                                              : "rpc error: code = DeadlineExceeded desc = context deadline exceeded");
    ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.back().done; }));
    EXPECT_EQ(node_->Calls().back().client_end, fake::ClientEnd::kCancelled);
    cancel();
  }

  // A context that has already ended (a timeout of zero) fails the call at once.
  auto [expired, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(0));
  errors::Result<::admin::Account> got =
      Call(expired, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(errors::GetCode(got.error()), errors::Code::kDeadlineExceeded);
  cancel();
}

// A set-up's scope, which counts how many are alive.
struct CountedScope {
  explicit CountedScope(int* live) : live(live) { ++*live; }
  CountedScope(CountedScope&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
  ~CountedScope() {
    if (live != nullptr) --*live;
  }
  int* live;
};

TEST_F(BindingTest, ACallersSetupPreparesTheCallKeepsItsScopeToTheEndOrFailsTheCall) {
  int live = 0;
  int live_during_reply = -1;
  node_->SetResponder("/admin.NodeManager/GetCurrentAccount", [&](const google::protobuf::Message&) {
    live_during_reply = live;
    return fake::Reply{};
  });
  auto setup = [&](grpc::ClientContext* call) -> errors::Result<CountedScope> {
    call->AddMetadata("authorization", "Bearer t0k3n");
    return CountedScope(&live);
  };
  ASSERT_TRUE(Call(*v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), setup));
  EXPECT_EQ(live_during_reply, 1);
  EXPECT_EQ(live, 0);
  ASSERT_EQ(node_->Calls().size(), 1u);
  EXPECT_EQ(node_->Calls()[0].Headers("authorization"), std::vector<std::string>{"Bearer t0k3n"});

  // A set-up that fails: its error, unchanged, and nothing reaches the node.
  errors::Error no_token = errors::New("missing authentication information, please log in");
  auto failing = [&](grpc::ClientContext*) -> errors::Result<CountedScope> { return errors::Fail(no_token); };
  auto got = Call(*v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), failing);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), no_token);
  auto stream = OpenStream(*v0_, &NodeManagerV0::PushSourceStream, failing);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), no_token);
  EXPECT_EQ(node_->Calls().size(), 1u);
}

TEST_F(BindingTest, CallsOverTheAdminConnectionCarryItsTokenTraceHeaderAndGzip) {
  auto tokens = std::make_shared<lib::authenticators::TokenSourceFn>([](const lib::context::Context&) -> errors::Result<std::string> {
    return std::string("t0k3n");
  });
  NodeClientOptions options;
  options.insecure = true;
  auto node = NodeClient::New(node_->grpc_target(), tokens, options);
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  std::unique_ptr<NodeManagerV0> v0 = NewNodeManagerClient((*node)->channel());
  auto prepare = [&](grpc::ClientContext* call) { return (*node)->PrepareCall(ctx_, call); };

  ASSERT_TRUE(Call(*v0, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), prepare));
  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Headers("authorization"), std::vector<std::string>{"Bearer t0k3n"});
  EXPECT_EQ(calls[0].Headers("sentry-trace").size(), 1u);
  EXPECT_EQ(calls[0].encoding, "gzip");
}

::admin::StreamingPushSourceRequest OpenRequest(int source) {
  ::admin::StreamingPushSourceRequest request;
  request.mutable_sourceid()->set_id(source);
  return request;
}

::admin::StreamingPushSourceRequest Batch(const std::string& id) {
  ::admin::StreamingPushSourceRequest request;
  request.mutable_profiles()->add_profiles()->set_id(id);
  return request;
}

TEST_F(BindingTest, OpeningTheStreamSendsNothingUntilTheFirstSend) {
  auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(stream.has_value());
  // The node sees the call open with no message yet.
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1; }));
  EXPECT_TRUE(node_->Calls()[0].requests.empty());
  EXPECT_EQ(node_->Calls()[0].method, "/admin.NodeManager/PushSourceStream");

  // The first message it receives is the first one sent.
  ASSERT_FALSE((*stream)->Send(OpenRequest(42)));
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  const auto* first = node_->Calls()[0].Request<::admin::StreamingPushSourceRequest>(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->sourceid().id(), 42);

  ASSERT_FALSE((*stream)->CloseSend());
  errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF())) << "the node ended the stream with OK";
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kHalfClosed);
  EXPECT_EQ(node_->Calls()[0].requests.size(), 1u);
}

TEST_F(BindingTest, AfterTheNodeEndsTheStreamRecvGivesHowItEnded) {
  struct Case {
    grpc::Status status;
    std::string want;
  };
  for (const Case& c : {Case{grpc::Status::OK, errors::ErrEOF().Message()},
                        Case{grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "slow down"),
                             "rpc error: code = ResourceExhausted desc = slow down"}}) {
    fake::StreamScript script;
    script.end_after = 1;
    script.status = c.status;
    node_->PushStream(fake::kPushSourceStream, script);
    auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
    ASSERT_TRUE(stream.has_value());
    ASSERT_FALSE((*stream)->Send(OpenRequest(1)));
    errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().Message(), c.want);
    EXPECT_EQ(errors::Is(end.error(), errors::ErrEOF()), c.status.ok());
  }
}

TEST_F(BindingTest, OneThreadSendsTenThousandMessagesWhileAnotherReceivesAndNoneIsLost) {
  constexpr int kMessages = 10000;
  fake::StreamScript script;
  script.on_message = [](const google::protobuf::Message&, size_t index) {
    ::admin::StreamingPushSourceResponse response;
    response.mutable_stats()->set_accepted(static_cast<int>(index));
    return std::vector<fake::MessagePtr>{fake::Share(std::move(response))};
  };
  node_->PushStream(fake::kPushSourceStream, script);
  auto opened = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(opened.has_value());
  rpc::v0::NodeManager_PushSourceStreamClient& stream = **opened;

  std::vector<int> received;
  errors::Error recv_end;
  std::jthread receiver([&] {
    for (;;) {
      auto response = stream.Recv();
      if (!response) {
        recv_end = response.error();
        return;
      }
      received.push_back(response->stats().accepted());
    }
  });
  errors::Error send_error;
  std::jthread sender([&] {
    for (int i = 0; i < kMessages && !send_error; ++i) send_error = stream.Send(Batch("e:" + std::to_string(i)));
    if (!send_error) send_error = stream.CloseSend();
  });
  sender.join();
  receiver.join();
  EXPECT_FALSE(send_error) << send_error.Message();
  EXPECT_TRUE(errors::Is(recv_end, errors::ErrEOF())) << recv_end.Message();

  ASSERT_EQ(received.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(received[i], i);
  auto call = node_->Calls()[0];
  ASSERT_EQ(call.requests.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(call.Request<::admin::StreamingPushSourceRequest>(i)->profiles().profiles(0).id(),
              "e:" + std::to_string(i));
  }
}

TEST_F(BindingTest, DroppingAStreamBeforeItsEndCancelsIt) {
  {
    auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
    ASSERT_TRUE(stream.has_value());
    ASSERT_FALSE((*stream)->Send(OpenRequest(3)));
    ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  }
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kCancelled);
}

TEST_F(BindingTest, EndingTheContextEndsTheStream) {
  auto [ctx, cancel] = lib::context::WithCancel(ctx_);
  auto stream = OpenStream(ctx, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(stream.has_value());
  ASSERT_FALSE((*stream)->Send(OpenRequest(9)));
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  cancel();
  errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(errors::GetCode(end.error()), errors::Code::kCanceled) << end.error().Message();
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kCancelled);
}

}  // namespace
}  // namespace corvane::client::admin
