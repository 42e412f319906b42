// The version-1 binding against the fake node on 127.0.0.1: unary calls
// through the same call helper as version 0, under the version-1 method
// names, the one client stream, and long-running operation replies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <google/longrunning/operations.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "admin/v1/node_manager_service.pb.h"
#include "client/admin/call.h"
#include "client/admin/call_v0.h"
#include "client/admin/call_v1.h"
#include "lib/context/context.h"
#include "lib/protojson/print.h"
#include "tests/fakenode/fake_node.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
namespace v1 = ::corvane::admin::v1alpha;
using google::protobuf::util::MessageDifferencer;

constexpr std::string_view kService = "/corvane.admin.v1alpha.NodeManager/";

std::string Path(std::string_view method) { return std::string(kService) + std::string(method); }

class BindingV1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = fake::FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    v1_ = NewNodeManagerV1Client(node_->NewChannel());
  }

  std::unique_ptr<fake::FakeNode> node_;
  std::unique_ptr<NodeManagerV1> v1_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(BindingV1Test, UnaryCallTravelsUnderTheVersionOneNameWithTheRequestAsGiven) {
  v1::AdProduct product;
  product.set_name("nodes/n/adProducts/p");
  product.set_display_name("Homepage takeover");
  product.set_is_custom(false);
  node_->Push(Path("GetAdProduct"), fake::Reply::Of(product));
  v1::GetAdProductRequest request;
  request.set_name("nodes/n/adProducts/p");
  request.set_show_deleted(true);

  errors::Result<v1::AdProduct> got = Call(ctx_, *v1_, &NodeManagerV1::GetAdProduct, request);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got, product)) << got->DebugString();
  EXPECT_TRUE(got->has_is_custom());

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/corvane.admin.v1alpha.NodeManager/GetAdProduct");
  ASSERT_NE(calls[0].Request<v1::GetAdProductRequest>(), nullptr);
  EXPECT_TRUE(MessageDifferencer::Equals(*calls[0].Request<v1::GetAdProductRequest>(), request));
}

TEST_F(BindingV1Test, UnscriptedCallsGetAnEmptyReplyOfTheirTypeAndNamesakesOfVersionZeroStayVersionOne) {
  // GetSource exists in both services; DeleteConnector and
  // TriggerDestinationGamEntitiesImport answer with messages without fields.
  errors::Result<v1::Source> source = Call(ctx_, *v1_, &NodeManagerV1::GetSource, v1::GetSourceRequest());
  ASSERT_TRUE(source.has_value()) << source.error().Message();
  EXPECT_EQ(source->ByteSizeLong(), 0u);
  ASSERT_TRUE(Call(ctx_, *v1_, &NodeManagerV1::DeleteConnector, v1::DeleteConnectorRequest()));
  ASSERT_TRUE(Call(ctx_, *v1_, &NodeManagerV1::TriggerDestinationGamEntitiesImport,
                   v1::TriggerDestinationGamEntitiesImportRequest()));

  std::vector<std::string> methods;
  for (const auto& call : node_->Calls()) methods.push_back(call.method);
  EXPECT_EQ(methods, (std::vector<std::string>{Path("GetSource"), Path("DeleteConnector"),
                                               Path("TriggerDestinationGamEntitiesImport")}));
}

TEST_F(BindingV1Test, AStatusErrorComesBackUnchanged) {
  node_->Push(Path("GetSDKBuild"), fake::Reply::Error(grpc::Status(grpc::StatusCode::NOT_FOUND, "no build")));
  errors::Result<v1::SDKBuild> got = Call(ctx_, *v1_, &NodeManagerV1::GetSDKBuild, v1::GetSDKBuildRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "rpc error: code = NotFound desc = no build");
  EXPECT_EQ(errors::GetCode(got.error()), errors::Code::kNotFound);
}

TEST_F(BindingV1Test, ClientStreamWithoutMessagesEndsWithAnEmptyReply) {
  auto stream = OpenStream(ctx_, *v1_, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(stream.has_value());
  errors::Result<google::protobuf::Empty> reply = (*stream)->CloseAndRecv();
  ASSERT_TRUE(reply.has_value()) << reply.error().Message();

  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  auto call = node_->Calls()[0];
  EXPECT_EQ(call.method, "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream");
  EXPECT_TRUE(call.requests.empty());
  EXPECT_EQ(call.client_end, fake::ClientEnd::kHalfClosed);
  EXPECT_TRUE(call.status.ok());
}

TEST_F(BindingV1Test, ClientStreamSendsEachMessageAsItWasWhenSent) {
  auto opened = OpenStream(ctx_, *v1_, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(opened.has_value());
  rpc::v1::NodeManager_ReplaceEventPropertyValueConfigsStreamClient& stream = **opened;
  // The caller refills one request for each batch, as the command line does.
  v1::ReplaceEventPropertyValueConfigsStreamRequest request;
  request.set_parent("nodes/n/eventSchemas/page_view");
  request.set_property_key("category");
  for (const char* value : {"first", "second"}) {
    request.clear_configs();
    request.add_configs()->set_value(value);
    ASSERT_FALSE(stream.Send(request));
  }
  ASSERT_TRUE(stream.CloseAndRecv().has_value());

  auto call = node_->Calls()[0];
  ASSERT_EQ(call.requests.size(), 2u);
  using Request = v1::ReplaceEventPropertyValueConfigsStreamRequest;
  ASSERT_NE(call.Request<Request>(1), nullptr);
  EXPECT_EQ(call.Request<Request>(0)->configs(0).value(), "first");
  EXPECT_EQ(call.Request<Request>(1)->configs(0).value(), "second");
  EXPECT_EQ(call.Request<Request>(1)->configs_size(), 1);
  EXPECT_EQ(call.Request<Request>(1)->property_key(), "category");
}

TEST_F(BindingV1Test, TheContextsDeadlineBecomesTheClientStreamsDeadline) {
  auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(30));
  const auto sent = std::chrono::system_clock::now();
  auto stream = OpenStream(ctx, *v1_, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->CloseAndRecv().has_value());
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

TEST_F(BindingV1Test, ClientStreamEndedWithAnErrorGivesTheStatusAndNoReply) {
  fake::StreamScript script;
  script.status = grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "unknown property");
  node_->PushStream(Path("ReplaceEventPropertyValueConfigsStream"), script);
  auto stream = OpenStream(ctx_, *v1_, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(stream.has_value());
  ASSERT_FALSE((*stream)->Send(v1::ReplaceEventPropertyValueConfigsStreamRequest()));
  errors::Result<google::protobuf::Empty> reply = (*stream)->CloseAndRecv();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().Message(), "rpc error: code = InvalidArgument desc = unknown property");
}

TEST_F(BindingV1Test, LongRunningOperationRepliesComeBackUnchanged) {
  // A running operation with its metadata, and a finished one with its result.
  v1::CreateAudienceEstimateMetadata metadata;
  metadata.mutable_audience_estimate()->set_name("nodes/n/audienceEstimates/e1");
  metadata.mutable_audience_estimate()->set_breakdown(v1::AudienceEstimate::ID_TYPE);
  google::longrunning::Operation running;
  running.set_name("operations/123");
  running.mutable_metadata()->PackFrom(metadata);
  v1::AudienceEstimate estimate;
  estimate.set_name("nodes/n/audienceEstimates/e1");
  estimate.set_cluster_count(42);
  estimate.set_state(v1::AudienceEstimate::COMPLETED);
  google::longrunning::Operation done = running;
  done.set_done(true);
  done.mutable_response()->PackFrom(estimate);
  node_->Push(Path("CreateAudienceEstimate"), fake::Reply::Of(running));
  node_->Push(Path("GetOperation"), fake::Reply::Of(done));

  errors::Result<google::longrunning::Operation> got =
      Call(ctx_, *v1_, &NodeManagerV1::CreateAudienceEstimate, v1::CreateAudienceEstimateRequest());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got, running)) << got->DebugString();
  v1::CreateAudienceEstimateMetadata got_metadata;
  ASSERT_TRUE(got->metadata().UnpackTo(&got_metadata));
  EXPECT_EQ(got_metadata.audience_estimate().name(), "nodes/n/audienceEstimates/e1");

  google::longrunning::GetOperationRequest get;
  get.set_name("operations/123");
  errors::Result<google::longrunning::Operation> finished = Call(ctx_, *v1_, &NodeManagerV1::GetOperation, get);
  ASSERT_TRUE(finished.has_value()) << finished.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*finished, done));

  // The JSON printer finds the packed version-1 types by name.
  auto json = lib::protojson::PrintCompact(*finished);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json,
            R"({"name":"operations/123","metadata":{"@type":"type.googleapis.com/corvane.admin.v1alpha.)"
            R"(CreateAudienceEstimateMetadata","audience_estimate":{"name":"nodes/n/audienceEstimates/e1",)"
            R"("breakdown":"ID_TYPE"}},"done":true,"response":{"@type":"type.googleapis.com/)"
            R"(corvane.admin.v1alpha.AudienceEstimate","name":"nodes/n/audienceEstimates/e1",)"
            R"("cluster_count":"42","state":"COMPLETED"}})");

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].method, "/corvane.admin.v1alpha.NodeManager/GetOperation");
  ASSERT_NE(calls[1].Request<google::longrunning::GetOperationRequest>(), nullptr);
  EXPECT_EQ(calls[1].Request<google::longrunning::GetOperationRequest>()->name(), "operations/123");
}

}  // namespace
}  // namespace corvane::client::admin
