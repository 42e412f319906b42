// Calls through the method descriptors (method.h) against the fake node on
// 127.0.0.1, as the command line makes them: without the services' generated
// client headers, over the clients of one channel. What the node sees and
// what the caller gets back are those of a call through the client objects
// (call_test, call_v1_test). The calls of the version-1 service are in
// method_v1_test.cc.
#include "client/admin/method.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/util/message_differencer.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/admin/call.h"
#include "client/admin/method_test_fixture.h"
#include "client/admin/streams.h"
#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "lib/context/context.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/push_source.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
using google::protobuf::util::MessageDifferencer;

TEST_F(MethodTest, OneClientPerServiceIsMadeAndKept) {
  const ServiceClient* v0 = &clients_->Get(*rpc::v0::GetAccount.service);
  const ServiceClient* v1 = &clients_->Get(*rpc::v1::GetSource.service);
  EXPECT_NE(v0, v1);
  EXPECT_EQ(&clients_->Get(*rpc::v0::PushSourceStream.service), v0);
  EXPECT_EQ(&clients_->Get(*rpc::v1::ReplaceEventPropertyValueConfigsStream.service), v1);
  EXPECT_STREQ(rpc::v0::GetAccount.service->name, "admin.NodeManager");
  EXPECT_STREQ(rpc::v1::GetSource.service->name, "corvane.admin.v1alpha.NodeManager");
  EXPECT_STREQ(rpc::v1::ReplaceEventPropertyValueConfigsStream.path(),
               "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream");
}

TEST_F(MethodTest, StatusErrorArrivesWithItsCodeMessageAndDetails) {
  google::rpc::BadRequest bad_request;
  bad_request.add_field_violations()->set_field("id");
  node_->Push("/admin.NodeManager/GetAccount",
              fake::Reply::Error(fake::StatusWithDetails(grpc::StatusCode::NOT_FOUND, "x", {&bad_request})));

  errors::Result<::admin::Account> got = Call(ctx_, *clients_, rpc::v0::GetAccount, ::admin::GetAccountRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "rpc error: code = NotFound desc = x");
  std::optional<grpc::Status> status = errors::StatusOf(got.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::NOT_FOUND);
  google::rpc::Status details;
  ASSERT_TRUE(details.ParseFromString(status->error_details()));
  google::rpc::BadRequest got_bad_request;
  ASSERT_EQ(details.details_size(), 1);
  ASSERT_TRUE(details.details(0).UnpackTo(&got_bad_request));
  EXPECT_TRUE(MessageDifferencer::Equals(got_bad_request, bad_request));
}

TEST_F(MethodTest, TheContextEndsAHangingCall) {
  struct Case {
    bool cancel;  // else the deadline passes
    std::string want;
  };
  for (const Case& c : {Case{true, "rpc error: code = Canceled desc = context canceled"},
                        Case{false, "rpc error: code = DeadlineExceeded desc = context deadline exceeded"}}) {
    node_->Push("/admin.NodeManager/GetCurrentAccount", fake::Reply::Hang());
    const size_t before = node_->Calls().size();
    auto [ctx, cancel] = c.cancel ? lib::context::WithCancel(ctx_)
                                  : lib::context::WithTimeout(ctx_, std::chrono::milliseconds(200));
    std::jthread canceller;
    if (c.cancel) {
      canceller = std::jthread([&, cancel = cancel] {
        node_->WaitForCalls([&](const auto& calls) { return calls.size() > before && !calls.back().requests.empty(); });
        cancel();
      });
    }
    auto got = Call(ctx, *clients_, rpc::v0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
    ASSERT_TRUE(node_->WaitForCalls([&](const auto& calls) { return calls.size() > before && calls.back().done; }));
    EXPECT_EQ(node_->Calls().back().client_end, fake::ClientEnd::kCancelled);
    cancel();
  }
}

TEST_F(MethodTest, ASetupPreparesTheCallOrFailsItBeforeAnythingIsSent) {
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
  ASSERT_TRUE(Call(*clients_, rpc::v0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), setup));
  EXPECT_EQ(live_during_reply, 1);
  EXPECT_EQ(live, 0);
  ASSERT_EQ(node_->Calls().size(), 1u);
  EXPECT_EQ(node_->Calls()[0].Headers("authorization"), std::vector<std::string>{"Bearer t0k3n"});

  errors::Error no_token = errors::New("missing authentication information, please log in");
  auto failing = [&](grpc::ClientContext*) -> errors::Result<CountedScope> { return errors::Fail(no_token); };
  auto unary = Call(*clients_, rpc::v0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), failing);
  ASSERT_FALSE(unary.has_value());
  EXPECT_EQ(unary.error(), no_token);
  auto stream = OpenStream(*clients_, rpc::v0::PushSourceStream, failing);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), no_token);
  EXPECT_EQ(node_->Calls().size(), 1u);
}

TEST_F(MethodTest, TheBidirectionalStreamCarriesMessagesBothWays) {
  fake::StreamScript script;
  script.on_message = [](const google::protobuf::Message&, size_t index) {
    ::admin::StreamingPushSourceResponse response;
    response.mutable_stats()->set_accepted(static_cast<int>(index) + 10);
    return std::vector<fake::MessagePtr>{fake::Share(std::move(response))};
  };
  node_->PushStream(fake::kPushSourceStream, script);
  auto opened = OpenStream(ctx_, *clients_, rpc::v0::PushSourceStream);
  ASSERT_TRUE(opened.has_value());
  PushSourceStream& stream = **opened;
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1; }));
  EXPECT_TRUE(node_->Calls()[0].requests.empty());

  ::admin::StreamingPushSourceRequest open;
  open.mutable_sourceid()->set_id(42);
  ASSERT_FALSE(stream.Send(open));
  errors::Result<::admin::StreamingPushSourceResponse> reply = stream.Recv();
  ASSERT_TRUE(reply.has_value()) << reply.error().Message();
  EXPECT_EQ(reply->stats().accepted(), 10);
  ASSERT_FALSE(stream.CloseSend());
  errors::Result<::admin::StreamingPushSourceResponse> end = stream.Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF()));
  EXPECT_FALSE(stream.Finish());

  // The node notes the half-close on its own thread, which may come after the
  // client has read the end.
  ASSERT_TRUE(node_->WaitForCalls(
      [](const auto& calls) { return calls.size() == 1 && calls[0].client_end == fake::ClientEnd::kHalfClosed; }));
  auto call = node_->Calls()[0];
  EXPECT_EQ(call.method, "/admin.NodeManager/PushSourceStream");
  ASSERT_EQ(call.requests.size(), 1u);
  EXPECT_EQ(call.Request<::admin::StreamingPushSourceRequest>(0)->sourceid().id(), 42);
  EXPECT_EQ(call.client_end, fake::ClientEnd::kHalfClosed);
}

}  // namespace
}  // namespace corvane::client::admin
