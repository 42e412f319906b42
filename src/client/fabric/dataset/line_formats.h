// Record decoders of the line formats of a profile push.
//
// "jsonl": one JSON object a line with the keys id, event_type, event_id,
// event_timestamp, neighbors, traits and properties, read with lenient rules
// (keys matched without regard to ASCII case, unknown keys ignored, absent
// keys leave their fields empty). "id": one identifier a line, a prefixed
// identifier or a raw e-mail address or phone number (hashed).
#ifndef CORVANE_CLIENT_FABRIC_DATASET_LINE_FORMATS_H_
#define CORVANE_CLIENT_FABRIC_DATASET_LINE_FORMATS_H_

#include <memory>
#include <string_view>

#include "fabric/profile.pb.h"
#include "lib/errors/errors.h"
#include "lib/io/io.h"

namespace corvane::client::fabric::dataset {

namespace errors = corvane::lib::errors;
namespace io = corvane::lib::io;

// "expected a fabricpb.Profile": the target of a decoder is another message.
const errors::Error& ErrExpectedProfile();

// One JSON Lines record into `out` (cleared first). A line that is not a
// JSON object of the record's form fails with "decode json: ..."; on
// failure `out` is left empty.
//   "id", "event_type": strings; "event_id": a string (present, even when
//   empty) or null (absent); "event_timestamp": integer seconds since the
//   epoch, set only when not 0; "neighbors", "traits", "properties": arrays
//   of objects with the fields of fabric.Neighbor {id, source},
//   fabric.Trait {key, value, source, scope (a number)} and
//   fabric.Property {name, value}; "source" is {id, last_updated {seconds,
//   nanos}, site}.
errors::Error parseInputProfile(std::string_view line, ::fabric::Profile& out);

// The "jsonl" and "id" decoders, made once and shared by all workers.
std::shared_ptr<const io::RecordDecoder> InputProfileFormatDecoder();
std::shared_ptr<const io::RecordDecoder> IDFormatDecoder();
// Each line as the canonical protocol-buffer JSON form of fabric.Profile.
std::shared_ptr<const io::RecordDecoder> ProtoJSONDecoder();

std::shared_ptr<const io::RecordDecoder> buildInputProfileFormatDecoder();
std::shared_ptr<const io::RecordDecoder> buildIDFormatDecoder();

// Decodes with `decoder`, then validates the record (identifier rule on).
// Either failure comes back unchanged.
std::shared_ptr<const io::RecordDecoder> ValidateProfileDecoder(std::shared_ptr<const io::RecordDecoder> decoder);

}  // namespace corvane::client::fabric::dataset

#endif  // CORVANE_CLIENT_FABRIC_DATASET_LINE_FORMATS_H_
