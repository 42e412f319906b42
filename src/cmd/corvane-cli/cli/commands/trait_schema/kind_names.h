// The short kind names that users write for value types (bool, int, float,
// string, list) and the enumeration names of the API (KIND_BOOL, KIND_INT64,
// KIND_FLOAT64, KIND_STRING, KIND_LIST), used by the trait-schema and
// event-schema commands.
//
// Only the values of members named "kind" are renamed. A value elsewhere that
// happens to contain a kind word (a delimiter "list", a key "print_count", a
// description mentioning KIND_STRING) is left as it is.
//
//   KindLongNames(type);                 // {"kind":"int"} -> {"kind":"KIND_INT64"}
//   ShortKindNames(R"({"kind": "KIND_INT64"})") == R"({"kind": "int"})"
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_KIND_NAMES_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_KIND_NAMES_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// Replaces, at any depth of `doc`, each "kind" member whose value is a short
// kind name by the enumeration name. Other values, numbers and enumeration
// names included, stay as they are.
void KindLongNames(nlohmann::ordered_json& doc);

// The JSON text `json` (one value, or several such as JSON lines) with each
// "kind" member whose value is a kind enumeration name written with the short
// name instead. Everything else, layout included, is copied unchanged.
std::string ShortKindNames(std::string_view json);

// Prints `message` in multi-line JSON with the short kind names, followed by
// a newline.
lib::errors::Error PrintWithShortKindNames(CliContext& ctx, const google::protobuf::Message& message);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_KIND_NAMES_H_
