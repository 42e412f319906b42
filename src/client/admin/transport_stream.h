// The transport's side of one streaming call of a client object: the call's
// context, its metadata and untyped messages. The typed stream handles of the
// client objects (`NodeManager_<RPC>Client`, which tools/rpcgen writes into
// `<proto>.client.h`) forward to it, as the typed server streams forward to
// ServerStream (server.h).
//
// Every stream goes over the wire as gRPC's generated stub sends it: the
// RPC's full name, its messages in their wire encoding and the half-close.
// What differs by the RPC's kind is only the end of a receive: on a stream
// whose node answers once (a client stream), the one reply comes with the
// stream's status.
//
// One thread may send (SendMsg, CloseSend) while another receives (RecvMsg);
// Header, Trailer and Context may be called from either, and no operation, in
// any order, meets one of gRPC's assertions. What gRPC runs one at a time is
// run one at a time here: the sends and the half-close under one lock, the
// receives under another. gRPC waits for the node's header once: whoever
// first needs it (a receive, or Header) waits for it, and a Header on the
// other thread meanwhile waits for that wait to end.
#ifndef CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_
#define CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_

#include <memory>
#include <mutex>
#include <optional>

#include <google/protobuf/message_lite.h>

#include "client/admin/metadata.h"
#include "lib/errorreport/errorreport.h"
#include "lib/errors/errors.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace grpc {
class ByteBuffer;
class ChannelInterface;
class ClientContext;
template <class W, class R>
class ClientReaderWriter;
namespace internal {
class RpcMethod;
}  // namespace internal
}  // namespace grpc

namespace corvane::client::admin {

class TransportStream {
 public:
  // Opens the stream `method`, registered on `channel`, under `context`,
  // which stays the caller's and must outlive the stream. Sends the call's
  // header and no message; cannot fail (a failure shows at the first send or
  // receive).
  TransportStream(grpc::ChannelInterface* channel, const grpc::internal::RpcMethod& method,
                  grpc::ClientContext* context);
  // Cancels the stream when it has not ended.
  ~TransportStream();
  TransportStream(const TransportStream&) = delete;
  TransportStream& operator=(const TransportStream&) = delete;

  // The context the stream was opened under.
  grpc::ClientContext* Context() const { return context_; }

  // Sends one message; it has been encoded when SendMsg returns. ErrEOF
  // when the stream can take no more (RecvMsg tells how it ended); after
  // CloseSend an error, and nothing is sent. Waits for a send or half-close
  // under way on another thread.
  lib::errors::Error SendMsg(const google::protobuf::MessageLite& message);

  // Half-closes the sending side. Never fails: once the stream has ended, or
  // when it was already half-closed, nothing more is done (RecvMsg tells how
  // the stream ended).
  lib::errors::Error CloseSend();

  // Fills `message` with the next message received. At the end of the
  // stream: ErrEOF (by identity) when the node ended it with OK, otherwise
  // its status error; later calls give the same again. On a stream whose
  // node answers once, the one reply is received with the end: the status
  // error in its place when the node ended with one. A message that does not
  // decode is an INTERNAL status error. Waits for a receive under way on
  // another thread.
  lib::errors::Error RecvMsg(google::protobuf::MessageLite* message);

  // The node's header metadata; waits for it until a message or the end has
  // arrived (a node that answers once may send it only with its reply, after
  // CloseSend). Never fails: a node that sends none before it ends the
  // stream gives an empty header.
  lib::errors::Result<Metadata> Header();

  // The node's trailer metadata: complete once RecvMsg has given the end,
  // empty before.
  Metadata Trailer() const;

 private:
  // Waits for the node's header unless it has come; every receive does so
  // first (see await_header.h).
  void AwaitHeader();
  // Collects the stream's status as its end. With recv_mu_ held.
  const lib::errors::Error& End();

  grpc::ClientContext* context_;
  // The error-reporting scope as the stream found it when it opened, for a
  // message that does not decode.
  lib::errorreport::Scope scope_;
  std::unique_ptr<grpc::ClientReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>> transport_;
  bool server_streams_;

  std::mutex send_mu_;   // held across a send or the half-close
  bool closed_ = false;  // guarded by send_mu_: CloseSend was called

  std::once_flag header_wait_;  // for the node's header
  std::once_flag header_read_;  // for the first look at it

  std::mutex recv_mu_;  // held across a receive
  mutable std::mutex end_mu_;
  // How the stream ended; set once, under both recv_mu_ and end_mu_, so that
  // either is enough to read it.
  std::optional<lib::errors::Error> end_;
};

namespace internal {

// Used by the typed stream handles' untyped send: no error when `message` is
// of the type `type` ("admin.StreamingPushSourceRequest"), which the stream
// sends; otherwise the error of the send.
lib::errors::Error CheckSendType(const google::protobuf::Message& message, const char* type);

}  // namespace internal

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_
