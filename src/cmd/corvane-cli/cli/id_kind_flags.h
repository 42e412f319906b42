// Identifier kinds on the command line: the names a user types ("email",
// "cid10", "postal_code") and the `fabric.IdKind` values the admin API takes.
//
//   std::vector<IDKindFlag> filter;            // --identifiers-filter email,phone
//   c.Flag("identifiers-filter", &filter);
//   auto kinds = IdKindFlagsToProto(filter, /*matchable_only=*/false);
//
// Names are the labels of the default identifier-kind registry, matched
// exactly (no case folding, no trimming). An empty filter is never sent as an
// empty list: it stands for every kind of the registry, in registry order, or
// only the matchable ones.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_ID_KIND_FLAGS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_ID_KIND_FLAGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "fabric/identifier.pb.h"
#include "lib/cli/value.h"
#include "lib/errors/errors.h"

namespace corvane::cli {

// One identifier kind given by name. Declared as a list flag, each piece
// between commas is one value, in the order given, duplicates kept.
struct IDKindFlag {
  ::fabric::IdKind id_kind = ::fabric::ID_KIND_UNKNOWN;

  // The name of the enumeration value ("ID_KIND_EMAIL_HASH").
  std::string String() const;
};

// The kind named `name`, or ID_KIND_UNKNOWN for any other text.
::fabric::IdKind IdentifierKindFromString(std::string_view name);

// The kinds of a filter: the given ones in order when there are any (then
// `matchable_only` plays no part); else every registry kind, or only the
// matchable ones. Never empty.
std::vector<::fabric::IdKind> IdKindFlagsToProto(const std::vector<IDKindFlag>& flags, bool matchable_only);

// The kind of each registry prefix ("e", "c10"), ID_KIND_UNKNOWN for a prefix
// the registry does not have.
std::vector<::fabric::IdKind> ProtoIdKindsFromPrefixes(const std::vector<std::string>& prefixes);
::fabric::IdKind ProtoIdKindFromPrefix(std::string_view prefix);

}  // namespace corvane::cli

namespace corvane::lib::cli {
// Decodes one name; an unknown one fails with "parse identifier kind '<text>'".
template <>
errors::Result<corvane::cli::IDKindFlag> ParseValue<corvane::cli::IDKindFlag>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_ID_KIND_FLAGS_H_
