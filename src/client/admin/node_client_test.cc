// The admin connection against both services served in-process over TLS:
// every call and stream on the channel carries the bearer token and the trace
// header, whoever makes it, is traced, and has its failures reported (an
// answer that does not decode too); the token source is asked once per
// attempt, once the attempt has its connection (a call that waited for the
// node carries a token asked after the node came up); a token that cannot
// be had fails the call, not to be retried; closing the connection
// ends the calls in flight and refuses what follows; the interceptors' first
// use registers the server counters.
#include "client/admin/node/node_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <google/protobuf/empty.pb.h>
#include <grpcpp/server_context.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/node_manager.server.h"
#include "admin/v0/sources.pb.h"
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "admin/v1/node_manager_service.server.h"
#include "client/admin/call_v0.h"
#include "client/admin/call_v1.h"
#include "client/admin/server_test_fixture.h"
#include "lib/authenticators/self_signed_jwt.h"
#include "lib/authenticators/testing.h"
#include "lib/authenticators/token_source.h"
#include "lib/base64/base64.h"
#include "lib/context/context.h"
#include "lib/errorreport/errorreport.h"
#include "lib/metrics/metrics.h"
#include "lib/tracing/tracing.h"
#include "tests/fakenode/fake_node.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
namespace v1alpha = ::corvane::admin::v1alpha;
using servetest::TestServer;

// The "authorization" and "sentry-trace" entries of one call, in order.
struct SeenCall {
  std::vector<std::string> authorization, trace;
};

// The calls a server saw, by method, in order.
class Seen {
 public:
  void Record(const std::string& method, const grpc::ServerContext& context) {
    auto values = [&](const char* key) {
      std::vector<std::string> out;
      auto [begin, end] = context.client_metadata().equal_range(key);
      for (auto it = begin; it != end; ++it) out.emplace_back(it->second.data(), it->second.size());
      return out;
    };
    SeenCall call{values("authorization"), values("sentry-trace")};
    std::lock_guard lock(mu_);
    calls_[method].push_back(std::move(call));
    cv_.notify_all();
  }

  std::map<std::string, std::vector<SeenCall>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // How many calls have arrived.
  size_t count() const {
    std::lock_guard lock(mu_);
    return CountLocked();
  }

  // Waits until `count` calls have arrived.
  void WaitFor(size_t count) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return CountLocked() >= count; });
  }

 private:
  size_t CountLocked() const {
    size_t n = 0;
    for (const auto& [method, calls] : calls_) n += calls.size();
    return n;
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, std::vector<SeenCall>> calls_;
};

// "<32 hex digits>-<16 hex digits>-<0 or 1>".
bool IsTraceHeader(const std::string& value) {
  auto hex = [&](size_t from, size_t n) {
    return value.substr(from, n).find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  return value.size() == 32 + 1 + 16 + 2 && hex(0, 32) && value[32] == '-' && hex(33, 16) && value[49] == '-' &&
         (value[50] == '0' || value[50] == '1');
}

// The spans of the process's tracer, in the order they started.
class RecordingTracer final : public lib::tracing::Tracer {
 public:
  struct Recorded {
    std::string name;
    lib::tracing::SpanKind kind;
    std::vector<std::pair<std::string, std::string>> attributes;
    int ended = 0;
  };

  std::unique_ptr<lib::tracing::Span> Start(std::string_view name, lib::tracing::SpanKind kind,
                                            std::vector<lib::tracing::Attribute> attributes) override {
    std::lock_guard lock(mu_);
    auto& span = spans_.emplace_back(Recorded{std::string(name), kind, {}, 0});
    for (auto& a : attributes) span.attributes.emplace_back(a.key, a.value);
    return std::make_unique<Span>(this, spans_.size() - 1);
  }

  std::vector<Recorded> spans() const {
    std::lock_guard lock(mu_);
    return spans_;
  }

 private:
  class Span final : public lib::tracing::Span {
   public:
    Span(RecordingTracer* tracer, size_t index) : tracer_(tracer), index_(index) {}
    void End() override {
      std::lock_guard lock(tracer_->mu_);
      ++tracer_->spans_[index_].ended;
    }

   private:
    RecordingTracer* tracer_;
    size_t index_;
  };

  mutable std::mutex mu_;
  std::vector<Recorded> spans_;  // guarded by mu_
};

// Texts in the order they were added, from any thread: the errors handed to
// the process-wide error-reporting scope, or a test's log of events.
class TextLog {
 public:
  void Add(std::string text) {
    std::lock_guard lock(mu_);
    texts_.push_back(std::move(text));
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;  // guarded by mu_
};

// Until the client ends the call.
void HoldUntilCancelled(grpc::ServerContext* context) {
  while (!context->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// GetAccount and the profile stream; with `hold`, neither answers until the
// client ends the call; with a failure set, both end with it at once.
class NodeV0 final : public rpc::v0::UnimplementedNodeManagerServer {
 public:
  NodeV0(Seen* seen, bool hold) : seen_(seen), hold_(hold) {}

  void FailWith(grpc::Status status) {
    std::lock_guard lock(mu_);
    failure_ = std::move(status);
  }

  grpc::Status GetAccount(grpc::ServerContext* context, const ::admin::GetAccountRequest* request,
                          ::admin::Account* response) override {
    seen_->Record("GetAccount", *context);
    if (grpc::Status failure = Failure(); !failure.ok()) return failure;
    if (hold_) HoldUntilCancelled(context);
    response->set_id(request->id());
    return grpc::Status::OK;
  }

  grpc::Status PushSourceStream(rpc::v0::NodeManager_PushSourceStreamServer* stream) override {
    seen_->Record("PushSourceStream", *stream->Context());
    if (grpc::Status failure = Failure(); !failure.ok()) return failure;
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
  grpc::Status Failure() {
    std::lock_guard lock(mu_);
    return failure_;
  }

  Seen* seen_;
  bool hold_;
  std::mutex mu_;
  grpc::Status failure_;  // guarded by mu_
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
  void SetUp() override {
    tracer_ = std::make_shared<RecordingTracer>();
    lib::tracing::SetTracer(tracer_);
    lib::errorreport::SetHook([this](const errors::Error& err) { reported_.Add(err.Message()); });
  }
  void TearDown() override {
    lib::tracing::SetTracer(nullptr);
    lib::errorreport::SetHook(nullptr);
  }

  void Start(bool hold = false) {
    v0_ = std::make_unique<NodeV0>(&seen_, hold);
    server_ = TestServer::Start({{&rpc::v0::NodeManager_ServiceDescription, v0_.get()},
                                 {&rpc::v1::NodeManager_ServiceDesc, &v1_}},
                                nullptr, /*tls=*/true);
    ASSERT_NE(server_, nullptr);
  }

  std::unique_ptr<NodeClient> Connect(lib::authenticators::TokenSourceFn::Fn tokens, NodeClientOptions options = {}) {
    return ConnectTo(server_->target(), std::move(tokens), std::move(options));
  }

  std::unique_ptr<NodeClient> ConnectTo(const std::string& target, lib::authenticators::TokenSourceFn::Fn tokens,
                                        NodeClientOptions options = {}) {
    options.insecure = true;  // the server's certificate is a throwaway
    auto node = NodeClient::New(target, std::make_shared<lib::authenticators::TokenSourceFn>(std::move(tokens)),
                                options);
    EXPECT_TRUE(node.has_value()) << node.error().Message();
    return node ? std::move(*node) : nullptr;
  }

  Seen seen_;
  std::shared_ptr<RecordingTracer> tracer_;
  TextLog reported_;  // the errors handed to the error-reporting scope
  std::unique_ptr<NodeV0> v0_;
  NodeV1 v1_{&seen_};
  std::unique_ptr<TestServer> server_;
};

// The four kinds of call on the connection's own client objects, with no
// preparation of the program's (but for `with`, applied to each call's
// context): a unary call of each service, the profile stream and the
// value-configuration stream, each with one message.
struct Outcomes {
  grpc::Status account, source, push, replace;
};

// The status a stream ended with: OK for the end of the stream or none.
grpc::Status StatusOfEnd(const errors::Error& end) {
  if (!end || errors::Is(end, errors::ErrEOF())) return grpc::Status::OK;
  auto status = errors::StatusOf(end);
  return status ? *status : grpc::Status(grpc::StatusCode::UNKNOWN, end.Message());
}

Outcomes CallEveryKind(NodeClient& node, const std::function<void(grpc::ClientContext*)>& with = nullptr) {
  Outcomes out;
  auto context = [&](grpc::ClientContext* call) {
    if (with) with(call);
    return call;
  };
  {
    grpc::ClientContext call;
    context(&call);
    ::admin::GetAccountRequest request;
    request.set_id(7);
    ::admin::Account account;
    out.account = node.V0()->GetAccount(&call, request, &account);
  }
  {
    grpc::ClientContext call;
    context(&call);
    v1alpha::GetSourceRequest request;
    request.set_name("nodes/n1/sources/s1");
    v1alpha::Source source;
    out.source = node.V1()->GetSource(&call, request, &source);
  }
  {
    grpc::ClientContext call;
    context(&call);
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
    context(&call);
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

TEST_F(NodeClientTest, EveryCallAndStreamOnTheChannelCarriesTheBearerTokenAndATraceHeaderAndIsTraced) {
  struct Case {
    const char* label;
    const char* own_trace;  // a "sentry-trace" the caller gives; null: none
  };
  const Case cases[] = {
      {"the caller gives none", nullptr},
      {"the caller gives one: the channel's follows it", "0123456789abcdef0123456789abcdef-0123456789abcdef-1"},
  };
  const std::vector<std::string> methods = {"GetAccount", "GetSource", "PushSourceStream",
                                            "ReplaceEventPropertyValueConfigsStream"};
  const std::vector<std::string> span_names = {
      "admin.NodeManager/GetAccount", "corvane.admin.v1alpha.NodeManager/GetSource",
      "admin.NodeManager/PushSourceStream", "corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream"};
  Start();
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(c.label);
    std::atomic<int> asked = 0;
    auto node = Connect([&](const lib::context::Context&) -> errors::Result<std::string> {
      return "t" + std::to_string(++asked);  // renewed for every call
    });
    ASSERT_NE(node, nullptr);
    size_t spans_before = tracer_->spans().size();

    Outcomes out = CallEveryKind(*node, [&](grpc::ClientContext* call) {
      if (c.own_trace != nullptr) call->AddMetadata("sentry-trace", c.own_trace);
    });
    EXPECT_TRUE(out.account.ok()) << out.account.error_message();
    EXPECT_TRUE(out.source.ok()) << out.source.error_message();
    EXPECT_TRUE(out.push.ok()) << out.push.error_message();
    EXPECT_TRUE(out.replace.ok()) << out.replace.error_message();

    auto calls = seen_.calls();
    std::set<std::string> channel_traces;
    for (size_t i = 0; i < methods.size(); ++i) {
      SCOPED_TRACE(methods[i]);
      if (calls[methods[i]].size() != row + 1) {
        ADD_FAILURE() << calls[methods[i]].size() << " calls";
        continue;
      }
      const SeenCall& call = calls[methods[i]][row];
      EXPECT_EQ(call.authorization, std::vector<std::string>{"Bearer t" + std::to_string(i + 1)});
      // The caller's own first, then exactly one of the channel's.
      std::vector<std::string> own;
      if (c.own_trace != nullptr) own.push_back(c.own_trace);
      EXPECT_EQ(call.trace.size(), own.size() + 1);
      if (call.trace.size() != own.size() + 1) continue;
      EXPECT_EQ(std::vector<std::string>(call.trace.begin(), call.trace.end() - 1), own);
      EXPECT_TRUE(IsTraceHeader(call.trace.back())) << call.trace.back();
      channel_traces.insert(call.trace.back());
    }
    EXPECT_EQ(channel_traces.size(), methods.size());  // one of its own for each call
    EXPECT_EQ(asked, 4);

    // One client span per call, ended by the time the call has returned.
    auto spans = tracer_->spans();
    EXPECT_EQ(spans.size(), spans_before + span_names.size());
    for (size_t i = 0; i < span_names.size() && spans_before + i < spans.size(); ++i) {
      const auto& span = spans[spans_before + i];
      EXPECT_EQ(span.name, span_names[i]);
      EXPECT_EQ(span.kind, lib::tracing::SpanKind::kClient);
      EXPECT_EQ(span.attributes,
                (std::vector<std::pair<std::string, std::string>>{{"peer.service", "corvane-admin-api"}}));
      EXPECT_EQ(span.ended, 1);
    }
  }
  EXPECT_TRUE(reported_.texts().empty());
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

TEST_F(NodeClientTest, CloseEndsTheCallsInFlightWhoeverMadeThemAndRefusesWhatFollows) {
  struct Case {
    const char* label;
    bool prepared;  // else bound to their context alone, on the client objects
  };
  const Case cases[] = {
      {"prepared by the connection, as the program calls", true},
      {"on the client objects, which the connection did not prepare", false},
  };
  Start(/*hold=*/true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto node =
        Connect([](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); });
    ASSERT_NE(node, nullptr);
    // Should Close leave them, the calls end here instead.
    auto [ctx, cancel] = lib::context::WithTimeout(lib::context::Background(), std::chrono::seconds(20));
    size_t seen_before = seen_.count();

    // A unary call and a stream under way at the node, then Close; how each ended.
    auto hold_and_close = [&](auto setup) {
      std::pair<errors::Error, errors::Error> ends;
      std::thread unary([&] {
        ::admin::GetAccountRequest request;
        request.set_id(7);
        auto account = Call(*node->V0(), &NodeManagerV0::GetAccount, request, setup);
        ends.first = account ? errors::New("an account") : account.error();
      });
      auto opened = OpenStream(*node->V0(), &NodeManagerV0::PushSourceStream, setup);
      EXPECT_TRUE(opened.has_value()) << opened.error().Message();
      if (!opened) {
        unary.join();  // at the node's end, or at the context's deadline
        return ends;
      }
      auto& stream = *opened;
      ::admin::StreamingPushSourceRequest open;
      open.mutable_sourceid()->set_id(42);
      EXPECT_FALSE(stream->Send(open));
      std::thread receiver([&] {
        auto response = stream->Recv();  // the node holds the stream: only its end
        ends.second = response ? errors::New("a reply") : stream.Explain(response.error());
      });
      seen_.WaitFor(seen_before + 2);
      EXPECT_FALSE(node->Close());
      unary.join();
      receiver.join();
      return ends;
    };
    auto [unary_end, stream_end] =
        c.prepared ? hold_and_close([&](grpc::ClientContext* call) { return node->PrepareCall(ctx, call); })
                   : hold_and_close([&](grpc::ClientContext* call) { return BindContext(ctx, call); });
    const std::string closing = "rpc error: code = Canceled desc = grpc: the client connection is closing";
    EXPECT_EQ(unary_end.Message(), closing);
    EXPECT_EQ(stream_end.Message(), closing);

    // Calls after Close: refused before anything is sent.
    Outcomes after = c.prepared ? CallEveryKindPrepared(*node, ctx) : CallEveryKind(*node);
    for (const grpc::Status& status : {after.account, after.source, after.push, after.replace}) {
      EXPECT_EQ(status.error_code(), grpc::StatusCode::CANCELLED);
      EXPECT_EQ(status.error_message(), "grpc: the client connection is closing");
    }
    EXPECT_EQ(seen_.count(), seen_before + 2);
    EXPECT_EQ(node->Close().Message(), "close grpc conn: grpc: the client connection is closing");
  }
}

TEST_F(NodeClientTest, AfterCloseEveryCallOfTheClientObjectsEndsAsClosingBeforeAnythingIsSent) {
  Start();
  NodeClientOptions options;
  options.dial_options.push_back([](grpc::ChannelArguments& args) { args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0); });
  auto node = Connect([](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); },
                      std::move(options));
  ASSERT_NE(node, nullptr);
  ASSERT_FALSE(node->Close());

  Outcomes out = CallEveryKind(*node);
  for (const grpc::Status& status : {out.account, out.source, out.push, out.replace}) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::CANCELLED);
    EXPECT_EQ(status.error_message(), "grpc: the client connection is closing");
  }
  EXPECT_TRUE(seen_.calls().empty());
}

TEST_F(NodeClientTest, FailuresWithAReportedCodeAreHandedToTheErrorReportingScope) {
  struct Case {
    grpc::StatusCode code;
    bool stream;  // else a unary call
    bool reported;
  };
  using grpc::StatusCode;
  const Case cases[] = {
      {StatusCode::ABORTED, false, true},
      {StatusCode::DATA_LOSS, false, true},
      {StatusCode::INTERNAL, false, true},
      {StatusCode::OUT_OF_RANGE, false, true},
      {StatusCode::RESOURCE_EXHAUSTED, false, true},
      {StatusCode::UNAVAILABLE, false, true},
      {StatusCode::UNIMPLEMENTED, false, true},
      {StatusCode::UNKNOWN, false, true},
      {StatusCode::INTERNAL, true, true},
      {StatusCode::UNAVAILABLE, true, true},
      {StatusCode::OK, false, false},
      {StatusCode::CANCELLED, false, false},
      {StatusCode::INVALID_ARGUMENT, false, false},
      {StatusCode::DEADLINE_EXCEEDED, false, false},
      {StatusCode::NOT_FOUND, false, false},
      {StatusCode::ALREADY_EXISTS, false, false},
      {StatusCode::PERMISSION_DENIED, false, false},
      {StatusCode::FAILED_PRECONDITION, false, false},
      {StatusCode::UNAUTHENTICATED, false, false},
      {StatusCode::NOT_FOUND, true, false},
  };
  Start();
  NodeClientOptions options;
  // One attempt per call: the report is the call's, whatever its attempts.
  options.dial_options.push_back([](grpc::ChannelArguments& args) { args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0); });
  auto node = Connect([](const lib::context::Context&) -> errors::Result<std::string> { return std::string("t0k3n"); },
                      std::move(options));
  ASSERT_NE(node, nullptr);
  for (const Case& c : cases) {
    const grpc::Status failure(c.code, c.code == StatusCode::OK ? "" : "it failed");
    SCOPED_TRACE(errors::CodeName(static_cast<errors::Code>(c.code)) + (c.stream ? " ending a stream" : ""));
    v0_->FailWith(failure);
    size_t before = reported_.texts().size();

    grpc::Status status;
    grpc::ClientContext call;
    if (c.stream) {
      auto stream = node->V0()->PushSourceStream(&call);
      ASSERT_TRUE(stream.has_value());
      auto end = (*stream)->Recv();
      status = StatusOfEnd(end ? errors::New("a reply") : end.error());
    } else {
      ::admin::Account account;
      status = node->V0()->GetAccount(&call, ::admin::GetAccountRequest(), &account);
    }
    EXPECT_EQ(status.error_code(), failure.error_code());  // unchanged
    EXPECT_EQ(status.error_message(), failure.error_message());

    std::vector<std::string> reported = reported_.texts();
    reported.erase(reported.begin(), reported.begin() + before);
    std::vector<std::string> expected;
    if (c.reported) expected.push_back(errors::FromStatus(failure).Message());
    EXPECT_EQ(reported, expected);
  }
}

constexpr char kPushSource[] = "/admin.NodeManager/PushSourceStream";

// The mark of a call's own context, which the token source looks for.
const lib::context::Key<std::string> kCallMark("call mark");

// A service account's self-signed token source, each ask recorded: the token
// it signed for the ask (ES256 takes fresh randomness: no two signatures are
// alike) and whether the ask came with the call's context.
class CountedServiceAccount {
 public:
  struct Ask {
    std::string token;
    bool with_call_context = false;
  };

  CountedServiceAccount()
      : key_(lib::authenticators::testing::NewECKeyDer("P-256")),
        source_(lib::authenticators::SelfSignedJWTTokenSource("sa@example.com", "key-1",
                                                               lib::base64::EncodeStd(key_))) {}

  // The asks from the `refused_from`-th on (counted from 1) fail, as if the
  // key could no longer be read; 0: none does.
  lib::authenticators::TokenSourceFn::Fn Fn(int refused_from = 0) {
    return [this, refused_from](const lib::context::Context& ctx) -> errors::Result<std::string> {
      const std::string* mark = ctx.Value(kCallMark);
      std::lock_guard lock(mu_);
      const bool refused = refused_from > 0 && asks_.size() + 1 >= static_cast<size_t>(refused_from);
      errors::Result<std::string> token =
          refused ? errors::Fail(errors::New("the key cannot be read")) : source_->Token(ctx);
      asks_.push_back({token ? *token : "error: " + token.error().Message(),
                       mark != nullptr && *mark == "the call"});
      return token;
    };
  }

  std::vector<Ask> asks() const {
    std::lock_guard lock(mu_);
    return asks_;
  }

  // The tokens signed with the account's key, each once.
  size_t Signatures() const {
    std::set<std::string> signed_tokens;
    for (const Ask& ask : asks()) {
      if (lib::authenticators::testing::VerifyES256(key_, ask.token)) signed_tokens.insert(ask.token);
    }
    return signed_tokens.size();
  }

 private:
  std::string key_;
  std::shared_ptr<lib::authenticators::TokenSource> source_;
  mutable std::mutex mu_;
  std::vector<Ask> asks_;  // guarded by mu_
};

TEST_F(NodeClientTest, APreparedCallAsksForOneTokenPerAttemptWithItsOwnContextAndEachAttemptCarriesIt) {
  enum class Kind { kUnary, kStream };
  struct Case {
    const char* label;
    Kind kind;
    int unavailable;  // attempts that the node ends with UNAVAILABLE before it answers
    // The attempt (counted from 1) from which on the token source fails; 0: none.
    int refused_from = 0;
  };
  const Case cases[] = {
      {"a unary call", Kind::kUnary, 0},
      {"a unary call whose first two attempts are UNAVAILABLE", Kind::kUnary, 2},
      {"a unary call whose five attempts are all UNAVAILABLE", Kind::kUnary, 5},
      {"a stream", Kind::kStream, 0},
      {"a stream whose first two attempts are UNAVAILABLE", Kind::kStream, 2},
      // The token's failure ends the call as at its first attempt: not retried.
      {"a unary call whose first attempt is UNAVAILABLE and whose second has no token", Kind::kUnary, 1, 2},
      {"a stream whose first attempt is UNAVAILABLE and whose second has no token", Kind::kStream, 1, 2},
  };
  const std::string refused =
      "rpc error: code = Unauthenticated desc = transport: per-RPC creds failed due to error: "
      "t.tokenSource.Token: the key cannot be read";
  const grpc::Status unavailable(grpc::StatusCode::UNAVAILABLE, "down");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto started = fake::FakeNode::Start();
    ASSERT_TRUE(started.has_value()) << started.error().Message();
    fake::FakeNode& node = **started;
    const std::string method =
        c.kind == Kind::kUnary ? "/admin.NodeManager/GetAccount" : kPushSource;
    for (int i = 0; i < c.unavailable; ++i) {
      if (c.kind == Kind::kUnary) {
        node.Push(method, fake::Reply::Error(unavailable));
      } else {
        fake::StreamScript refuse;
        refuse.end_after = 0;
        refuse.status = unavailable;
        node.PushStream(method, std::move(refuse));
      }
    }
    CountedServiceAccount account;
    auto client = ConnectTo(node.grpc_target(), account.Fn(c.refused_from));  // the service configuration's retries
    ASSERT_NE(client, nullptr);
    auto [bounded, cancel] = lib::context::WithTimeout(lib::context::Background(), std::chrono::minutes(1));
    const lib::context::Context ctx = lib::context::WithValue(bounded, kCallMark, std::string("the call"));
    auto prepare = [&](grpc::ClientContext* call) { return client->PrepareCall(ctx, call); };

    errors::Error end;
    if (c.kind == Kind::kUnary) {
      ::admin::GetAccountRequest request;
      request.set_id(7);
      auto got = Call(client->clients(), rpc::v0::GetAccount, request, prepare);
      if (!got) end = got.error();
    } else {
      auto stream = OpenStream(client->clients(), rpc::v0::PushSourceStream, prepare);
      ASSERT_TRUE(stream.has_value()) << stream.error().Message();
      ::admin::StreamingPushSourceRequest open;
      open.mutable_sourceid()->set_id(42);
      (void)(*stream)->Send(open);  // a failed send shows in the end
      (void)(*stream)->CloseSend();
      while ((*stream)->Recv()) {
      }
      end = (*stream)->Finish();
    }
    if (c.refused_from > 0) {
      EXPECT_EQ(end.Message(), refused);
    } else if (c.unavailable >= 5) {
      EXPECT_EQ(end.Message(), "rpc error: code = Unavailable desc = down");
    } else {
      EXPECT_FALSE(end) << end.Message();
    }

    // One attempt more than the node refused, five at most, or up to the
    // one without a token, which sends nothing; each asked once, with the
    // call's context, and carried the token of its own ask.
    const size_t attempts = c.refused_from > 0 ? c.refused_from : std::min(c.unavailable + 1, 5);
    const size_t sent = c.refused_from > 0 ? attempts - 1 : attempts;
    std::vector<std::string> carried;
    std::vector<fake::RecordedCall> calls = node.Calls(method);
    for (const fake::RecordedCall& call : calls) {
      std::vector<std::string> authorization = call.Headers("authorization");
      EXPECT_EQ(authorization.size(), 1u);
      carried.insert(carried.end(), authorization.begin(), authorization.end());
    }
    EXPECT_EQ(calls.size(), sent);
    std::vector<CountedServiceAccount::Ask> asks = account.asks();
    EXPECT_EQ(asks.size(), attempts);
    EXPECT_EQ(account.Signatures(), sent);
    std::vector<std::string> signed_tokens;
    for (size_t i = 0; i < asks.size(); ++i) {
      if (i < sent) signed_tokens.push_back("Bearer " + asks[i].token);
      EXPECT_TRUE(asks[i].with_call_context);
    }
    EXPECT_EQ(carried, signed_tokens);
  }
}

// Waits until the channel has failed to connect: a call on it is then
// waiting for the node (nothing else takes the channel out of idle). False
// at the guard's deadline.
bool AwaitConnectionFailure(grpc::Channel& channel) {
  const auto guard = std::chrono::system_clock::now() + std::chrono::minutes(2);
  for (grpc_connectivity_state state = channel.GetState(false); state != GRPC_CHANNEL_TRANSIENT_FAILURE;
       state = channel.GetState(false)) {
    if (!channel.WaitForStateChange(state, guard)) return false;
  }
  return true;
}

TEST_F(NodeClientTest, ACallThatWaitedForTheNodeCarriesATokenAskedAfterTheNodeCameUp) {
  enum class Kind { kUnary, kStream, kClientStream };
  struct Case {
    const char* label;
    Kind kind;
    bool refused;  // the token source fails every ask once the node is up (a refresh that fails)
  };
  const Case cases[] = {
      {"a unary call", Kind::kUnary, false},
      {"a stream, as a push opens one", Kind::kStream, false},
      {"a client stream", Kind::kClientStream, false},
      {"a unary call whose token cannot be had once the node is up", Kind::kUnary, true},
      {"a stream whose token cannot be had once the node is up: it does not open", Kind::kStream, true},
      {"a client stream whose token cannot be had once the node is up: it does not open", Kind::kClientStream, true},
  };
  const std::string replace = "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A port where no node listens until the call waits for one.
    int port = 0;
    {
      auto reserved = fake::FakeNode::Start();
      ASSERT_TRUE(reserved.has_value()) << reserved.error().Message();
      port = (*reserved)->grpc_port();
    }
    TextLog log;  // the token source's asks and the test's own steps, as they happened
    std::atomic<bool> up = false;
    std::atomic<int> asked = 0;
    auto client = ConnectTo("127.0.0.1:" + std::to_string(port),
                            [&](const lib::context::Context& ctx) -> errors::Result<std::string> {
                              const std::string token = "tok-" + std::to_string(++asked);
                              const std::string* mark = ctx.Value(kCallMark);
                              const std::string with =
                                  mark != nullptr && *mark == "the call" ? "" : " (not the call's context)";
                              if (c.refused && up) {
                                log.Add("refused " + token + with);
                                return errors::Fail(errors::New("the session cannot be refreshed"));
                              }
                              log.Add("asked " + token + with);
                              return token;
                            });
    ASSERT_NE(client, nullptr);
    // The bound of the whole row, a guard against a hang only.
    auto [bounded, cancel] = lib::context::WithTimeout(lib::context::Background(), std::chrono::minutes(2));
    const lib::context::Context ctx = lib::context::WithValue(bounded, kCallMark, std::string("the call"));
    auto prepare = [&](grpc::ClientContext* call) { return client->PrepareCall(ctx, call); };

    errors::Error opening, end;  // the stream's open, and the call's end
    std::thread caller([&] {
      switch (c.kind) {
        case Kind::kUnary: {
          ::admin::GetAccountRequest request;
          request.set_id(7);
          auto got = Call(client->clients(), rpc::v0::GetAccount, request, prepare);
          if (!got) end = got.error();
          break;
        }
        case Kind::kStream: {
          auto stream = OpenStream(client->clients(), rpc::v0::PushSourceStream, prepare);
          if (!stream) {
            opening = stream.error();
            break;
          }
          ::admin::StreamingPushSourceRequest open;
          open.mutable_sourceid()->set_id(42);
          (void)(*stream)->Send(open);  // a failed send shows in the end
          (void)(*stream)->CloseSend();
          while ((*stream)->Recv()) {
          }
          end = (*stream)->Finish();
          break;
        }
        case Kind::kClientStream: {
          auto stream = OpenClientStream(client->clients(), rpc::v1::ReplaceEventPropertyValueConfigsStream, prepare);
          if (!stream) {
            opening = stream.error();
            break;
          }
          v1alpha::ReplaceEventPropertyValueConfigsStreamRequest request;
          request.set_parent("nodes/n1/eventSchemas/e1");
          (void)(*stream)->Send(request);
          auto reply = (*stream)->CloseAndRecv();
          if (!reply) end = reply.error();
          break;
        }
      }
    });
    // The call is waiting for the node; then the node comes up on the same
    // port (no attempt reaches the node, and no token is asked for one,
    // before it listens).
    const bool waiting = AwaitConnectionFailure(*client->channel());
    EXPECT_TRUE(waiting) << "the channel never failed to connect";
    log.Add("node up");
    up = true;
    auto node = fake::FakeNode::Start({.grpc_port = port});
    if (!node) cancel();  // the call ends at once
    caller.join();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    if (!waiting) continue;

    // One ask, after the node came up, with the call's context.
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"node up", std::string(c.refused ? "refused" : "asked") + " tok-1"}));
    const std::string method = c.kind == Kind::kUnary    ? "/admin.NodeManager/GetAccount"
                               : c.kind == Kind::kStream ? kPushSource
                                                         : replace;
    std::vector<fake::RecordedCall> calls = (*node)->Calls(method);
    if (c.refused) {
      // Nothing reached the node, and the failure is the call's, as a token
      // source failure always is: a stream does not open.
      const std::string refused =
          "rpc error: code = Unauthenticated desc = transport: per-RPC creds failed due to error: "
          "t.tokenSource.Token: the session cannot be refreshed";
      EXPECT_EQ((c.kind == Kind::kUnary ? end : opening).Message(), refused);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    EXPECT_FALSE(opening) << opening.Message();
    EXPECT_FALSE(end) << end.Message();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Headers("authorization"), std::vector<std::string>{"Bearer tok-1"});
  }
}

TEST_F(NodeClientTest, AnAnswerThatDoesNotDecodeIsReportedAsAnInternalFailureOfTheCall) {
  enum class Via {
    kPreparedUnary,         // through the method's descriptor, as the program calls
    kObjectUnary,           // on the client object alone
    kPreparedStream,        // Recv gives the end, Finish the error
    kObjectStream,          // the client object's stream: Recv gives the error
    kPreparedClientStream,  // CloseAndRecv gives the error
  };
  struct Case {
    const char* label;
    Via via;
  };
  const Case cases[] = {
      {"a unary answer, prepared", Via::kPreparedUnary},
      {"a unary answer on the client object", Via::kObjectUnary},
      {"a stream's message, prepared", Via::kPreparedStream},
      {"a stream's message on the client object", Via::kObjectStream},
      {"a client stream's reply, prepared", Via::kPreparedClientStream},
  };
  const std::string no_message = "\xff\xff\xff\xff";
  const std::string failed =
      "rpc error: code = Internal desc = grpc: failed to unmarshal the received message: proto: cannot parse "
      "invalid wire-format data";
  const std::string replace = "/corvane.admin.v1alpha.NodeManager/ReplaceEventPropertyValueConfigsStream";
  auto started = fake::FakeNode::Start();
  ASSERT_TRUE(started.has_value()) << started.error().Message();
  fake::FakeNode& node = **started;
  auto client =
      ConnectTo(node.grpc_target(), [](const lib::context::Context&) -> errors::Result<std::string> { return "t0k3n"; });
  ASSERT_NE(client, nullptr);
  auto [ctx, cancel] = lib::context::WithTimeout(lib::context::Background(), std::chrono::minutes(1));
  auto prepare = [&](grpc::ClientContext* call) { return client->PrepareCall(ctx, call); };
  fake::StreamScript undecodable;
  undecodable.wire_first = {no_message};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    size_t before = reported_.texts().size();
    // The hook of the process-wide scope once a stream is under way: the
    // report goes to the scope as the stream found it when it opened.
    TextLog later;
    auto hook_later = [&] { lib::errorreport::SetHook([&](const errors::Error& err) { later.Add(err.Message()); }); };
    errors::Error got;
    switch (c.via) {
      case Via::kPreparedUnary: {
        node.Push("/admin.NodeManager/GetAccount", fake::Reply::Wire(no_message));
        auto account = Call(client->clients(), rpc::v0::GetAccount, ::admin::GetAccountRequest(), prepare);
        got = account ? errors::New("an account") : account.error();
        break;
      }
      case Via::kObjectUnary: {
        node.Push("/admin.NodeManager/GetAccount", fake::Reply::Wire(no_message));
        grpc::ClientContext call;
        ::admin::Account account;
        got = errors::FromStatus(client->V0()->GetAccount(&call, ::admin::GetAccountRequest(), &account));
        break;
      }
      case Via::kPreparedStream: {
        node.PushStream(kPushSource, undecodable);
        auto stream = OpenStream(client->clients(), rpc::v0::PushSourceStream, prepare);
        ASSERT_TRUE(stream.has_value()) << stream.error().Message();
        hook_later();
        auto message = (*stream)->Recv();
        EXPECT_FALSE(message.has_value());
        got = (*stream)->Finish();
        break;
      }
      case Via::kObjectStream: {
        node.PushStream(kPushSource, undecodable);
        grpc::ClientContext call;
        auto stream = client->V0()->PushSourceStream(&call);
        ASSERT_TRUE(stream.has_value()) << stream.error().Message();
        hook_later();
        auto message = (*stream)->Recv();
        got = message ? errors::New("a message") : message.error();
        break;
      }
      case Via::kPreparedClientStream: {
        node.PushStream(replace, undecodable);
        auto stream = OpenClientStream(client->clients(), rpc::v1::ReplaceEventPropertyValueConfigsStream, prepare);
        ASSERT_TRUE(stream.has_value()) << stream.error().Message();
        hook_later();
        auto reply = (*stream)->CloseAndRecv();
        got = reply ? errors::New("a reply") : reply.error();
        break;
      }
    }
    lib::errorreport::SetHook([this](const errors::Error& err) { reported_.Add(err.Message()); });
    EXPECT_EQ(got.Message(), failed);
    std::vector<std::string> reported = reported_.texts();
    reported.erase(reported.begin(), reported.begin() + before);
    EXPECT_EQ(reported, std::vector<std::string>{failed});  // once, whatever the call's end
    EXPECT_TRUE(later.texts().empty());
  }
}

TEST_F(NodeClientTest, TheFirstUseOfTheInterceptorsRegistersTheServerCountersInTheProcessRegistry) {
  Start();
  auto tokens = [](const lib::context::Context&) -> errors::Result<std::string> { return "t0k3n"; };
  auto node = Connect(tokens);
  auto again = Connect(tokens);  // registers nothing more
  ASSERT_NE(node, nullptr);
  ASSERT_NE(again, nullptr);
  const std::vector<std::string> by_method = {"grpc_type", "grpc_service", "grpc_method"};
  struct Case {
    std::string name;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"grpc_server_started_total", by_method},
      {"grpc_server_handled_total", {"grpc_type", "grpc_service", "grpc_method", "grpc_code"}},
      {"grpc_server_msg_received_total", by_method},
      {"grpc_server_msg_sent_total", by_method},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lib::metrics::Opts opts{.ns = "", .subsystem = "", .name = c.name, .help = "", .const_labels = {}};
    // Held with exactly these labels: a registration of any other shape is
    // refused, and one of this shape gives the counter registered.
    auto other = lib::metrics::RegisterCounter(opts, {});
    if (other.has_value()) {
      ADD_FAILURE() << "not registered: a counter without labels was registered in its place";
      continue;
    }
    EXPECT_EQ(other.error().Message(),
              "metric \"" + c.name + "\" is already registered with a different type, labels or buckets");
    auto held = lib::metrics::RegisterCounter(opts, c.labels);
    ASSERT_TRUE(held.has_value()) << held.error().Message();
    // In the process-wide registry itself, as a counter.
    std::vector<std::string> values(c.labels.size(), "v");
    ASSERT_TRUE(held->WithLabelValues(values).has_value());
    bool collected = false;
    for (const prometheus::MetricFamily& family : lib::metrics::Registry()->Collect()) {
      if (family.name == c.name) collected = family.type == prometheus::MetricType::Counter;
    }
    EXPECT_TRUE(collected);
  }
}

}  // namespace
}  // namespace corvane::client::admin
