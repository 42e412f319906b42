// The version-0 service served from an in-process gRPC server through its
// generated description and called through the client object: unary calls
// reach the implementation and its reply comes back, the interceptor sees
// the call information, operations left to the base answer UNIMPLEMENTED, a
// request that does not decode reaches neither the interceptor nor the
// server, and the profile stream, opened through the client object, answers
// each batch with its statistics and ends as the server ends it; through it
// and through the descriptor path's handle, a Header on the sending or the
// receiving thread waits for a header that comes late, and a misused or
// ended stream gives errors, never an abort. The version-1 service:
// server_v1_test.cc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/server_context.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.server.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/call_v0.h"
#include "client/admin/server.h"
#include "client/admin/server_test_fixture.h"
#include "lib/context/context.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace pb = google::protobuf;
using pb::util::MessageDifferencer;
using servetest::TestServer;
using servetest::Value;

// GetAccount answers the asked account; the profile stream answers every
// batch of profiles with its count, with a header and a trailer of its own,
// and refuses the paused source 13 after its opening message. The late
// sources wait after their opening message until the test lets them go on
// (Let): then 21 gets the header alone and its stream goes on, and 22 gets
// its stream ended with OK, the header coming with the end.
class Node final : public rpc::v0::UnimplementedNodeManagerServer {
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
    if (errors::Error err = stream->SetHeader({{"x-node", "n0"}})) {
      return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
    }
    stream->SetTrailer({{"x-batches", "counted"}});
    for (;;) {
      errors::Result<::admin::StreamingPushSourceRequest> request = stream->Recv();
      if (!request) {
        if (errors::Is(request.error(), errors::ErrEOF())) return grpc::Status::OK;
        return grpc::Status(grpc::StatusCode::INTERNAL, request.error().Message());
      }
      {
        std::lock_guard lock(mu_);
        pushed_.push_back(*request);
      }
      const int source = request->has_sourceid() ? request->sourceid().id() : 0;
      if (source == 13) return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "source 13 is paused");
      if (source == 21 || source == 22) {
        if (!let_.try_acquire_for(std::chrono::minutes(1))) {  // a guard against a hang
          return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "the test did not let the stream go on");
        }
        if (source == 22) return grpc::Status::OK;
        if (errors::Error err = stream->SendHeader({})) return grpc::Status(grpc::StatusCode::INTERNAL, err.Message());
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
  // What the profile streams received, in order.
  std::vector<::admin::StreamingPushSourceRequest> pushed() const {
    std::lock_guard lock(mu_);
    return pushed_;
  }
  // Lets one stream of a late source go on.
  void Let() { let_.release(); }

 private:
  std::counting_semaphore<> let_{0};
  mutable std::mutex mu_;
  std::vector<::admin::GetAccountRequest> requests_;
  std::string token_;
  std::vector<::admin::StreamingPushSourceRequest> pushed_;
};

class ServeV0Test : public ::testing::Test {
 protected:
  std::unique_ptr<TestServer> Start(UnaryServerInterceptor interceptor = nullptr, bool tls = false) {
    return TestServer::Start({{&rpc::v0::NodeManager_ServiceDescription, &node_}}, std::move(interceptor), tls);
  }

  Node node_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(ServeV0Test, UnaryCallThroughTheClientObjectReachesTheImplementationAndItsReplyComesBack) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  ::admin::GetAccountRequest request;
  request.set_id(7);

  errors::Result<::admin::Account> account = Call(ctx_, *v0, &NodeManagerV0::GetAccount, request);
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 7);
  EXPECT_EQ(account->name(), "Ada");
  ASSERT_EQ(node_.requests().size(), 1u);
  EXPECT_TRUE(MessageDifferencer::Equals(node_.requests()[0], request));
}

TEST_F(ServeV0Test, AnOperationLeftToTheBaseAnswersUnimplemented) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  errors::Result<::admin::Account> account =
      Call(ctx_, *v0, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
  ASSERT_FALSE(account.has_value());
  auto status = errors::StatusOf(account.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(status->error_message(), "method GetCurrentAccount not implemented");
}

TEST_F(ServeV0Test, TheInterceptorSeesTheServerAndTheFullMethodNameAndGoesOn) {
  std::mutex mu;
  std::vector<std::string> full_methods;
  std::vector<std::string> request_types;
  std::vector<ServiceImplementation*> servers;
  auto server = Start([&](grpc::ServerContext* context, const pb::MessageLite& request, const UnaryServerInfo& info,
                          const UnaryHandler& next) {
    {
      std::lock_guard lock(mu);
      full_methods.emplace_back(info.full_method);
      request_types.push_back(request.GetTypeName());
      servers.push_back(info.server);
    }
    return next(context, request);
  });
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  ::admin::GetAccountRequest request;
  request.set_id(3);

  errors::Result<::admin::Account> account = Call(ctx_, *v0, &NodeManagerV0::GetAccount, request);
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 3);
  std::lock_guard lock(mu);
  EXPECT_EQ(full_methods, std::vector<std::string>{"/admin.NodeManager/GetAccount"});
  EXPECT_EQ(request_types, std::vector<std::string>{"admin.GetAccountRequest"});
  EXPECT_EQ(servers, std::vector<ServiceImplementation*>{&node_});
  EXPECT_EQ(node_.requests().size(), 1u);
}

TEST_F(ServeV0Test, ARequestThatDoesNotDecodeReachesNeitherTheInterceptorNorTheServer) {
  int intercepted = 0;
  auto server = Start([&](grpc::ServerContext* context, const pb::MessageLite& request, const UnaryServerInfo&,
                          const UnaryHandler& next) {
    ++intercepted;
    return next(context, request);
  });
  ASSERT_NE(server, nullptr);
  grpc::GenericStub generic(server->Channel());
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
  EXPECT_TRUE(node_.requests().empty());
}

::admin::StreamingPushSourceRequest Profiles(int profiles) {
  ::admin::StreamingPushSourceRequest request;
  auto* batch = request.mutable_profiles();
  for (int i = 0; i < profiles; ++i) batch->add_profiles()->set_id("p" + std::to_string(i));
  return request;
}

TEST_F(ServeV0Test, PushSourceStreamAnswersEachBatchWithItsStatistics) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  auto opened = OpenStream(ctx_, *v0, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  rpc::v0::NodeManager_PushSourceStreamClient& stream = **opened;
  EXPECT_NE(stream.Context()->peer().find(server->target()), std::string::npos) << stream.Context()->peer();

  // The typed and the untyped operations carry the same messages.
  ::admin::StreamingPushSourceRequest open;
  open.mutable_sourceid()->set_id(42);
  ASSERT_FALSE(stream.SendMsg(open));
  struct Batch {
    int profiles;
    bool untyped;
  };
  std::vector<int> accepted;
  for (Batch batch : {Batch{3, false}, Batch{1, true}, Batch{5, false}}) {
    SCOPED_TRACE(batch.untyped ? "SendMsg and RecvMsg" : "Send and Recv");
    ::admin::StreamingPushSourceRequest request = Profiles(batch.profiles);
    ASSERT_FALSE(batch.untyped ? stream.SendMsg(request) : stream.Send(request));
    ::admin::StreamingPushSourceResponse stats;
    if (batch.untyped) {
      errors::Error err = stream.RecvMsg(&stats);
      ASSERT_FALSE(err) << err.Message();
    } else {
      errors::Result<::admin::StreamingPushSourceResponse> got = stream.Recv();
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      stats = *got;
    }
    ASSERT_TRUE(stats.has_stats());
    accepted.push_back(stats.stats().accepted());
  }
  EXPECT_EQ(accepted, (std::vector<int>{3, 1, 5}));

  // The header that the server set arrived with the first reply.
  errors::Result<Metadata> header = stream.Header();
  ASSERT_TRUE(header.has_value()) << header.error().Message();
  EXPECT_EQ(Value(*header, "x-node"), "n0");
  EXPECT_EQ(Value(stream.Trailer(), "x-batches"), "<none>") << "the trailer comes with the end";

  // Half-closed, the server ends the stream with OK: the end of the stream,
  // on every receive after it, and the trailer.
  ASSERT_FALSE(stream.CloseSend());
  for (int i = 0; i < 2; ++i) {
    errors::Result<::admin::StreamingPushSourceResponse> end = stream.Recv();
    ASSERT_FALSE(end.has_value());
    EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF())) << end.error().Message();
  }
  ::admin::StreamingPushSourceResponse none;
  EXPECT_TRUE(errors::Is(stream.RecvMsg(&none), errors::ErrEOF()));
  EXPECT_EQ(Value(stream.Trailer(), "x-batches"), "counted");
  EXPECT_EQ(node_.pushed().size(), 4u);
}

TEST_F(ServeV0Test, PushSourceStreamHeaderWaitsForTheServersHeader) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  auto opened = OpenStream(ctx_, *v0, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  rpc::v0::NodeManager_PushSourceStreamClient& stream = **opened;

  ASSERT_FALSE(stream.Send(Profiles(2)));
  // Before any receive: Header waits for the header, which the server sends
  // with its first reply; the reply is still there to receive.
  errors::Result<Metadata> header = stream.Header();
  ASSERT_TRUE(header.has_value()) << header.error().Message();
  EXPECT_EQ(Value(*header, "x-node"), "n0");
  errors::Result<::admin::StreamingPushSourceResponse> stats = stream.Recv();
  ASSERT_TRUE(stats.has_value()) << stats.error().Message();
  EXPECT_EQ(stats->stats().accepted(), 2);
  ASSERT_FALSE(stream.CloseSend());
  EXPECT_TRUE(errors::Is(stream.Recv().error(), errors::ErrEOF()));
}

// The profile stream through either of its handles: the client object's
// typed handle or the descriptor path's, whose end Finish tells.
struct PushHandle {
  std::function<errors::Error(const ::admin::StreamingPushSourceRequest&)> send;
  std::function<errors::Error()> close_send;
  // The next reply; at the end, ErrEOF or the node's status error.
  std::function<errors::Result<::admin::StreamingPushSourceResponse>()> recv;
  std::function<Metadata()> header;
};

PushHandle Typed(OpenedStream<rpc::v0::NodeManager_PushSourceStreamClient> opened) {
  auto stream = std::make_shared<decltype(opened)>(std::move(opened));
  return {[stream](const ::admin::StreamingPushSourceRequest& request) { return (*stream)->Send(request); },
          [stream] { return (*stream)->CloseSend(); }, [stream] { return (*stream)->Recv(); },
          [stream] {
            errors::Result<Metadata> header = (*stream)->Header();
            return header ? *header : Metadata{{"error", header.error().Message()}};
          }};
}

PushHandle Described(std::unique_ptr<PushSourceStream> opened) {
  std::shared_ptr<PushSourceStream> stream = std::move(opened);
  return {[stream](const ::admin::StreamingPushSourceRequest& request) { return stream->Send(request); },
          [stream] { return stream->CloseSend(); },
          [stream]() -> errors::Result<::admin::StreamingPushSourceResponse> {
            errors::Result<::admin::StreamingPushSourceResponse> response = stream->Recv();
            if (response || !errors::Is(response.error(), errors::ErrEOF())) return response;
            errors::Error end = stream->Finish();
            return errors::Fail(end ? end : errors::ErrEOF());
          },
          [stream] { return servetest::Copied(stream->Header()); }};
}

TEST_F(ServeV0Test, PushSourceStreamHeaderOnEitherThreadWaitsForTheHeader) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  ServiceClients clients(server->Channel());
  struct Case {
    const char* label;
    int source;
    bool receiver_asks_first;  // the receiving thread calls Header before it receives
  };
  const Case cases[] = {
      {"during a receive; the header comes alone", 21, false},
      {"during a receive; the header comes with the end", 22, false},
      {"on both threads; the header comes alone", 21, true},
      {"on both threads; the header comes with the end", 22, true},
  };
  for (bool typed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(typed ? "client object: " : "descriptor: ") + c.label);
      auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::minutes(1));  // a guard against a hang
      PushHandle stream;
      if (typed) {
        auto opened = OpenStream(ctx, *v0, &NodeManagerV0::PushSourceStream);
        ASSERT_TRUE(opened.has_value()) << opened.error().Message();
        stream = Typed(std::move(*opened));
      } else {
        auto opened = OpenStream(ctx, clients, rpc::v0::PushSourceStream);
        ASSERT_TRUE(opened.has_value()) << opened.error().Message();
        stream = Described(std::move(*opened));
      }
      ::admin::StreamingPushSourceRequest open;
      open.mutable_sourceid()->set_id(c.source);
      ASSERT_FALSE(stream.send(open));

      // The receiving thread waits for the node, and so does this one, the
      // sending thread, in Header; only then does the node go on.
      std::atomic<pid_t> receiving = 0;
      Metadata receivers_header;
      int replies = 0;
      errors::Error end;
      std::jthread receiver([&] {
        receiving = gettid();
        receiving.notify_one();
        if (c.receiver_asks_first) receivers_header = stream.header();
        for (;;) {
          errors::Result<::admin::StreamingPushSourceResponse> response = stream.recv();
          if (!response) {
            end = response.error();
            return;
          }
          ++replies;
        }
      });
      receiving.wait(0);
      ASSERT_TRUE(servetest::WaitUntilAsleep(receiving)) << "the receiver did not wait";
      std::jthread node([&, sender = gettid()] {
        EXPECT_TRUE(servetest::WaitUntilAsleep(sender)) << "the sender did not wait";
        node_.Let();
      });
      Metadata senders_header = stream.header();
      if (c.source == 21) {
        EXPECT_FALSE(stream.close_send());
      }
      receiver.join();

      EXPECT_EQ(Value(senders_header, "x-node"), "n0");
      if (c.receiver_asks_first) {
        EXPECT_EQ(Value(receivers_header, "x-node"), "n0");
      }
      EXPECT_EQ(replies, 0);
      EXPECT_TRUE(errors::Is(end, errors::ErrEOF())) << end.Message();
      EXPECT_EQ(Value(stream.header(), "x-node"), "n0") << "after the end";
    }
  }
}

TEST_F(ServeV0Test, PushSourceStreamMisuseAndAnEndedStreamGiveErrors) {
  auto server = Start();
  ASSERT_NE(server, nullptr);
  auto v0 = NewNodeManagerClient(server->Channel());
  const std::string refused = "rpc error: code = FailedPrecondition desc = source 13 is paused";
  struct Case {
    const char* label;
    int source;
    // What the client does after its opening message, on the client object's
    // handle (act) or on the descriptor path's (described); returns the error
    // of the step under test.
    std::function<errors::Error(rpc::v0::NodeManager_PushSourceStreamClient&)> act;
    std::string want;
    std::function<errors::Error(PushSourceStream&)> described = nullptr;
  };
  const Case cases[] = {
      {"a SendMsg of another type is not sent", 42,
       [](rpc::v0::NodeManager_PushSourceStreamClient& stream) {
         ::admin::GetAccountRequest other;
         other.set_id(1);
         return stream.SendMsg(other);
       },
       "send: the stream sends admin.StreamingPushSourceRequest, not admin.GetAccountRequest"},
      {"a send after the half-close is not sent", 42,
       [](rpc::v0::NodeManager_PushSourceStreamClient& stream) {
         EXPECT_FALSE(stream.CloseSend());
         EXPECT_FALSE(stream.CloseSend()) << "a second half-close changes nothing";
         return stream.Send(Profiles(1));
       },
       "send: the sending side of the stream is closed"},
      {"a receive after the server ended the stream with an error", 13,
       [](rpc::v0::NodeManager_PushSourceStreamClient& stream) {
         errors::Result<::admin::StreamingPushSourceResponse> first = stream.Recv();
         EXPECT_FALSE(first.has_value());
         return stream.Recv().error();
       },
       refused},
      {"an untyped receive after the server ended the stream with an error", 13,
       [](rpc::v0::NodeManager_PushSourceStreamClient& stream) {
         EXPECT_FALSE(stream.Recv().has_value());
         ::admin::StreamingPushSourceResponse response;
         return stream.RecvMsg(&response);
       },
       refused},
      {"a send after the server ended the stream", 13,
       [](rpc::v0::NodeManager_PushSourceStreamClient& stream) {
         EXPECT_FALSE(stream.Recv().has_value());
         return stream.Send(Profiles(1));
       },
       errors::ErrEOF().Message()},
      {"descriptor path: a send after the half-close is not sent", 42, nullptr,
       "send: the sending side of the stream is closed",
       [](PushSourceStream& stream) {
         EXPECT_FALSE(stream.CloseSend());
         EXPECT_FALSE(stream.CloseSend()) << "a second half-close changes nothing";
         return stream.Send(Profiles(1));
       }},
      {"descriptor path: a second Finish gives the end again", 13, nullptr, refused,
       [&](PushSourceStream& stream) {
         errors::Result<::admin::StreamingPushSourceResponse> first = stream.Recv();
         EXPECT_FALSE(first.has_value());
         EXPECT_EQ(stream.Finish().Message(), refused);
         return stream.Finish();
       }},
  };
  ServiceClients clients(server->Channel());
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.described) {
      auto opened = OpenStream(ctx_, clients, rpc::v0::PushSourceStream);
      ASSERT_TRUE(opened.has_value()) << opened.error().Message();
      PushSourceStream& stream = **opened;
      ::admin::StreamingPushSourceRequest open;
      open.mutable_sourceid()->set_id(c.source);
      ASSERT_FALSE(stream.Send(open));

      errors::Error err = c.described(stream);
      EXPECT_EQ(err.Message(), c.want);

      // As below; a half-close after the node's end gives ErrEOF, and Finish
      // tells the end.
      errors::Error closed = stream.CloseSend();
      EXPECT_TRUE(!closed || errors::Is(closed, errors::ErrEOF())) << closed.Message();
      errors::Result<::admin::StreamingPushSourceResponse> end = stream.Recv();
      ASSERT_FALSE(end.has_value());
      EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF())) << end.error().Message();
      EXPECT_EQ(stream.Finish().Message(), c.source == 13 ? refused : "");
      if (c.source == 13) EXPECT_EQ(Value(servetest::Copied(stream.Trailer()), "x-batches"), "counted");
      std::vector<::admin::StreamingPushSourceRequest> pushed = node_.pushed();
      EXPECT_EQ(pushed.size() - before, 1u);
      before = pushed.size();
      continue;
    }
    auto opened = OpenStream(ctx_, *v0, &NodeManagerV0::PushSourceStream);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    rpc::v0::NodeManager_PushSourceStreamClient& stream = **opened;
    ::admin::StreamingPushSourceRequest open;
    open.mutable_sourceid()->set_id(c.source);
    ASSERT_FALSE(stream.Send(open));

    errors::Error err = c.act(stream);
    EXPECT_EQ(err.Message(), c.want);
    if (c.source == 13) EXPECT_EQ(Value(stream.Trailer(), "x-batches"), "counted");

    // The stream goes on as before the step, to its end; only the opening
    // message reached the server.
    EXPECT_FALSE(stream.CloseSend());
    errors::Result<::admin::StreamingPushSourceResponse> end = stream.Recv();
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().Message(), c.source == 13 ? refused : errors::ErrEOF().Message());
    std::vector<::admin::StreamingPushSourceRequest> pushed = node_.pushed();
    EXPECT_EQ(pushed.size() - before, 1u);
    before = pushed.size();
  }
}

TEST_F(ServeV0Test, TheAdminConnectionKeepsOneVersion0ClientObjectOverItsChannel) {
  auto server = Start(nullptr, /*tls=*/true);
  ASSERT_NE(server, nullptr);
  std::unique_ptr<NodeClient> node = server->Connect();
  ASSERT_NE(node, nullptr);
  NodeManagerV0* v0 = node->V0();
  ASSERT_NE(v0, nullptr);
  EXPECT_EQ(node->V0(), v0);  // made once, then kept

  ::admin::GetAccountRequest request;
  request.set_id(9);
  errors::Result<::admin::Account> account = Call(
      *v0, &NodeManagerV0::GetAccount, request, [&](grpc::ClientContext* call) { return node->PrepareCall(ctx_, call); });
  ASSERT_TRUE(account.has_value()) << account.error().Message();
  EXPECT_EQ(account->id(), 9);
  EXPECT_EQ(node_.token(), "Bearer t0k3n");
}

TEST(NewService, RefusesAServerThatDoesNotImplementTheDescription) {
  Node v0;
  struct Case {
    const char* label;
    const ServiceDesc* desc;
    ServiceImplementation* server;
    const char* want;
  };
  const Case cases[] = {
      {"another service's server", &rpc::v1::NodeManager_ServiceDesc, &v0,
       "register corvane.admin.v1alpha.NodeManager: the server object does not implement "
       "corvane::client::admin::rpc::v1::NodeManagerServer"},
      {"no server", &rpc::v0::NodeManager_ServiceDescription, nullptr,
       "register admin.NodeManager: the server object does not implement "
       "corvane::client::admin::rpc::v0::NodeManagerServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto service = NewService(*c.desc, c.server);
    ASSERT_FALSE(service.has_value());
    EXPECT_EQ(service.error().Message(), c.want);
  }
  EXPECT_TRUE(NewService(rpc::v0::NodeManager_ServiceDescription, &v0).has_value());
}

}  // namespace
}  // namespace corvane::client::admin
