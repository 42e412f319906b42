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
// One thread may send (SendMsg, CloseSend) while another receives (RecvMsg,
// Header); nothing here takes a lock.
#ifndef CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_
#define CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_

#include <memory>
#include <optional>

#include <google/protobuf/message_lite.h>

#include "client/admin/metadata.h"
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
  // CloseSend an error, and nothing is sent.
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
  // decode is an INTERNAL status error.
  lib::errors::Error RecvMsg(google::protobuf::MessageLite* message);

  // The node's header metadata; waits for it until a message or the end has
  // arrived. On the receiving thread only. Never fails: a node that sends
  // none before it ends the stream gives an empty header.
  lib::errors::Result<Metadata> Header();

  // The node's trailer metadata: complete once RecvMsg has given the end,
  // empty before. On the receiving thread, or once it has stopped.
  Metadata Trailer() const;

 private:
  // Collects the stream's status as its end.
  const lib::errors::Error& End();

  grpc::ClientContext* context_;
  std::unique_ptr<grpc::ClientReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>> transport_;
  bool server_streams_;
  bool closed_ = false;                    // the sender's: CloseSend was called
  bool header_received_ = false;           // the receiver's
  std::optional<lib::errors::Error> end_;  // the receiver's: how the stream ended
};

namespace internal {

// Used by the typed stream handles' untyped send: no error when `message` is
// of the type `type` ("admin.StreamingPushSourceRequest"), which the stream
// sends; otherwise the error of the send.
lib::errors::Error CheckSendType(const google::protobuf::Message& message, const char* type);

}  // namespace internal

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_TRANSPORT_STREAM_H_
