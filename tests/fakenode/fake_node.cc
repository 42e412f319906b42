#include "tests/fakenode/fake_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <thread>
#include <utility>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <grpc/compression.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <httplib.h>

#include "google/rpc/status.pb.h"

// The compression the client declared for its messages ("grpc-encoding"). The
// core keeps this header from the application's metadata; the core's own
// tests read it with this exported function.
grpc_compression_algorithm grpc_call_test_only_get_compression_algorithm(grpc_call* call);

namespace corvane::tests::fakenode {
namespace {

namespace errors = lib::errors;

[[noreturn]] void ScriptError(const std::string& text) { errors::Panic(errors::New("fake node: " + text)); }

std::string MethodPath(std::string_view method) {
  return method.starts_with('/') ? std::string(method) : "/" + std::string(method);
}

// The method of a path "/package.Service/Method" in the generated pool.
const pb::MethodDescriptor* FindMethod(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return nullptr;
  const pb::ServiceDescriptor* service =
      pb::DescriptorPool::generated_pool()->FindServiceByName(path.substr(1, slash - 1));
  return service == nullptr ? nullptr : service->FindMethodByName(path.substr(slash + 1));
}

const pb::MethodDescriptor* MustFindMethod(const std::string& path) {
  const pb::MethodDescriptor* method = FindMethod(path);
  if (method == nullptr) ScriptError("no method " + path + " in the generated descriptor pool");
  return method;
}

std::unique_ptr<pb::Message> NewMessage(const pb::Descriptor* type) {
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(type);
  return prototype == nullptr ? nullptr : std::unique_ptr<pb::Message>(prototype->New());
}

std::string TypeMismatch(const pb::Message& message, const pb::MethodDescriptor* method) {
  return "reply of type " + message.GetDescriptor()->full_name() + " for " + method->full_name() +
         ", which returns " + method->output_type()->full_name();
}

const pb::FieldDescriptor* FieldOfType(const pb::Descriptor* message, std::string_view type, bool repeated) {
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* f = message->field(i);
    if (f->message_type() != nullptr && f->message_type()->full_name() == type && f->is_repeated() == repeated) {
      return f;
    }
  }
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scripts and records.

grpc::Status StatusWithDetails(grpc::StatusCode code, const std::string& message,
                               const std::vector<const pb::Message*>& details) {
  google::rpc::Status status;
  status.set_code(code);
  status.set_message(message);
  for (const pb::Message* detail : details) status.add_details()->PackFrom(*detail);
  return grpc::Status(code, message, status.SerializeAsString());
}

Reply Reply::Of(const pb::Message& message) {
  std::shared_ptr<pb::Message> copy(message.New());
  copy->CopyFrom(message);
  return Reply{std::move(copy), grpc::Status::OK, false, std::nullopt};
}
Reply Reply::Error(grpc::Status status) { return Reply{nullptr, std::move(status), false, std::nullopt}; }
Reply Reply::Hang() { return Reply{nullptr, grpc::Status::OK, true, std::nullopt}; }
Reply Reply::Wire(std::string bytes) { return Reply{nullptr, grpc::Status::OK, false, std::move(bytes)}; }

std::string RecordedCall::Header(std::string_view key) const {
  auto it = metadata.find(std::string(key));
  return it == metadata.end() ? std::string() : it->second;
}

std::vector<std::string> RecordedCall::Headers(std::string_view key) const {
  std::vector<std::string> out;
  auto [begin, end] = metadata.equal_range(std::string(key));
  for (auto it = begin; it != end; ++it) out.push_back(it->second);
  return out;
}

std::string HttpExchange::Header(std::string_view key) const {
  for (const auto& [k, v] : headers) {
    if (Lower(k) == Lower(key)) return v;
  }
  return "";
}

class CallReactor;

struct FakeNode::Internals {
  // Scripts and records, under mu; cv wakes waiters on every new record.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::map<std::string, std::deque<Reply>> replies;
  std::map<std::string, Responder> responders;
  std::map<std::string, std::deque<StreamScript>> streams;
  std::map<std::string, StreamScript> stream_defaults;
  std::vector<RecordedCall> calls;
  uint64_t stamps = 0;  // the last event stamp handed out
  std::vector<HttpExchange> http;
  int configure_status = 200;
  std::string configure_body;
  int upload_status = 200;
  std::string upload_body;
  HttpFault configure_fault = HttpFault::kNone;
  HttpFault upload_fault = HttpFault::kNone;
  HttpFault token_fault = HttpFault::kNone;
  std::string token_answer;  // the token endpoint's body without a fault
  bool stopping = false;  // hung answers end

  // The gRPC side. Reactors live here until their call is over and their
  // worker has returned.
  class Service;
  std::unique_ptr<Service> service;
  std::unique_ptr<grpc::Server> server;
  std::mutex reactors_mu;
  std::condition_variable reactors_cv;
  std::list<std::unique_ptr<CallReactor>> reactors;

  // The HTTP side.
  std::unique_ptr<httplib::SSLServer> https;
  std::unique_ptr<httplib::Server> http_server;
  std::jthread https_thread;
  std::jthread http_thread;

  size_t OpenCall(RecordedCall call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
    cv.notify_all();
    return calls.size() - 1;
  }

  void AddRequest(size_t call, MessagePtr request) {
    std::lock_guard lock(mu);
    calls[call].requests.push_back(std::move(request));
    calls[call].request_stamps.push_back(++stamps);
    cv.notify_all();
  }

  void EndCall(size_t call, ClientEnd client_end, grpc::Status status) {
    std::lock_guard lock(mu);
    calls[call].client_end = client_end;
    calls[call].status = std::move(status);
    calls[call].done = true;
    if (calls[call].end_stamp == 0) calls[call].end_stamp = ++stamps;
    cv.notify_all();
  }

  // The server ends the call: stamped before the client can learn of it.
  void StampEnd(size_t call) {
    std::lock_guard lock(mu);
    if (calls[call].end_stamp == 0) calls[call].end_stamp = ++stamps;
  }

  Reply NextReply(const std::string& method, const pb::Message& request) {
    Responder responder;
    {
      std::lock_guard lock(mu);
      if (auto it = replies.find(method); it != replies.end() && !it->second.empty()) {
        Reply reply = std::move(it->second.front());
        it->second.pop_front();
        return reply;
      }
      if (auto it = responders.find(method); it != responders.end()) responder = it->second;
    }
    if (responder) return responder(request);  // outside the lock: it may be slow
    return Reply{};
  }

  StreamScript NextStream(const std::string& method) {
    std::lock_guard lock(mu);
    if (auto it = streams.find(method); it != streams.end() && !it->second.empty()) {
      StreamScript script = std::move(it->second.front());
      it->second.pop_front();
      return script;
    }
    if (auto it = stream_defaults.find(method); it != stream_defaults.end()) return it->second;
    return StreamScript{};
  }

  CallReactor* NewReactor(grpc::GenericCallbackServerContext* ctx);
  void ReapReactors();
  void StopGrpc();
  void RecordHttp(const httplib::Request& req, bool tls);
  // Answers with `status` and `body` as `fault` says.
  void Answer(HttpFault fault, int status, const std::string& body, const char* type, httplib::Response& res);
  void InstallRoutes(httplib::Server& server, bool tls);
};

// ---------------------------------------------------------------------------
// One gRPC call. A worker thread plays the method's script with blocking
// reads and writes on top of the callback API; the reactor's callbacks only
// hand completions to it.

class CallReactor final : public grpc::ServerGenericBidiReactor {
 public:
  CallReactor(FakeNode::Internals* node, grpc::GenericCallbackServerContext* ctx) : node_(node), ctx_(ctx) {
    RecordedCall call;
    call.method = ctx->method();
    if (ctx->deadline() != std::chrono::system_clock::time_point::max()) call.deadline = ctx->deadline();
    for (const auto& [key, value] : ctx->client_metadata()) {
      call.metadata.emplace(Lower(std::string_view(key.data(), key.size())), std::string(value.data(), value.size()));
    }
    const char* encoding = "identity";
    grpc_compression_algorithm_name(grpc_call_test_only_get_compression_algorithm(ctx->c_call()), &encoding);
    call.encoding = encoding;
    index_ = node_->OpenCall(std::move(call));
    worker_ = std::jthread([this] { Run(); });
  }

  // True once the call is over and the worker has returned.
  bool Reapable() {
    std::lock_guard lock(mu_);
    return done_ && worker_finished_;
  }
  void Join() { worker_.join(); }

  void OnReadDone(bool ok) override { Complete(read_ok_, read_done_, ok); }
  void OnWriteDone(bool ok) override { Complete(write_ok_, write_done_, ok); }

  void OnCancel() override {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    if (!finish_called_) cancelled_before_finish_ = true;
    cv_.notify_all();
  }

  void OnDone() override {
    ClientEnd end = ClientEnd::kNone;
    grpc::Status status;
    {
      std::lock_guard lock(mu_);
      // A cancellation after the server's own end may be the echo of a
      // non-OK status; only one that came first, one after an OK end, or one
      // after a write that found the client gone, is the client's.
      if (cancelled_before_finish_ || (cancelled_ && read_ended_ && (sent_.ok() || client_gone_))) {
        end = ClientEnd::kCancelled;
      } else if (read_ended_) {
        end = ClientEnd::kHalfClosed;
      }
      status = sent_;
    }
    node_->EndCall(index_, end, status);
    {
      std::lock_guard lock(node_->reactors_mu);
      std::lock_guard own(mu_);
      done_ = true;
    }
    node_->reactors_cv.notify_all();
  }

 private:
  void Run() {
    const std::string& path = ctx_->method();
    if (const pb::MethodDescriptor* method = FindMethod(path); method == nullptr) {
      End(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "fake node: unknown method " + path));
    } else if (method->client_streaming() || method->server_streaming()) {
      RunStream(method);
    } else {
      RunUnary(method);
    }
    {
      std::lock_guard lock(node_->reactors_mu);
      std::lock_guard own(mu_);
      worker_finished_ = true;
    }
    node_->reactors_cv.notify_all();
  }

  void RunUnary(const pb::MethodDescriptor* method) {
    MessagePtr request = ReadMessage(method);
    if (request == nullptr) {
      if (!ended_) End(grpc::Status(grpc::StatusCode::CANCELLED, "fake node: the client sent no request"));
      return;
    }
    Reply reply = node_->NextReply(ctx_->method(), *request);
    if (reply.hang) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return cancelled_; });
      lock.unlock();
      End(grpc::Status(grpc::StatusCode::CANCELLED, "fake node: the client gave up"));
      return;
    }
    if (reply.wire) {
      if (WriteBytes(*reply.wire)) End(grpc::Status::OK);
      return;
    }
    if (reply.message == nullptr) {
      if (!reply.status.ok()) {
        End(reply.status);
        return;
      }
      reply.message = NewMessage(method->output_type());
    }
    if (WriteMessage(method, *reply.message)) End(grpc::Status::OK);
  }

  void RunStream(const pb::MethodDescriptor* method) {
    StreamScript script = node_->NextStream(ctx_->method());
    for (const std::string& bytes : script.wire_first) {
      if (!WriteBytes(bytes)) return;
    }
    for (size_t index = 0;; ++index) {
      if (script.end_after && index >= *script.end_after) {
        End(script.status);
        return;
      }
      MessagePtr request = ReadMessage(method, script.record_requests);
      if (request == nullptr) {
        if (ended_) return;  // a request that did not decode
        break;
      }
      if (script.on_message) {
        for (const MessagePtr& out : script.on_message(*request, index)) {
          if (!WriteMessage(method, *out)) return;
        }
      }
    }
    {
      std::unique_lock lock(mu_);
      read_ended_ = true;
      // A client stream's reads end both when the client half-closes and when
      // it cancels. Ending the call at once can beat the cancellation, which
      // is then never reported: give it a moment to arrive, so a cancelled
      // client stream is told from a completed one. Where the call then
      // writes (its reply) or ends with OK, that tells them apart whenever
      // the cancellation comes (see OnDone); the moment only serves a script
      // that ends a cancelled stream with an error and no reply.
      if (method->client_streaming() && !method->server_streaming()) {
        cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return cancelled_ || ctx_->IsCancelled(); });
        if (ctx_->IsCancelled()) cancelled_ = cancelled_before_finish_ = true;
      }
    }
    for (const MessagePtr& out : script.on_half_close) {
      if (!WriteMessage(method, *out)) return;
    }
    // A client stream owes the client one reply when it ends with OK: unless
    // the script gives one, an empty message of the method's response type.
    if (method->client_streaming() && !method->server_streaming() && script.status.ok() &&
        script.on_half_close.empty() && !script.on_message) {
      if (!WriteMessage(method, *NewMessage(method->output_type()))) return;
    }
    if (script.end_delay.count() > 0) std::this_thread::sleep_for(script.end_delay);
    End(script.status);
  }

  // The next request, recorded; nullptr at the end of the client's side, or
  // after ending the call for a request that does not decode.
  MessagePtr ReadMessage(const pb::MethodDescriptor* method, bool record = true) {
    grpc::ByteBuffer buffer;
    if (!Wait(read_ok_, read_done_, [&] { StartRead(&buffer); })) return nullptr;
    std::shared_ptr<pb::Message> request = NewMessage(method->input_type());
    grpc::ProtoBufferReader reader(&buffer);
    if (request == nullptr || !request->ParseFromZeroCopyStream(&reader)) {
      End(grpc::Status(grpc::StatusCode::INTERNAL, "fake node: cannot decode a " + method->input_type()->full_name()));
      return nullptr;
    }
    if (record) node_->AddRequest(index_, request);
    return request;
  }

  // Sends one message; false when the call is over (it then has been ended).
  bool WriteMessage(const pb::MethodDescriptor* method, const pb::Message& message) {
    if (message.GetDescriptor() != method->output_type()) {
      End(grpc::Status(grpc::StatusCode::INTERNAL, "fake node: " + TypeMismatch(message, method)));
      return false;
    }
    grpc::ByteBuffer buffer;
    bool own = false;
    if (!grpc::SerializationTraits<pb::Message>::Serialize(message, &buffer, &own).ok()) {
      End(grpc::Status(grpc::StatusCode::INTERNAL, "fake node: cannot encode the reply"));
      return false;
    }
    return WriteBuffer(&buffer);
  }

  // Sends `bytes` as one message; false when the call is over.
  bool WriteBytes(const std::string& bytes) {
    grpc::Slice slice(bytes);
    grpc::ByteBuffer buffer(&slice, 1);
    return WriteBuffer(&buffer);
  }

  // Sends what `buffer` holds; false when the call is over.
  bool WriteBuffer(grpc::ByteBuffer* buffer) {
    if (!Wait(write_ok_, write_done_, [&] { StartWrite(buffer); })) {
      {
        std::lock_guard lock(mu_);
        client_gone_ = true;
      }
      End(grpc::Status(grpc::StatusCode::CANCELLED, "fake node: the client is gone"));
      return false;
    }
    return true;
  }

  void End(grpc::Status status) {
    {
      std::lock_guard lock(mu_);
      finish_called_ = true;
      sent_ = status;
    }
    ended_ = true;
    node_->StampEnd(index_);
    Finish(std::move(status));  // the last use of the reactor by the worker
  }

  bool Wait(bool& ok, bool& done, const std::function<void()>& start) {
    {
      std::lock_guard lock(mu_);
      done = false;
    }
    start();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done; });
    return ok;
  }

  void Complete(bool& ok_slot, bool& done_slot, bool ok) {
    std::lock_guard lock(mu_);
    ok_slot = ok;
    done_slot = true;
    cv_.notify_all();
  }

  FakeNode::Internals* node_;
  grpc::GenericCallbackServerContext* ctx_;
  size_t index_ = 0;
  bool ended_ = false;  // worker only

  std::mutex mu_;
  std::condition_variable cv_;
  bool read_ok_ = false, read_done_ = false;
  bool write_ok_ = false, write_done_ = false;
  bool cancelled_ = false, cancelled_before_finish_ = false;
  bool finish_called_ = false, read_ended_ = false;
  bool client_gone_ = false;  // a write failed: the call was over for the client
  grpc::Status sent_;
  bool done_ = false, worker_finished_ = false;  // also under node_->reactors_mu

  std::jthread worker_;  // last: started once everything above exists
};

class FakeNode::Internals::Service final : public grpc::CallbackGenericService {
 public:
  explicit Service(Internals* node) : node_(node) {}
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    return node_->NewReactor(ctx);
  }

 private:
  Internals* node_;
};

CallReactor* FakeNode::Internals::NewReactor(grpc::GenericCallbackServerContext* ctx) {
  ReapReactors();
  auto reactor = std::make_unique<CallReactor>(this, ctx);
  CallReactor* raw = reactor.get();
  std::lock_guard lock(reactors_mu);
  reactors.push_back(std::move(reactor));
  return raw;
}

void FakeNode::Internals::ReapReactors() {
  std::list<std::unique_ptr<CallReactor>> finished;
  {
    std::lock_guard lock(reactors_mu);
    for (auto it = reactors.begin(); it != reactors.end();) {
      auto next = std::next(it);
      if ((*it)->Reapable()) finished.splice(finished.end(), reactors, it);
      it = next;
    }
  }
  for (auto& reactor : finished) reactor->Join();
}

void FakeNode::Internals::StopGrpc() {
  if (server == nullptr) return;
  // Calls still running are cancelled at once; their workers then end them.
  server->Shutdown(std::chrono::system_clock::now());
  {
    std::unique_lock lock(reactors_mu);
    reactors_cv.wait(lock, [&] {
      return std::all_of(reactors.begin(), reactors.end(), [](auto& r) { return r->Reapable(); });
    });
  }
  ReapReactors();
  server->Wait();
  server.reset();
}

// ---------------------------------------------------------------------------
// The HTTP side.

void FakeNode::Internals::RecordHttp(const httplib::Request& req, bool tls) {
  HttpExchange exchange;
  exchange.method = req.method;
  exchange.path = req.path;
  if (size_t q = req.target.find('?'); q != std::string::npos) exchange.query = req.target.substr(q + 1);
  exchange.tls = tls;
  for (const auto& [key, value] : req.headers) {
    // The server adds these itself.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
    exchange.headers.emplace(key, value);
  }
  exchange.body = req.body;
  std::lock_guard lock(mu);
  http.push_back(std::move(exchange));
  cv.notify_all();
}

void FakeNode::Internals::Answer(HttpFault fault, int status, const std::string& body, const char* type,
                                 httplib::Response& res) {
  res.status = status;
  switch (fault) {
    case HttpFault::kNone:
      res.set_content(body, type);
      return;
    case HttpFault::kEndless:
      res.set_chunked_content_provider(type, [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'x');
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    case HttpFault::kHang: {
      std::unique_lock lock(mu);
      cv.wait(lock, [this] { return stopping; });
      res.status = 503;
      return;
    }
    case HttpFault::kTrickle:
      res.set_chunked_content_provider(type, [this](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mu);
        if (cv.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; })) return false;
        lock.unlock();
        return sink.write(" ", 1);
      });
      return;
  }
}

void FakeNode::Internals::InstallRoutes(httplib::Server& s, bool tls) {
  s.Get(R"(.*/configure)", [this, tls](const httplib::Request& req, httplib::Response& res) {
    RecordHttp(req, tls);
    std::unique_lock lock(mu);
    const HttpFault fault = configure_fault;
    const int status = configure_status;
    const std::string body = configure_body;
    lock.unlock();
    Answer(fault, status, body, status < 400 ? "application/protobuf" : "text/plain", res);
  });
  s.Put(R"(.*)", [this, tls](const httplib::Request& req, httplib::Response& res) {
    RecordHttp(req, tls);
    std::unique_lock lock(mu);
    const HttpFault fault = upload_fault;
    const int status = upload_status;
    const std::string body = upload_body;
    lock.unlock();
    Answer(fault, status, body, "text/plain", res);
  });
  s.Post(R"(.*/oauth/token)", [this, tls](const httplib::Request& req, httplib::Response& res) {
    RecordHttp(req, tls);
    std::unique_lock lock(mu);
    const HttpFault fault = token_fault;
    const std::string answer = token_answer;
    lock.unlock();
    Answer(fault, 200, answer, "application/json", res);
  });
}

namespace {

// Binds `server` to 127.0.0.1 (`port`, or any when 0) and serves on `thread`.
errors::Result<int> Serve(httplib::Server& server, int port, std::jthread& thread) {
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) return errors::Fail(errors::New("fake node: cannot bind an HTTP port"));
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    return errors::Fail(errors::New("fake node: cannot bind HTTP port {}", port));
  }
  thread = std::jthread([&server] { server.listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

errors::Error WriteFile(const std::filesystem::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errors::New("fake node: cannot create {}", path.string());
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  return ok ? errors::Error() : errors::New("fake node: cannot write {}", path.string());
}

}  // namespace

// ---------------------------------------------------------------------------
// FakeNode.

FakeNode::FakeNode() : in_(std::make_unique<Internals>()) {}

FakeNode::~FakeNode() {
  {
    std::lock_guard lock(in_->mu);
    in_->stopping = true;
  }
  in_->cv.notify_all();
  in_->StopGrpc();
  if (in_->https != nullptr) in_->https->stop();
  if (in_->http_server != nullptr) in_->http_server->stop();
  if (in_->https_thread.joinable()) in_->https_thread.join();
  if (in_->http_thread.joinable()) in_->http_thread.join();
  if (!cert_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(cert_dir_, ignored);
  }
}

errors::Result<std::unique_ptr<FakeNode>> FakeNode::Start(FakeNodeOptions options) {
  std::unique_ptr<FakeNode> node(new FakeNode());
  auto cert = MakeLoopbackCertificate();
  if (!cert) return errors::Fail(errors::Wrap(cert.error(), "fake node"));
  node->cert_ = std::move(*cert);

  std::string dir_template = (std::filesystem::temp_directory_path() / "fakenode-XXXXXX").string();
  if (::mkdtemp(dir_template.data()) == nullptr) return errors::Fail(errors::New("fake node: cannot make a directory"));
  node->cert_dir_ = dir_template;
  node->cert_file_ = node->cert_dir_ / "cert.pem";
  std::filesystem::path key_file = node->cert_dir_ / "key.pem";
  if (auto err = WriteFile(node->cert_file_, node->cert_.cert_pem)) return errors::Fail(err);
  if (auto err = WriteFile(key_file, node->cert_.key_pem)) return errors::Fail(err);

  Internals& in = *node->in_;
  in.service = std::make_unique<Internals::Service>(&in);
  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({node->cert_.key_pem, node->cert_.cert_pem});
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:" + std::to_string(options.grpc_port), grpc::SslServerCredentials(tls),
                           &node->grpc_port_);
  builder.RegisterCallbackGenericService(in.service.get());
  in.server = builder.BuildAndStart();
  if (in.server == nullptr || node->grpc_port_ == 0) {
    return errors::Fail(errors::New("fake node: cannot start the gRPC server on port {}", options.grpc_port));
  }

  in.https = std::make_unique<httplib::SSLServer>(node->cert_file_.c_str(), key_file.c_str());
  if (!in.https->is_valid()) return errors::Fail(errors::New("fake node: cannot set up the HTTPS server"));
  in.http_server = std::make_unique<httplib::Server>();
  in.InstallRoutes(*in.https, true);
  in.InstallRoutes(*in.http_server, false);
  auto https_port = Serve(*in.https, options.https_port, in.https_thread);
  if (!https_port) return errors::Fail(https_port.error());
  node->https_port_ = *https_port;
  auto http_port = Serve(*in.http_server, options.http_port, in.http_thread);
  if (!http_port) return errors::Fail(http_port.error());
  node->http_port_ = *http_port;
  return node;
}

std::string FakeNode::grpc_target() const { return "127.0.0.1:" + std::to_string(grpc_port_); }
std::string FakeNode::https_url() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
std::string FakeNode::http_url() const { return "http://127.0.0.1:" + std::to_string(http_port_); }

std::shared_ptr<grpc::Channel> FakeNode::NewChannel() const {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = cert_.cert_pem;
  return grpc::CreateChannel(grpc_target(), grpc::SslCredentials(tls));
}

void FakeNode::Push(std::string_view method, Reply reply) {
  std::string path = MethodPath(method);
  const pb::MethodDescriptor* m = MustFindMethod(path);
  if (reply.message != nullptr && reply.message->GetDescriptor() != m->output_type()) {
    ScriptError(TypeMismatch(*reply.message, m));
  }
  std::lock_guard lock(in_->mu);
  in_->replies[path].push_back(std::move(reply));
}

void FakeNode::SetResponder(std::string_view method, Responder responder) {
  std::string path = MethodPath(method);
  MustFindMethod(path);
  std::lock_guard lock(in_->mu);
  in_->responders[path] = std::move(responder);
}

void FakeNode::ServePages(std::string_view method, std::vector<MessagePtr> items) {
  std::string path = MethodPath(method);
  const pb::MethodDescriptor* m = MustFindMethod(path);
  const pb::Descriptor* response_type = m->output_type();
  const pb::FieldDescriptor* items_field = nullptr;
  if (items.empty()) {
    items_field = response_type->FindFieldByNumber(1);
  } else {
    items_field = FieldOfType(response_type, items[0]->GetDescriptor()->full_name(), true);
    for (const MessagePtr& item : items) {
      if (item->GetDescriptor() != items[0]->GetDescriptor()) ScriptError("pages of mixed item types for " + path);
    }
  }
  if (items_field == nullptr || !items_field->is_repeated() || items_field->message_type() == nullptr) {
    ScriptError(response_type->full_name() + " has no repeated field for the items");
  }
  const pb::FieldDescriptor* page_in = FieldOfType(m->input_type(), "admin.PageRequest", false);
  const pb::FieldDescriptor* page_out = FieldOfType(response_type, "admin.PageResponse", false);

  SetResponder(path, [=](const pb::Message& request) {
    int64_t total = static_cast<int64_t>(items.size());
    int64_t start = 0, count = total;
    const pb::Reflection* in_reflection = request.GetReflection();
    if (page_in != nullptr && in_reflection->HasField(request, page_in)) {
      const pb::Message& page = in_reflection->GetMessage(request, page_in);
      const pb::Descriptor* type = page.GetDescriptor();
      int64_t number = page.GetReflection()->GetInt32(page, type->FindFieldByName("page"));
      int64_t size = page.GetReflection()->GetInt32(page, type->FindFieldByName("size"));
      start = std::min(std::max<int64_t>(number, 0) * std::max<int64_t>(size, 0), total);
      count = std::min(std::max<int64_t>(size, 0), total - start);
    }
    std::shared_ptr<pb::Message> response = NewMessage(response_type);
    const pb::Reflection* out = response->GetReflection();
    for (int64_t i = start; i < start + count; ++i) out->AddMessage(response.get(), items_field)->CopyFrom(*items[i]);
    if (page_out != nullptr) {
      pb::Message* page = out->MutableMessage(response.get(), page_out);
      const pb::Descriptor* type = page->GetDescriptor();
      page->GetReflection()->SetBool(page, type->FindFieldByName("has_more"), start + count < total);
      page->GetReflection()->SetInt64(page, type->FindFieldByName("total"), total);
    }
    return Reply{std::move(response), grpc::Status::OK, false, std::nullopt};
  });
}

void FakeNode::PushStream(std::string_view method, StreamScript script) {
  std::string path = MethodPath(method);
  MustFindMethod(path);
  std::lock_guard lock(in_->mu);
  in_->streams[path].push_back(std::move(script));
}

void FakeNode::SetStreamDefault(std::string_view method, StreamScript script) {
  std::string path = MethodPath(method);
  MustFindMethod(path);
  std::lock_guard lock(in_->mu);
  in_->stream_defaults[path] = std::move(script);
}

std::vector<RecordedCall> FakeNode::Calls() const {
  std::lock_guard lock(in_->mu);
  return in_->calls;
}

std::vector<RecordedCall> FakeNode::Calls(std::string_view method) const {
  std::string path = MethodPath(method);
  std::vector<RecordedCall> out;
  std::lock_guard lock(in_->mu);
  for (const RecordedCall& call : in_->calls) {
    if (call.method == path) out.push_back(call);
  }
  return out;
}

bool FakeNode::WaitForCalls(const std::function<bool(const std::vector<RecordedCall>&)>& ready,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(in_->mu);
  return in_->cv.wait_for(lock, timeout, [&] { return ready(in_->calls); });
}

bool FakeNode::WaitUntilAllDone() const {
  return WaitForCalls([](const std::vector<RecordedCall>& calls) {
    return std::all_of(calls.begin(), calls.end(), [](const RecordedCall& call) { return call.done; });
  });
}

void FakeNode::SetConfiguration(const pb::Message& info) {
  std::lock_guard lock(in_->mu);
  in_->configure_status = 200;
  in_->configure_body = info.SerializeAsString();
}

void FakeNode::SetConfigurationFailure(int http_status, std::string body) {
  std::lock_guard lock(in_->mu);
  in_->configure_status = http_status;
  in_->configure_body = std::move(body);
}

void FakeNode::SetUploadReply(int http_status, std::string body) {
  std::lock_guard lock(in_->mu);
  in_->upload_status = http_status;
  in_->upload_body = std::move(body);
}

void FakeNode::SetConfigurationFault(HttpFault fault) {
  std::lock_guard lock(in_->mu);
  in_->configure_fault = fault;
}

void FakeNode::SetUploadFault(HttpFault fault) {
  std::lock_guard lock(in_->mu);
  in_->upload_fault = fault;
}

void FakeNode::SetTokenFault(HttpFault fault) {
  std::lock_guard lock(in_->mu);
  in_->token_fault = fault;
}

void FakeNode::SetTokenAnswer(std::string body) {
  std::lock_guard lock(in_->mu);
  in_->token_answer = std::move(body);
}

std::vector<HttpExchange> FakeNode::HttpExchanges() const {
  std::lock_guard lock(in_->mu);
  return in_->http;
}

}  // namespace corvane::tests::fakenode
