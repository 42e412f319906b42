// Fuzz target of the JSON printer over the wire form of a few message types
// with Any, Struct and Value among their fields, an operation among them. An
// input that decodes prints or fails with a message, never crashes; printed
// text is well-formed JSON whose size stays within a linear bound of the
// input's.
//
// Input: byte 0 picks the type of the payload; byte 1 the form (bit 0:
// compact, bit 1: every field) and, in bits 2 and 3, a wrapper; bytes 2 and 3
// (little endian, below 4096) how many times the payload is wrapped; the
// rest is the payload's wire form. Each wrapping packs the message so far in
// an Any, held by the wrapper: the Any itself, an operation's metadata, a
// status's details or a sample's extra. A few bytes so reach nesting as deep
// as an answer of megabytes, which each Any's own parse would allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/longrunning/operations.pb.h>
#include <google/protobuf/any.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/rpc/status.pb.h>
#include <nlohmann/json.hpp>

#include "lib/protojson/print.h"
#include "printer_test.pb.h"

namespace {

namespace pb = google::protobuf;

const pb::Descriptor* PayloadType(uint8_t b) {
  static const pb::Descriptor* const kTypes[] = {
      google::longrunning::Operation::descriptor(), pb::Any::descriptor(),      pb::Struct::descriptor(),
      pb::Value::descriptor(),                      google::rpc::Status::descriptor(),
      corvane::protojson::test::Sample::descriptor(),
  };
  return kTypes[b % std::size(kTypes)];
}

// A type that holds an Any, and the number of that field; 0: the Any itself.
struct Wrapper {
  const pb::Descriptor* type;
  int field;
};

Wrapper WrapperOf(uint8_t b) {
  static const Wrapper kWrappers[] = {
      {pb::Any::descriptor(), 0},
      {google::longrunning::Operation::descriptor(), 2},  // metadata
      {google::rpc::Status::descriptor(), 3},             // details
      {corvane::protojson::test::Sample::descriptor(), 23},  // extra
  };
  return kWrappers[b % std::size(kWrappers)];
}

void AppendVarint(std::string& out, uint64_t n) {
  for (; n >= 0x80; n >>= 7) out += static_cast<char>(n | 0x80);
  out += static_cast<char>(n);
}

// The wire form of `payload` of `type` wrapped `levels` times, and the type
// of the outermost message. Made inside out from the lengths alone.
std::string Wrap(std::string_view payload, const pb::Descriptor*& type, Wrapper wrapper, int levels) {
  std::vector<std::string> heads(levels);  // heads[0] is the outermost
  size_t inner = payload.size();
  for (int i = levels - 1; i >= 0; --i) {
    const std::string url = "type.googleapis.com/" + std::string(type->full_name());
    std::string any;
    any += '\x0a';  // type_url
    AppendVarint(any, url.size());
    any += url;
    any += '\x12';  // value
    AppendVarint(any, inner);
    std::string& head = heads[i];
    if (wrapper.field != 0) {
      AppendVarint(head, static_cast<uint64_t>(wrapper.field) << 3 | 2);
      AppendVarint(head, any.size() + inner);
    }
    head += any;
    inner += head.size();
    type = wrapper.type;
  }
  std::string out;
  out.reserve(inner);
  for (const std::string& head : heads) out += head;
  out += payload;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const pb::Descriptor* type = PayloadType(data[0]);
  const corvane::lib::protojson::PrintOptions options{.multiline = (data[1] & 1) == 0,
                                                      .emit_unpopulated = (data[1] & 2) != 0};
  const int levels = (data[2] | data[3] << 8) & 0x0fff;
  std::string_view payload(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string bytes = Wrap(payload, type, WrapperOf(data[1] >> 2), levels);

  std::unique_ptr<pb::Message> message(pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
  if (!message->ParseFromString(bytes)) return 0;
  auto out = corvane::lib::protojson::Print(*message, options);
  if (!out) {
    if (out.error().Message().empty()) std::abort();
    return 0;
  }
  if (!nlohmann::json::accept(*out)) std::abort();
  // A byte of input gives at most about a line: an item of a packed list,
  // or, with every field, three lines for an empty message of two bytes in a
  // list. A line is indented by two spaces a level, for about as many levels
  // as messages may nest, and holds a few dozen characters; in compact form
  // only those. Unset fields add a constant.
  const size_t per_byte = options.multiline ? 512 : 32;
  if (out->size() > per_byte * (bytes.size() + 16)) std::abort();
  return 0;
}
