// The fake node itself: what it records of a call, how scripted replies,
// pages and streams come back, that it serves any linked service, and its
// HTTP side for discovery and uploads.
#include "tests/fakenode/fake_node.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/labels.pb.h"
#include "admin/v0/partners.pb.h"
#include "admin/v0/public.pb.h"
#include "admin/v0/sources.pb.h"
#include "client/admin/call_v0.h"
#include "tests/fakenode/push_source.h"

namespace corvane::tests::fakenode {
namespace {

namespace admin = ::admin;  // the version-0 schema, not corvane::admin
using client::admin::NewNodeManagerClient;
using client::admin::NodeManagerV0;

// One unary call of `path` through gRPC's generic stub, which knows no
// service: the status and the reply's bytes.
std::pair<grpc::Status, std::string> GenericUnary(const std::shared_ptr<grpc::Channel>& channel,
                                                  const std::string& path, const std::string& request_bytes) {
  grpc::GenericStub generic(channel);
  grpc::ClientContext ctx;
  grpc::ByteBuffer response;
  grpc::Status status;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  grpc::Slice slice(request_bytes);
  grpc::ByteBuffer request(&slice, 1);
  generic.UnaryCall(&ctx, path, grpc::StubOptions(), &request, &response, [&](grpc::Status s) {
    std::lock_guard lock(mu);
    status = std::move(s);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
  std::string bytes;
  if (status.ok()) {
    std::vector<grpc::Slice> slices;
    if (response.Dump(&slices).ok()) {
      for (const grpc::Slice& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
    }
  }
  return {status, bytes};
}

class FakeNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    client_ = NewNodeManagerClient(node_->NewChannel());
  }

  std::unique_ptr<FakeNode> node_;
  std::unique_ptr<NodeManagerV0> client_;
};

TEST_F(FakeNodeTest, RecordsMetadataDeadlineAndEncodingOfEachCall) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = node_->cert_pem();
  grpc::ChannelArguments args;
  args.SetUserAgentPrefix("corvane-cli/v57.15.0");
  auto client = NewNodeManagerClient(grpc::CreateCustomChannel(node_->grpc_target(), grpc::SslCredentials(tls), args));

  auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(20);
  grpc::ClientContext with;
  with.set_deadline(deadline);
  with.set_compression_algorithm(GRPC_COMPRESS_GZIP);
  with.AddMetadata("authorization", "Bearer abc");
  with.AddMetadata("sentry-trace", "0123456789abcdef0123456789abcdef-0123456789abcdef-0");
  admin::Account account;
  const auto sent = std::chrono::system_clock::now();
  ASSERT_TRUE(client->GetCurrentAccount(&with, admin::GetCurrentAccountRequest(), &account).ok());
  const auto answered = std::chrono::system_clock::now();
  grpc::ClientContext without;
  ASSERT_TRUE(client->GetCurrentAccount(&without, admin::GetCurrentAccountRequest(), &account).ok());

  // The client learns of a call's end before the node has marked it over.
  ASSERT_TRUE(node_->WaitUntilAllDone());
  auto calls = node_->Calls("/admin.NodeManager/GetCurrentAccount");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Headers("authorization"), std::vector<std::string>{"Bearer abc"});
  EXPECT_EQ(calls[0].Header("sentry-trace"), "0123456789abcdef0123456789abcdef-0123456789abcdef-0");
  EXPECT_TRUE(calls[0].Header("user-agent").starts_with("corvane-cli/v57.15.0 ")) << calls[0].Header("user-agent");
  EXPECT_EQ(calls[0].encoding, "gzip");
  // The node counts the time left from when the call reached it, which is
  // no earlier than it was sent and no later than it was answered; the
  // transport rounds the time left up a little.
  ASSERT_TRUE(calls[0].deadline.has_value());
  EXPECT_GE(*calls[0].deadline, deadline - std::chrono::seconds(1));
  EXPECT_LE(*calls[0].deadline, deadline + (answered - sent) + std::chrono::seconds(1));
  EXPECT_TRUE(calls[0].done);

  EXPECT_EQ(calls[1].Header("authorization"), "");
  EXPECT_EQ(calls[1].encoding, "identity");
  EXPECT_FALSE(calls[1].deadline.has_value());
}

TEST_F(FakeNodeTest, RepliesComeFromTheQueueThenTheResponderThenEmpty) {
  const std::string method = "/admin.NodeManager/GetLabel";
  auto label = [](int id) {
    admin::Label l;
    l.set_id(id);
    return l;
  };
  node_->Push(method, Reply::Of(label(1)));
  node_->Push(method, Reply::Error(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no")));
  auto call = [&](int id) {
    grpc::ClientContext ctx;
    admin::GetLabelRequest request;
    request.set_id(id);
    admin::Label reply;
    grpc::Status status = client_->GetLabel(&ctx, request, &reply);
    return std::pair{status, reply};
  };
  EXPECT_EQ(call(10).second.id(), 1);
  EXPECT_EQ(call(11).first.error_code(), grpc::StatusCode::PERMISSION_DENIED);
  auto empty = call(12);
  EXPECT_TRUE(empty.first.ok());
  EXPECT_EQ(empty.second.ByteSizeLong(), 0u);

  node_->SetResponder(method, [&](const google::protobuf::Message& request) {
    return Reply::Of(label(dynamic_cast<const admin::GetLabelRequest&>(request).id() * 2));
  });
  EXPECT_EQ(call(21).second.id(), 42);
}

TEST_F(FakeNodeTest, ServesVersionZeroListsPageByPage) {
  std::vector<MessagePtr> labels;
  for (int i = 1; i <= 5; ++i) {
    admin::Label l;
    l.set_id(i);
    labels.push_back(Share(l));
  }
  node_->ServePages("/admin.NodeManager/ListLabels", labels);
  struct Case {
    std::optional<std::pair<int, int>> page;  // page, size
    std::vector<int> ids;
    bool has_more;
  };
  for (const Case& c : {Case{std::pair{0, 2}, {1, 2}, true}, Case{std::pair{1, 2}, {3, 4}, true},
                        Case{std::pair{2, 2}, {5}, false}, Case{std::pair{3, 2}, {}, false},
                        Case{std::pair{0, 100}, {1, 2, 3, 4, 5}, false}, Case{std::nullopt, {1, 2, 3, 4, 5}, false}}) {
    admin::ListLabelsRequest request;
    if (c.page) {
      request.mutable_pagination()->set_page(c.page->first);
      request.mutable_pagination()->set_size(c.page->second);
    }
    grpc::ClientContext ctx;
    admin::ListLabelsResponse response;
    ASSERT_TRUE(client_->ListLabels(&ctx, request, &response).ok());
    std::vector<int> ids;
    for (const auto& l : response.data()) ids.push_back(l.id());
    EXPECT_EQ(ids, c.ids) << request.ShortDebugString();
    EXPECT_EQ(response.pagination().has_more(), c.has_more) << request.ShortDebugString();
    EXPECT_EQ(response.pagination().total(), 5);
  }
}

TEST_F(FakeNodeTest, AnUnknownMethodIsUnimplementedAndRecorded) {
  auto [status, reply] = GenericUnary(node_->NewChannel(), "/admin.NodeManager/NoSuchMethod", "");
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  ASSERT_EQ(node_->Calls().size(), 1u);
  EXPECT_EQ(node_->Calls()[0].method, "/admin.NodeManager/NoSuchMethod");
}

TEST_F(FakeNodeTest, ServesAnyServiceLinkedIntoTheProgram) {
  admin::NodeMetadata metadata;
  metadata.add_experimental_flags("beta");
  node_->Push("admin.InstanceManager/GetNodeMetadata", Reply::Of(metadata));
  // The program has no client of this service: the call is made by its path.
  auto [status, reply] = GenericUnary(node_->NewChannel(), "/admin.InstanceManager/GetNodeMetadata",
                                      admin::GetNodeMetadataRequest().SerializeAsString());
  ASSERT_TRUE(status.ok()) << status.error_message();
  admin::NodeMetadata got;
  ASSERT_TRUE(got.ParseFromString(reply));
  EXPECT_EQ(got.experimental_flags(0), "beta");
}

TEST_F(FakeNodeTest, PushStreamAnswersEachBatchAndRecordsHowTheClientEnded) {
  node_->SetStreamDefault(kPushSourceStream,
                          StatsPerBatch([](const fabric::Profile& p) { return p.id() == "e:bad"; }));
  grpc::ClientContext ctx;
  auto opened = client_->PushSourceStream(&ctx);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  auto& stream = *opened;
  admin::StreamingPushSourceRequest open;
  open.mutable_sourceid()->set_id(5);
  admin::StreamingPushSourceRequest batch;
  for (const char* id : {"e:a", "e:bad", "e:c"}) batch.mutable_profiles()->add_profiles()->set_id(id);
  ASSERT_FALSE(stream->Send(open));
  ASSERT_FALSE(stream->Send(batch));
  ASSERT_FALSE(stream->CloseSend());
  std::vector<admin::StreamingPushSourceResponse> responses;
  lib::errors::Result<admin::StreamingPushSourceResponse> r;
  while ((r = stream->Recv())) responses.push_back(*r);
  EXPECT_TRUE(lib::errors::Is(r.error(), lib::errors::ErrEOF())) << r.error().Message();

  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].error().offset(), 1);
  EXPECT_EQ(responses[0].error().profile().id(), "e:bad");
  EXPECT_EQ(responses[1].stats().accepted(), 2);
  EXPECT_EQ(responses[1].stats().dismissed(), 1);
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].requests.size(), 2u);
  EXPECT_EQ(node_->Calls()[0].client_end, ClientEnd::kHalfClosed);
}

TEST_F(FakeNodeTest, AClientThatDoesNotTrustTheCertificateCannotConnect) {
  auto client = NewNodeManagerClient(
      grpc::CreateChannel(node_->grpc_target(), grpc::SslCredentials(grpc::SslCredentialsOptions())));
  grpc::ClientContext ctx;
  // A guard against a hang: the refused handshake ends the call long before.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(2));
  admin::Account account;
  EXPECT_EQ(client->GetCurrentAccount(&ctx, admin::GetCurrentAccountRequest(), &account).error_code(),
            grpc::StatusCode::UNAVAILABLE);
  EXPECT_TRUE(node_->Calls().empty());
}

TEST_F(FakeNodeTest, DiscoveryAnswersOverHttpsWithTheConfigurationInWireForm) {
  admin::ConfigurationInfo info;
  info.set_version("v57.1.0");
  info.set_auth0_domain("login.example.com");
  node_->SetConfiguration(info);

  httplib::SSLClient client("127.0.0.1", node_->https_port());
  client.set_ca_cert_path(node_->cert_file().c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/admin/configure", {{"Accept", "application/protobuf"}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/protobuf");
  admin::ConfigurationInfo got;
  ASSERT_TRUE(got.ParseFromString(res->body));
  EXPECT_EQ(got.version(), "v57.1.0");
  EXPECT_EQ(got.auth0_domain(), "login.example.com");

  node_->SetConfigurationFailure(404, "not here");
  auto failed = client.Get("/configure");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 404);

  auto exchanges = node_->HttpExchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].method, "GET");
  EXPECT_EQ(exchanges[0].path, "/admin/configure");
  EXPECT_TRUE(exchanges[0].tls);
  EXPECT_EQ(exchanges[0].Header("accept"), "application/protobuf");
}

TEST_F(FakeNodeTest, UploadsAreRecordedWithBodyAndContentType) {
  httplib::Client client(node_->http_url());
  auto res = client.Put("/bucket/data.csv?X-Signature=abc", "id,trait_a\ne:1,x\n", "text/csv");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);

  node_->SetUploadReply(403, "signature expired");
  auto denied = client.Put("/bucket/other.csv", "x", "text/plain");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 403);
  EXPECT_EQ(denied->body, "signature expired");

  auto exchanges = node_->HttpExchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].method, "PUT");
  EXPECT_EQ(exchanges[0].path, "/bucket/data.csv");
  EXPECT_EQ(exchanges[0].query, "X-Signature=abc");
  EXPECT_FALSE(exchanges[0].tls);
  EXPECT_EQ(exchanges[0].Header("Content-Type"), "text/csv");
  EXPECT_EQ(exchanges[0].body, "id,trait_a\ne:1,x\n");
}

}  // namespace
}  // namespace corvane::tests::fakenode
