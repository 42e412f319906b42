// The JSON form in which the program prints protocol-buffer messages.
//
// It follows the canonical proto3 JSON mapping with the settings users of the
// command line rely on: fields in declaration order (not number order), the
// names as declared in the schema, enumeration values by name (a number the
// enumeration does not list prints as that number), 64-bit integers as
// strings, well-known types in their JSON forms, and unknown fields left out.
#ifndef CORVANE_LIB_PROTOJSON_PRINT_H_
#define CORVANE_LIB_PROTOJSON_PRINT_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "lib/errors/errors.h"

namespace corvane::lib::protojson {

// The deepest a message may sit below the one printed: each message in a
// field, list or map one level more, the message an Any packs one below the
// Any, a Value and its lists and structs alike. Map entries are no level.
inline constexpr int kMaxNesting = 100;

// The most levels the wire form of a message that Print accepts can nest,
// counted as the wire parser counts them: every embedded message and every
// map entry one level below the one around it, the top message at none. A
// message reached through a map entry lies two levels below its parent
// there, and the entries of the deepest message's own maps one level below
// it. (What an Any packs is bytes on the wire, and adds no level.)
inline constexpr int kMaxWireNesting = 2 * kMaxNesting + 1;

struct PrintOptions {
  // One field per line, two spaces per level; otherwise one compact line.
  bool multiline = true;
  // Also print unset fields: zero values as such, absent messages as null,
  // empty lists and maps as [] and {}. Unset oneof members stay out.
  bool emit_unpopulated = false;
};

// Prints `message`. Fails on text that is not valid UTF-8, on a timestamp or
// duration outside the range the mapping allows, on an Any whose type is
// unknown, and on a message more than 100 levels below `message` (the
// message an Any packs is a level below the Any): "protojson: exceeded
// maximum nesting depth of 100". What nested Anys pack is held once while it
// prints, not once for every Any around it.
errors::Result<std::string> Print(const google::protobuf::Message& message,
                                  const PrintOptions& options = {});

// Appends `text` as a JSON string of the mapping: '"', '\\' and control
// characters escaped, everything else as is. False on invalid UTF-8.
bool AppendJsonString(std::string_view text, std::string& out);

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s);

// Single-line form, as used for one item of a list.
inline errors::Result<std::string> PrintCompact(const google::protobuf::Message& message) {
  return Print(message, PrintOptions{.multiline = false});
}

}  // namespace corvane::lib::protojson

#endif  // CORVANE_LIB_PROTOJSON_PRINT_H_
