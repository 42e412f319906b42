// The decoding of the node's answers: every message a call receives, unary
// or on a stream, arrives as bytes and is decoded here.
//
//   grpc::ByteBuffer buffer;  // as received
//   grpc::Status decoded = DecodeMessage(&buffer, &account);
//
// A message decodes when it nests no deeper than the JSON printer accepts
// (lib/protojson: kMaxWireNesting, map entries included), so an answer the
// printer can print never fails here; the parser's recursion stays bounded by
// that, whatever a node sends.
#ifndef CORVANE_CLIENT_ADMIN_DECODE_H_
#define CORVANE_CLIENT_ADMIN_DECODE_H_

#include <google/protobuf/message_lite.h>

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

namespace corvane::client::admin {

// Decodes the wire form in `buffer` into `message` (cleared first) and
// empties `buffer`. Bytes that do not decode give INTERNAL "grpc: failed to
// unmarshal the received message: " and the reason: "proto: cannot parse
// invalid wire-format data", or "proto: exceeded maximum recursion depth"
// for a message that nests deeper than the printer accepts. On failure
// `message` may be partly filled.
grpc::Status DecodeMessage(grpc::ByteBuffer* buffer, google::protobuf::MessageLite* message);

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_DECODE_H_
