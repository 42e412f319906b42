// Calls of the version-1 service through the method descriptors, and one
// call of each service over the same clients (see method_test.cc).
#include "client/admin/method.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/admin/call.h"
#include "client/admin/method_test_fixture.h"
#include "client/admin/streams.h"
#include "lib/context/context.h"
#include "tests/fakenode/fake_node.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
namespace v1 = ::corvane::admin::v1alpha;
using google::protobuf::util::MessageDifferencer;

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

TEST_F(MethodTest, TheContextGivesTheDeadline) {
  auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(30));
  const auto sent = std::chrono::system_clock::now();
  ASSERT_TRUE(Call(ctx, *clients_, rpc::v1::GetSource, v1::GetSourceRequest()));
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

TEST_F(MethodTest, AFailingSetupOpensNoClientStream) {
  errors::Error no_token = errors::New("missing authentication information, please log in");
  auto failing = [&](grpc::ClientContext*) -> errors::Result<CountedScope> { return errors::Fail(no_token); };
  auto client_stream = OpenClientStream(*clients_, rpc::v1::ReplaceEventPropertyValueConfigsStream, failing);
  ASSERT_FALSE(client_stream.has_value());
  EXPECT_EQ(client_stream.error(), no_token);
  EXPECT_TRUE(node_->Calls().empty());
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
