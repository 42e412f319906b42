// Reading of the JSON object given to an annotations flag.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_IO_ANNOTATIONS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_IO_ANNOTATIONS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::cli::io {

using Annotations = std::map<std::string, std::string>;

// Parses a JSON object whose values are texts. The empty text and the JSON
// text null give no map; {} gives an empty one. A key given twice keeps its
// last value; a null value counts as the empty text. Anything else (bad
// syntax, an array, a value that is not a text) fails with "json.Unmarshal"
// wrapping the reason.
lib::errors::Result<std::optional<Annotations>> ParseAnnotations(std::string_view text);

}  // namespace corvane::cli::io

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_IO_ANNOTATIONS_H_
