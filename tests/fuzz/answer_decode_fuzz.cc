// Fuzz target of the decoding of the node's answers (DecodeMessage) over
// arbitrary bytes as the answer of a few message types: maps of scalars and
// of messages, Struct, Any, and messages nested through groups. The decoding
// never crashes, empties the buffer, and decodes exactly when protobuf's own
// parser, with a recursion limit above the answer's depth, decodes it and the
// answer nests no deeper than the printer's bound; then into the same
// message. Otherwise it fails with INTERNAL and a reason: too deep whenever
// only the depth was wrong, else invalid or too deep.
//
// Input: byte 0 picks the type; byte 1 where the answer is cut in two
// slices, as the transport may hand it over (its share of the answer in
// 255ths); the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/stubs/logging.h>
#include <grpcpp/support/byte_buffer.h>

#include "client/admin/decode.h"
#include "lib/protojson/print.h"
#include "printer_test.pb.h"
#include "wire_groups_test.pb.h"

namespace {

namespace pb = google::protobuf;

constexpr std::string_view kInvalid =
    "grpc: failed to unmarshal the received message: proto: cannot parse invalid wire-format data";
constexpr std::string_view kTooDeep =
    "grpc: failed to unmarshal the received message: proto: exceeded maximum recursion depth";

const pb::Message& TypeOf(uint8_t b) {
  static const pb::Message* const kTypes[] = {
      &corvane::protojson::test::Sample::default_instance(),  // maps, an Any, a Struct
      &corvane::protojson::test::Tree::default_instance(),    // maps of messages
      &pb::Struct::default_instance(),
      &pb::Any::default_instance(),
      &corvane::client::admin::test::Grouped::default_instance(),  // groups, known and unknown
      &pb::Value::default_instance(),
  };
  return *kTypes[b % std::size(kTypes)];
}

// protobuf's parser with the recursion limit `limit`, on the whole of `wire`.
bool Parses(std::string_view wire, int limit, pb::Message* message) {
  pb::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
  in.SetRecursionLimit(limit);
  return message->ParseFromCodedStream(&in) && in.ConsumedEntireMessage();
}

// The wire form of `message`, maps in the order of their keys: equal for
// equal messages (a NaN included, which equals nothing).
std::string Canonical(const pb::Message& message) {
  std::string out;
  {
    pb::io::StringOutputStream stream(&out);
    pb::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializePartialToCodedStream(&coded);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // protobuf's lines (text that is not UTF-8) are not what is tested.
  static const bool silenced = (pb::SetLogHandler(nullptr), true);
  (void)silenced;
  if (size < 2) return 0;
  const pb::Message& type = TypeOf(data[0]);
  const std::string_view wire(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = wire.size() * data[1] / 255;
  grpc::Slice slices[] = {grpc::Slice(wire.data(), cut), grpc::Slice(wire.data() + cut, wire.size() - cut)};
  grpc::ByteBuffer buffer(slices, 2);

  std::unique_ptr<pb::Message> got(type.New());
  const grpc::Status status = corvane::client::admin::DecodeMessage(&buffer, got.get());
  if (buffer.Length() != 0) std::abort();

  // Every level takes a byte of the answer at least: a limit of its size is
  // above its depth.
  std::unique_ptr<pb::Message> want(type.New());
  const int above = static_cast<int>(wire.size()) + 1;
  const bool valid = Parses(wire, above, want.get());
  int depth = -1;  // of a valid answer: the least limit it parses at
  if (valid) {
    int low = 0, high = above;  // it fails at low - 1 (or low is 0) and parses at high
    while (low < high) {
      const int mid = low + (high - low) / 2;
      std::unique_ptr<pb::Message> scratch(type.New());
      if (Parses(wire, mid, scratch.get())) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    depth = low;
  }
  const bool decodes = valid && depth <= corvane::lib::protojson::kMaxWireNesting;

  if (status.ok() != decodes) std::abort();
  if (status.ok()) {
    if (Canonical(*got) != Canonical(*want)) std::abort();
    return 0;
  }
  if (status.error_code() != grpc::StatusCode::INTERNAL) std::abort();
  const std::string& reason = status.error_message();
  if (reason != kTooDeep && (valid || reason != kInvalid)) std::abort();
  return 0;
}
