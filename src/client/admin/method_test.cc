// Calls through the method descriptors (method.h) against the fake node on
// 127.0.0.1, as the command line makes them: without the services' generated
// client headers, over the clients of one channel. What the node sees and
// what the caller gets back are those of a call through the client objects
// (call_test, call_v1_test).
#include "client/admin/method.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/admin/call.h"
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
namespace v1 = ::corvane::admin::v1alpha;
using google::protobuf::util::MessageDifferencer;

class MethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = fake::FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    clients_ = std::make_unique<ServiceClients>(node_->NewChannel());
  }

  std::unique_ptr<fake::FakeNode> node_;
  std::unique_ptr<ServiceClients> clients_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(MethodTest, UnaryCallsOfBothServicesTravelUnderTheirNamesAndReturnTheReply) {
  ::admin::Account account;
  account.set_id(7);
  account.set_name("Ada");
  node_->Push("/admin.NodeManager/GetAccount", fake::Reply::Of(account));
  v1::AdProduct product;
  product.set_name("nodes/n/adProducts/p");
  product.set_is_custom(false);
  node_->Push("/corvane.admin.v1alpha.NodeManager/GetAdProduct", fake::Reply::Of(product));
  ::admin::GetAccountRequest get_account;
  get_account.set_id(7);
  v1::GetAdProductRequest get_product;
  get_product.set_name("nodes/n/adProducts/p");
  get_product.set_show_deleted(true);

  errors::Result<::admin::Account> got_account = Call(ctx_, *clients_, rpc::v0::GetAccount, get_account);
  ASSERT_TRUE(got_account.has_value()) << got_account.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got_account, account)) << got_account->DebugString();
  errors::Result<v1::AdProduct> got_product = Call(ctx_, *clients_, rpc::v1::GetAdProduct, get_product);
  ASSERT_TRUE(got_product.has_value()) << got_product.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got_product, product)) << got_product->DebugString();
  EXPECT_TRUE(got_product->has_is_custom());
  // Unscripted: a fresh empty reply of the method's own type.
  errors::Result<google::protobuf::Empty> deleted =
      Call(ctx_, *clients_, rpc::v1::DeleteConnector, v1::DeleteConnectorRequest());
  ASSERT_TRUE(deleted.has_value()) << deleted.error().Message();

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "/admin.NodeManager/GetAccount");
  EXPECT_EQ(calls[0].method, rpc::v0::GetAccount.path());
  ASSERT_NE(calls[0].Request<::admin::GetAccountRequest>(), nullptr);
  EXPECT_TRUE(MessageDifferencer::Equals(*calls[0].Request<::admin::GetAccountRequest>(), get_account));
  EXPECT_EQ(calls[1].method, "/corvane.admin.v1alpha.NodeManager/GetAdProduct");
  ASSERT_NE(calls[1].Request<v1::GetAdProductRequest>(), nullptr);
  EXPECT_TRUE(MessageDifferencer::Equals(*calls[1].Request<v1::GetAdProductRequest>(), get_product));
  EXPECT_EQ(calls[2].method, "/corvane.admin.v1alpha.NodeManager/DeleteConnector");
}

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

TEST_F(MethodTest, TheContextGivesTheDeadlineAndEndsAHangingCall) {
  {
    auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(30));
    ASSERT_TRUE(Call(ctx, *clients_, rpc::v1::GetSource, v1::GetSourceRequest()));
    cancel();
    auto calls = node_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].deadline.has_value());
    EXPECT_LT(std::chrono::abs(*calls[0].deadline - *ctx.Deadline()), std::chrono::seconds(1));
  }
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

// A set-up's scope, which counts how many are alive.
struct CountedScope {
  explicit CountedScope(int* live) : live(live) { ++*live; }
  CountedScope(CountedScope&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
  ~CountedScope() {
    if (live != nullptr) --*live;
  }
  int* live;
};

TEST_F(MethodTest, ASetupPreparesEveryShapeOfCallOrFailsItBeforeAnythingIsSent) {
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
  auto client_stream = OpenClientStream(*clients_, rpc::v1::ReplaceEventPropertyValueConfigsStream, failing);
  ASSERT_FALSE(client_stream.has_value());
  EXPECT_EQ(client_stream.error(), no_token);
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

TEST_F(MethodTest, TheClientStreamSendsEachMessageAndEndsWithTheNodesStatus) {
  auto opened = OpenClientStream(ctx_, *clients_, rpc::v1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(opened.has_value());
  ReplaceEventPropertyValueConfigsStream& stream = **opened;
  v1::ReplaceEventPropertyValueConfigsStreamRequest request;
  request.set_parent("nodes/n/eventSchemas/page_view");
  for (const char* value : {"first", "second"}) {
    request.clear_configs();
    request.add_configs()->set_value(value);
    ASSERT_FALSE(stream.Send(request));
  }
  errors::Result<google::protobuf::Empty> reply = stream.CloseAndRecv();
  ASSERT_TRUE(reply.has_value()) << reply.error().Message();
  auto call = node_->Calls()[0];
  EXPECT_EQ(call.method, "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream");
  using Request = v1::ReplaceEventPropertyValueConfigsStreamRequest;
  ASSERT_EQ(call.requests.size(), 2u);
  EXPECT_EQ(call.Request<Request>(0)->configs(0).value(), "first");
  EXPECT_EQ(call.Request<Request>(1)->configs(0).value(), "second");

  fake::StreamScript refuse;
  refuse.status = grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "unknown property");
  node_->PushStream("/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream", refuse);
  auto refused = OpenClientStream(ctx_, *clients_, rpc::v1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(refused.has_value());
  errors::Result<google::protobuf::Empty> no_reply = (*refused)->CloseAndRecv();
  ASSERT_FALSE(no_reply.has_value());
  EXPECT_EQ(no_reply.error().Message(), "rpc error: code = InvalidArgument desc = unknown property");
}

}  // namespace
}  // namespace corvane::client::admin
