#include "client/admin/decode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include "lib/protojson/print.h"

namespace corvane::client::admin {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// The parser's recursion limit: the levels below the top message that it
// enters, each embedded message and each map entry one (measured on
// protobuf 3.21: a limit of n parses a message n levels deep, not n + 1).
constexpr int kRecursionLimit = lib::protojson::kMaxWireNesting;

constexpr char kFailed[] = "grpc: failed to unmarshal the received message: ";
constexpr char kInvalid[] = "proto: cannot parse invalid wire-format data";
constexpr char kTooDeep[] = "proto: exceeded maximum recursion depth";

// Whether `wire`, the wire form of a `type` (null when unknown), holds a
// message more than `limit` levels below its top before it ends or goes
// wrong, counted as the parser counts: each embedded message, map entry and
// group one level, known or not. Wrong, as the parser has it: a tag of field
// number 0 or of no wire type, a length or value cut short, an end of group
// that closes no group of its number (a message's level never), a message or
// the whole that ends inside a group. Only the structure is read: a fault of
// a value (text that is not UTF-8) shows here as no depth. The levels open are
// a list of their own, not a recursion, at most `limit` + 1 long, and each
// step reads at least one byte: time and memory are linear in `wire`.
bool NestsDeeperThan(std::string_view wire, const Descriptor* type, int limit) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
  struct Level {
    const Descriptor* type;         // null for one of no known type
    int group;                      // a group's field number (never 0); 0 for a message
    CodedInputStream::Limit outer;  // an embedded message's: the limit around it
  };
  std::vector<Level> open = {{type, 0, 0}};
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      // The end of everything or of an embedded message; else a tag of 0 or
      // one cut short, or the end inside a group.
      if (open.size() == 1 || !in.ConsumedEntireMessage() || open.back().group != 0) return false;
      in.PopLimit(open.back().outer);
      open.pop_back();
      continue;
    }
    const int number = WireFormatLite::GetTagFieldNumber(tag);
    if (number == 0) return false;
    const Descriptor* at = open.back().type;
    const FieldDescriptor* field = at == nullptr ? nullptr : at->FindFieldByNumber(number);
    switch (WireFormatLite::GetTagWireType(tag)) {
      case WireFormatLite::WIRETYPE_VARINT: {
        uint64_t value;
        if (!in.ReadVarint64(&value)) return false;
        break;
      }
      case WireFormatLite::WIRETYPE_FIXED64:
        if (!in.Skip(8)) return false;
        break;
      case WireFormatLite::WIRETYPE_FIXED32:
        if (!in.Skip(4)) return false;
        break;
      case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: {
        int size;
        if (!in.ReadVarintSizeAsInt(&size)) return false;
        if (field == nullptr || field->type() != FieldDescriptor::TYPE_MESSAGE) {
          if (!in.Skip(size)) return false;
          break;
        }
        if (open.size() > static_cast<size_t>(limit)) return true;
        open.push_back({field->message_type(), 0, in.PushLimit(size)});
        break;
      }
      case WireFormatLite::WIRETYPE_START_GROUP:
        // A field of another type sent as a group is an unknown group, a
        // level all the same.
        if (open.size() > static_cast<size_t>(limit)) return true;
        open.push_back(
            {field != nullptr && field->type() == FieldDescriptor::TYPE_GROUP ? field->message_type() : nullptr,
             number, 0});
        break;
      case WireFormatLite::WIRETYPE_END_GROUP:
        if (open.back().group != number) return false;
        open.pop_back();
        break;
      default:
        return false;
    }
  }
}

// Why `buffer` does not decode as a `message`.
const char* Reason(grpc::ByteBuffer* buffer, const google::protobuf::MessageLite& message) {
  std::vector<grpc::Slice> slices;
  if (!buffer->Dump(&slices).ok()) return kInvalid;
  std::string wire;
  wire.reserve(buffer->Length());
  for (const grpc::Slice& slice : slices) wire.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  const Descriptor* type =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(message.GetTypeName());
  return NestsDeeperThan(wire, type, kRecursionLimit) ? kTooDeep : kInvalid;
}

}  // namespace

grpc::Status DecodeMessage(grpc::ByteBuffer* buffer, google::protobuf::MessageLite* message) {
  bool decoded;
  {
    grpc::ProtoBufferReader reader(buffer);
    if (!reader.status().ok()) return reader.status();
    CodedInputStream in(&reader);
    in.SetRecursionLimit(kRecursionLimit);
    decoded = message->ParseFromCodedStream(&in) && in.ConsumedEntireMessage();
  }
  grpc::Status status;
  if (!decoded) status = grpc::Status(grpc::StatusCode::INTERNAL, std::string(kFailed) + Reason(buffer, *message));
  buffer->Clear();
  return status;
}

}  // namespace corvane::client::admin
