// The version-1 service served from an in-process gRPC server through its
// generated description and called through the client object: a unary call
// reaches the implementation and its reply comes back, an interceptor that
// answers itself keeps the call from the server, operations left to the base
// answer UNIMPLEMENTED, and the client stream, opened through the client
// object, ends with SendAndClose or with the server's error; the descriptor
// path's handle of it waits for the header in Header, ends once and sends
// nothing after its end. The version-0 service: server_v0_test.cc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <grpcpp/server_context.h>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/call_v1.h"
#include "client/admin/server.h"
#include "client/admin/server_test_fixture.h"
#include "client/admin/streams.h"
#include "lib/context/context.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace pb = google::protobuf;
namespace v1alpha = ::corvane::admin::v1alpha;
using servetest::TestServer;
using servetest::Value;

// GetSource answers a source of the asked name; the value-configuration
// stream counts what each message carries, then answers once, with a header
// and a trailer of its own; it refuses an unknown event schema.
class Node final : public rpc::v1::UnimplementedNodeManagerServer {
 public:
  grpc::Status GetSource(grpc::ServerContext* context, const v1alpha::GetSourceRequest* request,
                         v1alpha::Source* response) override {
    std::lock_guard lock(mu_);
    sources_asked_.push_back(request->name());
    auto token = context->client_metadata().find("authorization");
    if (token != context->client_metadata().end()) token_ = std::string(token->second.data(), token->second.size());
    response->set_name(request->name());
    response->set_display_name("Web");
    return grpc::Status::OK;
  }

  grpc::Status ReplaceEventPropertyValueConfigsStream(
      rpc::v1::NodeManager_ReplaceEventPropertyValueConfigsStreamServer* stream) override {
    if (errors::Error err = stream->SetHeader({{"x-node", "n1"}})) {
      return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    }
    stream->SetTrailer({{"x-configs", "replaced"}});
    for (;;) {
      errors::Result<v1alpha::ReplaceEventPropertyValueConfigsStreamRequest> request = stream->Recv();
      if (!request) {
        if (!errors::Is(request.error(), errors::ErrEOF())) {
          return grpc::Status(grpc::StatusCode::INTERNAL, request.error().Message());
        }
        break;
      }
      if (request->parent() == "nodes/n1/eventSchemas/missing") {
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "no event schema missing");
      }
      std::lock_guard lock(mu_);
      batches_.push_back(request->configs_size());
    }
    if (errors::Error err = stream->SendAndClose(pb::Empty())) {
      return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    }
    return grpc::Status::OK;
  }

  std::vector<std::string> sources_asked() const {
    std::lock_guard lock(mu_);
    return sources_asked_;
  }
  std::vector<int> batches() const {
    std::lock_guard lock(mu_);
    return batches_;
  }
  std::string token() const {
    std::lock_guard lock(mu_);
    return token_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> sources_asked_;
  std::vector<int> batches_;
  std::string token_;
};

class ServeV1Test : public ::testing::Test {
 protected:
  std::unique_ptr<TestServer> Start(UnaryServerInterceptor interceptor = nullptr, bool tls = false) {
    return TestServer::Start({{&rpc::v1::NodeManager_ServiceDesc, &node_}}, std::move(interceptor), tls);
  }

  Node node_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(ServeV1Test, UnaryCallThroughTheClientObjectReachesTheImplementationAndItsReplyComesBack) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v1 = NewNodeManagerV1Client(server->Channel());
  v1alpha::GetSourceRequest request;
  request.set_name("nodes/n1/sources/s1");

  errors::Result<v1alpha::Source> source = Call(ctx_, *v1, &NodeManagerV1::GetSource, request);
  ASSERT_TRUE(source.has_value()) << source.error().Message();
  EXPECT_EQ(source->name(), "nodes/n1/sources/s1");
  EXPECT_EQ(source->display_name(), "Web");
  EXPECT_EQ(node_.sources_asked(), std::vector<std::string>{"nodes/n1/sources/s1"});
}

TEST_F(ServeV1Test, AnOperationLeftToTheBaseAnswersUnimplemented) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v1 = NewNodeManagerV1Client(server->Channel());
  errors::Result<pb::Empty> deleted = Call(ctx_, *v1, &NodeManagerV1::DeleteConnector, v1alpha::DeleteConnectorRequest());
  ASSERT_FALSE(deleted.has_value());
  auto status = errors::StatusOf(deleted.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(status->error_message(), "method DeleteConnector not implemented");
}

TEST_F(ServeV1Test, AnInterceptorThatAnswersItselfKeepsTheCallFromTheServer) {
  std::mutex mu;
  std::vector<std::string> full_methods;
  auto server = Start([&](grpc::ServerContext* context, const pb::MessageLite& request, const UnaryServerInfo& info,
                          const UnaryHandler& next) {
    {
      std::lock_guard lock(mu);
      full_methods.emplace_back(info.full_method);
    }
    if (request.GetTypeName() == "corvane.admin.v1alpha.GetSourceRequest") {
      return UnaryResult{nullptr, grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no sources today")};
    }
    return next(context, request);
  });
  ASSERT_NE(server, nullptr);
  auto v1 = NewNodeManagerV1Client(server->Channel());

  errors::Result<v1alpha::Source> source = Call(ctx_, *v1, &NodeManagerV1::GetSource, v1alpha::GetSourceRequest());
  ASSERT_FALSE(source.has_value());
  auto status = errors::StatusOf(source.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(status->error_message(), "no sources today");
  EXPECT_TRUE(node_.sources_asked().empty());

  // Passed on, the next step reaches the base.
  errors::Result<pb::Empty> deleted = Call(ctx_, *v1, &NodeManagerV1::DeleteConnector, v1alpha::DeleteConnectorRequest());
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(errors::StatusOf(deleted.error())->error_code(), grpc::StatusCode::UNIMPLEMENTED);

  std::lock_guard lock(mu);
  EXPECT_EQ(full_methods, (std::vector<std::string>{"/corvane.admin.v1alpha.NodeManager/GetSource",
                                                    "/corvane.admin.v1alpha.NodeManager/DeleteConnector"}));
}

using ConfigStream = rpc::v1::NodeManager_ReplaceEventPropertyValueConfigsStreamClient;

TEST_F(ServeV1Test, TheClientStreamEndsWithSendAndClose) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v1 = NewNodeManagerV1Client(server->Channel());

  struct Case {
    const char* label;
    std::vector<int> batches;
    bool untyped;  // SendMsg, then CloseSend and RecvMsg in place of Send and CloseAndRecv
  };
  const Case cases[] = {{"no message", {}, false},
                        {"three batches", {2, 0, 4}, false},
                        {"two batches, untyped", {1, 3}, true}};
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = OpenStream(ctx_, *v1, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    ConfigStream& stream = **opened;
    EXPECT_NE(stream.Context()->peer().find(server->target()), std::string::npos) << stream.Context()->peer();
    v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
    request.set_parent("nodes/n1/eventSchemas/e1");
    for (int configs : c.batches) {
      request.clear_configs();  // the same message, refilled per batch
      for (int i = 0; i < configs; ++i) request.add_configs()->set_value("v" + std::to_string(i));
      ASSERT_FALSE(c.untyped ? stream.SendMsg(request) : stream.Send(request));
    }
    if (c.untyped) {
      ASSERT_FALSE(stream.CloseSend());
      pb::Empty reply;
      errors::Error err = stream.RecvMsg(&reply);
      ASSERT_FALSE(err) << err.Message();
    } else {
      errors::Result<pb::Empty> reply = stream.CloseAndRecv();
      ASSERT_TRUE(reply.has_value()) << reply.error().Message();
    }
    std::vector<int> batches = node_.batches();
    ASSERT_GE(batches.size(), before);
    EXPECT_EQ(std::vector<int>(batches.begin() + static_cast<std::ptrdiff_t>(before), batches.end()), c.batches);
    before = batches.size();

    // The header and the trailer that the server set; the reply was the end.
    errors::Result<Metadata> header = stream.Header();
    ASSERT_TRUE(header.has_value()) << header.error().Message();
    EXPECT_EQ(Value(*header, "x-node"), "n1");
    EXPECT_EQ(Value(stream.Trailer(), "x-configs"), "replaced");
    pb::Empty more;
    EXPECT_TRUE(errors::Is(stream.RecvMsg(&more), errors::ErrEOF()));
  }
}

TEST_F(ServeV1Test, TheClientStreamGivesTheServersErrorAndRefusesAnotherMessageType) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v1 = NewNodeManagerV1Client(server->Channel());
  const std::string not_found = "rpc error: code = NotFound desc = no event schema missing";

  // The server ends the stream at its first message: the reply's receive
  // gives its error, and so does every receive after it.
  auto opened = OpenStream(ctx_, *v1, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  ConfigStream& refused = **opened;
  v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
  request.set_parent("nodes/n1/eventSchemas/missing");
  request.add_configs()->set_value("v0");
  ASSERT_FALSE(refused.Send(request));
  errors::Result<pb::Empty> reply = refused.CloseAndRecv();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().Message(), not_found);
  EXPECT_EQ(errors::StatusOf(reply.error())->error_code(), grpc::StatusCode::NOT_FOUND);
  pb::Empty again;
  EXPECT_EQ(refused.RecvMsg(&again).Message(), not_found);
  EXPECT_EQ(Value(refused.Trailer(), "x-configs"), "replaced");

  // A message of another type is refused and not sent; the stream goes on.
  size_t before = node_.batches().size();
  auto second = OpenStream(ctx_, *v1, &NodeManagerV1::ReplaceEventPropertyValueConfigsStream);
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  ConfigStream& stream = **second;
  v1alpha::GetSourceRequest other;
  other.set_name("nodes/n1/sources/s1");
  EXPECT_EQ(stream.SendMsg(other).Message(),
            "send: the stream sends corvane.admin.v1alpha.ReplaceEventPropertyValueConfigsStreamRequest, not "
            "corvane.admin.v1alpha.GetSourceRequest");
  request.set_parent("nodes/n1/eventSchemas/e1");
  ASSERT_FALSE(stream.SendMsg(request));
  ASSERT_TRUE(stream.CloseAndRecv().has_value());
  EXPECT_EQ(node_.batches().size(), before + 1);
}

TEST_F(ServeV1Test, TheDescriptorPathsClientStreamHeaderWaitsForTheHeader) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  ServiceClients clients(server->Channel());
  struct Case {
    const char* label;
    const char* parent;
    bool other_thread_asks;  // Header on another thread while this one sends; else on this one, after the send
    std::string want;        // CloseAndRecv's error; empty for the reply
  };
  const Case cases[] = {
      {"on another thread, while the messages are sent", "nodes/n1/eventSchemas/e1", true, ""},
      {"on the sending thread before CloseAndRecv; the node ends the stream at the message",
       "nodes/n1/eventSchemas/missing", false,
       "rpc error: code = NotFound desc = no event schema missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::minutes(1));  // a guard against a hang
    auto opened = OpenClientStream(ctx, clients, rpc::v1::ReplaceEventPropertyValueConfigsStream);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    ReplaceEventPropertyValueConfigsStream& stream = **opened;
    std::atomic<pid_t> asking = 0;
    Metadata others_header;
    std::jthread other;
    if (c.other_thread_asks) {
      other = std::jthread([&] {
        asking = gettid();
        asking.notify_one();
        others_header = servetest::Copied(stream.Header());
      });
      asking.wait(0);
      ASSERT_TRUE(servetest::WaitUntilAsleep(asking)) << "Header did not wait";
    }
    v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
    request.set_parent(c.parent);
    request.add_configs()->set_value("v0");
    ASSERT_FALSE(stream.Send(request));
    if (!c.other_thread_asks) {
      EXPECT_EQ(Value(servetest::Copied(stream.Header()), "x-node"), "n1");
    }
    errors::Result<pb::Empty> reply = stream.CloseAndRecv();
    EXPECT_EQ(reply ? "" : reply.error().Message(), c.want);
    if (other.joinable()) {
      other.join();
      EXPECT_EQ(Value(others_header, "x-node"), "n1");
    }
    EXPECT_EQ(Value(servetest::Copied(stream.Header()), "x-node"), "n1") << "after the end";
  }
}

TEST_F(ServeV1Test, TheDescriptorPathsClientStreamEndsOnceAndSendsNothingAfterTheEnd) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  ServiceClients clients(server->Channel());
  const std::string not_found = "rpc error: code = NotFound desc = no event schema missing";
  struct Case {
    const char* label;
    const char* parent;
    std::string ends;  // CloseAndRecv's error; empty for the reply
    // After one message and CloseAndRecv: the error of the step under test.
    std::function<errors::Error(ReplaceEventPropertyValueConfigsStream&)> act;
    std::string want;
  };
  auto again = [](ReplaceEventPropertyValueConfigsStream& stream) {
    errors::Result<pb::Empty> reply = stream.CloseAndRecv();
    return reply ? errors::Error() : reply.error();
  };
  const Case cases[] = {
      {"a second CloseAndRecv gives the reply again", "nodes/n1/eventSchemas/e1", "", again, ""},
      {"a second CloseAndRecv gives the node's error again", "nodes/n1/eventSchemas/missing", not_found, again,
       not_found},
      {"a send after CloseAndRecv is not sent", "nodes/n1/eventSchemas/e1", "",
       [](ReplaceEventPropertyValueConfigsStream& stream) {
         v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
         request.set_parent("nodes/n1/eventSchemas/e1");
         return stream.Send(request);
       },
       "send: the sending side of the stream is closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::minutes(1));  // a guard against a hang
    auto opened = OpenClientStream(ctx, clients, rpc::v1::ReplaceEventPropertyValueConfigsStream);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    ReplaceEventPropertyValueConfigsStream& stream = **opened;
    size_t before = node_.batches().size();
    v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
    request.set_parent(c.parent);
    request.add_configs()->set_value("v0");
    ASSERT_FALSE(stream.Send(request));
    errors::Result<pb::Empty> reply = stream.CloseAndRecv();
    EXPECT_EQ(reply ? "" : reply.error().Message(), c.ends);

    EXPECT_EQ(c.act(stream).Message(), c.want);
    EXPECT_EQ(node_.batches().size(), before + (reply ? 1 : 0)) << "only the first message reached the node";
    EXPECT_EQ(Value(servetest::Copied(stream.Trailer()), "x-configs"), "replaced");
  }
}

TEST_F(ServeV1Test, TheAdminConnectionKeepsOneVersion1ClientObjectOverItsChannel) {
  auto server = Start(nullptr, /*tls=*/true);
  ASSERT_NE(server, nullptr);
  std::unique_ptr<NodeClient> node = server->Connect();
  ASSERT_NE(node, nullptr);
  NodeManagerV1* v1 = node->V1();
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(node->V1(), v1);  // made once, then kept

  v1alpha::GetSourceRequest request;
  request.set_name("nodes/n1/sources/s2");
  errors::Result<v1alpha::Source> source = Call(
      *v1, &NodeManagerV1::GetSource, request, [&](grpc::ClientContext* call) { return node->PrepareCall(ctx_, call); });
  ASSERT_TRUE(source.has_value()) << source.error().Message();
  EXPECT_EQ(source->name(), "nodes/n1/sources/s2");
  EXPECT_EQ(node_.token(), "Bearer t0k3n");
}

}  // namespace
}  // namespace corvane::client::admin
