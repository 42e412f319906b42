// The call under a stream handle of call.h (Stream, ClientStream): its
// messages go out and come back as bytes, and every message received is
// decoded by DecodeMessage, as a unary reply is.
//
// One thread may send (Send, CloseSend) while another receives (Recv); the
// header, the end (Finish) and the destructor may come on either, and no
// operation, in any order or repeated, meets one of gRPC's assertions: the
// sends and the half-close run one at a time under one lock, the receives
// under another; the node's header is waited for once (await_header.h), and
// the stream's status is collected once and kept.
#ifndef CORVANE_CLIENT_ADMIN_STREAM_CALL_H_
#define CORVANE_CLIENT_ADMIN_STREAM_CALL_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <google/protobuf/message_lite.h>

#include <grpcpp/client_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "lib/errorreport/errorreport.h"
#include "lib/errors/errors.h"

namespace corvane::client::admin::internal {

// Encodes `message` and writes it on `stream`, unless `closed` (the sending
// side was half-closed): then "send: the sending side of the stream is
// closed", and nothing is sent. ErrEOF when the stream can take no more.
// Under the sender's lock of the handle.
lib::errors::Error SendEncoded(grpc::internal::WriterInterface<grpc::ByteBuffer>& stream, bool closed,
                               const google::protobuf::MessageLite& message);

class StreamCall {
 public:
  using Transport = grpc::ClientReaderWriterInterface<grpc::ByteBuffer, grpc::ByteBuffer>;

  // A call under `context`, which must outlive it; `explain` (may be empty)
  // maps the status of a stream that failed (see ContextBinding). No stream
  // yet: set_transport gives it.
  StreamCall(grpc::ClientContext* context, std::function<grpc::Status(grpc::Status)> explain)
      : context_(context), explain_(std::move(explain)) {}
  // Cancels the stream when its end was not collected.
  ~StreamCall();
  StreamCall(const StreamCall&) = delete;
  StreamCall& operator=(const StreamCall&) = delete;

  // Takes the stream, opened under the context (once, before any other
  // operation).
  void set_transport(std::unique_ptr<Transport> transport) { transport_ = std::move(transport); }

  // Sends one message; it has been encoded when Send returns. ErrEOF when
  // the stream can take no more (it has ended); after CloseSend an error,
  // and nothing is sent.
  lib::errors::Error Send(const google::protobuf::MessageLite& message);

  // Half-closes the sending side: ErrEOF when the stream had already ended.
  // Later calls do nothing and give no error.
  lib::errors::Error CloseSend();

  // Fills `message` with the next message received, or gives ErrEOF (by
  // identity) at the end of the stream, however it ended, and on every call
  // after it. A message that does not decode ends the stream: the call is
  // cancelled, Recv gives ErrEOF and Finish the INTERNAL status of the
  // decoding.
  lib::errors::Error Recv(google::protobuf::MessageLite* message);

  // Waits for the end of the stream and gives its status, explained when it
  // failed; every call gives the same. Meant for after the last Recv.
  const grpc::Status& Finish();

  // Waits for the node's header unless it has come (see await_header.h).
  void AwaitHeader();
  // The node's header; waits for it when it has not come.
  const std::multimap<grpc::string_ref, grpc::string_ref>& Header();

 private:
  // Collects the stream's status once, or ends the stream with `failure`
  // (cancelling the call) when it is given and the end was not collected
  // yet; the end as kept.
  const grpc::Status& End(const grpc::Status* failure = nullptr);

  grpc::ClientContext* context_;
  std::function<grpc::Status(grpc::Status)> explain_;
  // The error-reporting scope as the call found it, for a message that does
  // not decode.
  lib::errorreport::Scope scope_ = lib::errorreport::CurrentScope();
  std::unique_ptr<Transport> transport_;

  std::mutex send_mu_;   // held across a send or the half-close
  bool closed_ = false;  // guarded by send_mu_: CloseSend was called

  std::once_flag header_wait_;  // for the node's header
  std::once_flag header_read_;  // for the first look at it

  std::mutex recv_mu_;  // held across a receive

  std::once_flag end_once_;      // for the collection of the end
  grpc::Status end_;             // set once, in end_once_
  std::atomic<bool> ended_ = false;  // end_ is set
};

}  // namespace corvane::client::admin::internal

#endif  // CORVANE_CLIENT_ADMIN_STREAM_CALL_H_
