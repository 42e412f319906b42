// A fake node for tests: the admin API's gRPC server and the node's small
// HTTP side (configuration discovery, signed-URL uploads), in process, on
// 127.0.0.1, over TLS with a throwaway certificate.
//
// The gRPC server is generic: it serves every method of every service whose
// schema is linked into the program, looked up by full name in the generated
// descriptor pool. Per method a test scripts the replies (a queue of one-shot
// replies, then a standing responder, else an empty response message), or for
// streams what the server sends and how it ends. Every call is recorded: the
// method, the decoded requests, the deadline, the client's metadata and
// message encoding, and how the client ended its side.
//
//   auto node = FakeNode::Start().value();
//   node->Push("/admin.NodeManager/GetAccount", Reply::Of(account));
//   ... run the client against node->grpc_target() ...
//   node->Calls()[0].Header("authorization")
#ifndef CORVANE_TESTS_FAKENODE_FAKE_NODE_H_
#define CORVANE_TESTS_FAKENODE_FAKE_NODE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>
#include <grpcpp/channel.h>
#include <grpcpp/support/status.h>

#include "lib/errors/errors.h"
#include "tests/fakenode/cert.h"

namespace corvane::tests::fakenode {

namespace pb = google::protobuf;
using MessagePtr = std::shared_ptr<const pb::Message>;

// A shared copy of a message, for scripts.
template <typename T>
MessagePtr Share(T message) {
  return std::make_shared<const T>(std::move(message));
}

// A status whose details are the given messages, each packed in an Any, the
// way a node sends google.rpc.Status details.
grpc::Status StatusWithDetails(grpc::StatusCode code, const std::string& message,
                               const std::vector<const pb::Message*>& details);

// What the server answers to one unary call.
struct Reply {
  MessagePtr message;  // when set: this response, status OK
  grpc::Status status;  // otherwise: this status
  bool hang = false;    // neither: no answer until the client gives up
  // When set: these bytes as the response, status OK, whether or not they
  // are a message of the method's response type.
  std::optional<std::string> wire;

  static Reply Of(const pb::Message& message);
  static Reply Wire(std::string bytes);
  static Reply Error(grpc::Status status);
  static Reply Hang();
};

// A standing answer computed from the request.
using Responder = std::function<Reply(const pb::Message& request)>;

// How the server plays one streaming call. A client stream (one reply at
// the end) whose script sends nothing and ends with OK gets an empty message
// of its response type after the client has half-closed.
struct StreamScript {
  // Sent first, before the server reads, as they are: bytes that need not be
  // a message of the method's response type.
  std::vector<std::string> wire_first;
  // Messages to send back for each received message (counted from 0).
  std::function<std::vector<MessagePtr>(const pb::Message& request, size_t index)> on_message;
  // Messages to send once the client has half-closed, before the end.
  std::vector<MessagePtr> on_half_close;
  // When set, the server ends the stream after receiving this many messages
  // (0: at once) instead of waiting for the client to half-close.
  std::optional<size_t> end_after;
  // How the server ends the stream.
  grpc::Status status;
  // Waits this long before ending the stream (a slow node), to make a client
  // that does not wait for the end show itself.
  std::chrono::milliseconds end_delay{0};
  // Off: the requests are decoded and answered but not recorded (long
  // streams in benchmarks); the call itself still is.
  bool record_requests = true;
};

// How the client ended its side of a call, as the server saw it.
enum class ClientEnd {
  kNone,        // it did not: the call is open, or the server ended it first
  kHalfClosed,  // it said it had sent everything
  kCancelled,   // it cancelled the call, or the call's deadline passed
};

struct RecordedCall {
  std::string method;                  // "/admin.NodeManager/GetAccount"
  std::vector<MessagePtr> requests;    // decoded, in arrival order
  // Node-wide stamps (one counter for every call's events) that order events
  // across calls: the arrival of each request, and the end of the call (when
  // the server ended it, before the client could learn of it; else when the
  // call was over). 0: not ended yet.
  std::vector<uint64_t> request_stamps;
  uint64_t end_stamp = 0;
  std::optional<std::chrono::system_clock::time_point> deadline;  // none: no deadline
  std::multimap<std::string, std::string> metadata;  // the client's, keys in lower case
  std::string encoding;                // of the client's messages: "identity", "gzip", ...
  ClientEnd client_end = ClientEnd::kNone;
  bool done = false;                   // the call is over
  grpc::Status status;                 // what the server ended it with, once done

  // The first value of a metadata entry, "" when absent.
  std::string Header(std::string_view key) const;
  // All values of a metadata entry, in order.
  std::vector<std::string> Headers(std::string_view key) const;
  // The i-th request as its generated type (nullptr when it is another type).
  template <typename T>
  const T* Request(size_t i = 0) const {
    return i < requests.size() ? dynamic_cast<const T*>(requests[i].get()) : nullptr;
  }
};

// One request that reached the HTTP side.
struct HttpExchange {
  std::string method;  // "GET", "PUT"
  std::string path;    // without the query
  std::string query;   // after "?", "" when none
  bool tls = false;
  std::multimap<std::string, std::string> headers;  // keys as sent
  std::string body;

  std::string Header(std::string_view key) const;  // case-insensitive, "" when absent
};

// How the HTTP side answers a route, beyond its scripted status and body.
enum class HttpFault {
  kNone,
  kEndless,  // the scripted status, then a body that never ends
  kHang,     // reads the request and never answers, until the node stops
  kTrickle,  // the scripted status, then a body of one byte a second without end
};

struct FakeNodeOptions {
  // 0: any free port.
  int grpc_port = 0;
  int https_port = 0;
  int http_port = 0;
};

class FakeNode {
 public:
  // Starts the gRPC server and both HTTP servers (HTTPS and plain HTTP).
  static lib::errors::Result<std::unique_ptr<FakeNode>> Start(FakeNodeOptions options = {});
  ~FakeNode();  // cancels calls still running and stops the servers

  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  // Where the servers listen.
  std::string grpc_target() const;  // "127.0.0.1:<port>"
  int grpc_port() const { return grpc_port_; }
  std::string https_url() const;  // "https://127.0.0.1:<port>", discovery and uploads
  std::string http_url() const;   // "http://127.0.0.1:<port>", the same routes without TLS
  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }

  // The throwaway certificate, as PEM text and as a file for programs that
  // read their roots from one.
  const std::string& cert_pem() const { return cert_.cert_pem; }
  const std::filesystem::path& cert_file() const { return cert_file_; }

  // A TLS channel to the gRPC server that trusts the certificate.
  std::shared_ptr<grpc::Channel> NewChannel() const;

  // Scripts. `method` is the full method path "/package.Service/Method" (the
  // leading "/" may be left out). Naming an unknown method, or a reply of
  // another type than the method's response, ends the program: the script
  // itself is wrong.
  void Push(std::string_view method, Reply reply);
  void SetResponder(std::string_view method, Responder responder);
  // A version-0 list: answers each request with the page its pagination
  // (admin.PageRequest, page counted from 0) asks for, all items when it has
  // none, and the response's pagination (admin.PageResponse) filled in.
  void ServePages(std::string_view method, std::vector<MessagePtr> items);
  void PushStream(std::string_view method, StreamScript script);
  void SetStreamDefault(std::string_view method, StreamScript script);

  // Records of the gRPC calls, in arrival order (a snapshot).
  std::vector<RecordedCall> Calls() const;
  std::vector<RecordedCall> Calls(std::string_view method) const;

  // Waits until `ready` holds for the calls, or the timeout. True when it held.
  // The default timeout is a guard against a hang, which only a test that
  // waits for what never comes reaches, however loaded the machine.
  bool WaitForCalls(const std::function<bool(const std::vector<RecordedCall>&)>& ready,
                    std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;
  // Waits until every call is over (a client that exited leaves none open);
  // false only at the guard's two minutes.
  bool WaitUntilAllDone() const;

  // The HTTP side. GET of a path ending in "/configure" answers the
  // configuration (wire form, "application/protobuf"); an empty body by
  // default. PUT of any path is an upload: it is recorded and answered 200.
  void SetConfiguration(const pb::Message& info);
  void SetConfigurationFailure(int http_status, std::string body);
  void SetUploadReply(int http_status, std::string body);
  // A misbehaving peer on the configuration route or on uploads.
  void SetConfigurationFault(HttpFault fault);
  void SetUploadFault(HttpFault fault);
  // POST of a path ending in "/oauth/token" is a token endpoint: status 200
  // with the answer set (empty by default), or with this fault.
  void SetTokenFault(HttpFault fault);
  void SetTokenAnswer(std::string body);
  std::vector<HttpExchange> HttpExchanges() const;

  // For the server's internals.
  struct Internals;

 private:
  FakeNode();

  Certificate cert_;
  std::filesystem::path cert_dir_;
  std::filesystem::path cert_file_;
  int grpc_port_ = 0;
  int https_port_ = 0;
  int http_port_ = 0;
  std::unique_ptr<Internals> in_;
};

}  // namespace corvane::tests::fakenode

#endif  // CORVANE_TESTS_FAKENODE_FAKE_NODE_H_
