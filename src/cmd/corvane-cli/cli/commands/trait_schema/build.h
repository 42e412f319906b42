// Trait schemas as the command line builds them: from a key, a value type
// written as JSON with short kind names, a warehouse column and the optional
// display fields, or from the entries of a JSON file of trait definitions.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_BUILD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_BUILD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "admin/v0/trait_schemas.pb.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// "^[a-z_][a-z_0-9]{0,255}$": the warehouse column of a trait (and its key):
// a lower-case letter or underscore, then up to 255 lower-case letters,
// digits or underscores.
const RE2& TraitKeyPattern();

// Reads a value type written as the JSON form of admin.TraitSchema.Type, with
// short kind names in its "kind" members ({"kind":"list","list_value":
// {"kind":"int"},"delimiter":","}); enumeration names and numbers are taken
// too, unknown members are dropped. Failures read
// "schemaTypeUnmarshalOptions.Unmarshal: <reason>".
lib::errors::Result<::admin::TraitSchema::Type> ParseTraitType(std::string_view text);

// A new trait schema with `key`, the column, the parsed type, the name and
// description when given, and, when a label list is given, one label per id
// carrying only the id. A column that does not match TraitKeyPattern fails
// with "big-query-column-name must match <pattern>" before the type is read.
lib::errors::Result<::admin::TraitSchema> BuildTraitSchema(const std::string& key, std::string_view schema_type,
                                                           const std::string& column,
                                                           const std::optional<std::string>& name,
                                                           const std::optional<std::string>& description,
                                                           const std::optional<std::vector<int32_t>>& labels);

// One entry of a trait definition file: a JSON object whose members "key",
// "schema_type" (any JSON value, kept as its text), "bigquery_column_name",
// "name", "description" and "labels" (an array of label ids) are matched
// without regard to letter case; other members are ignored, and a missing
// member (or null) counts as empty.
struct TraitDefinition {
  std::string key;
  std::string schema_type;
  std::string bigquery_column_name;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<int32_t> labels;
};

// The entries of a trait definition file, a JSON array of objects (null
// counts as an empty array). Failures read "json.Unmarshal: <reason>".
lib::errors::Result<std::vector<TraitDefinition>> DecodeTraitDefinitions(std::string_view text);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_TRAIT_SCHEMA_BUILD_H_
