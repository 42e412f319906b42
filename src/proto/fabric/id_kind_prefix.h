// The identifier prefix of every fabric.IdKind: the text before the colon of
// an identifier in its text form ("e" for ID_KIND_EMAIL_HASH, "c10" for
// ID_KIND_CUSTOM_ID_10).
#ifndef CORVANE_PROTO_FABRIC_ID_KIND_PREFIX_H_
#define CORVANE_PROTO_FABRIC_ID_KIND_PREFIX_H_

#include <span>
#include <string_view>

#include "fabric/identifier.pb.h"

namespace corvane::proto::fabric {

struct IdKindPrefix {
  std::string_view prefix;
  ::fabric::IdKind kind;
};

// One row per kind except ID_KIND_UNKNOWN, in the declaration order of
// fabric.IdKind.
std::span<const IdKindPrefix> IdKindPrefixes();

// The kind whose prefix is exactly `prefix` (no case folding, no trimming);
// ID_KIND_UNKNOWN for any other text.
::fabric::IdKind IdKindFromPrefix(std::string_view prefix);

}  // namespace corvane::proto::fabric

#endif  // CORVANE_PROTO_FABRIC_ID_KIND_PREFIX_H_
