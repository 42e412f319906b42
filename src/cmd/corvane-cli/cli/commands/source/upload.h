// The upload of a source file, which `alpha source batch-update` shares.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_UPLOAD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_UPLOAD_H_

#include <string>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands::source {

// Puts a local file into the node's upload storage and returns its token.
// The caller owns the file, which must stand at its start.
lib::errors::Result<std::string> UploadSourceFile(CliContext& ctx, const InputFile& file);

}  // namespace corvane::cli::commands::source

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_UPLOAD_H_
