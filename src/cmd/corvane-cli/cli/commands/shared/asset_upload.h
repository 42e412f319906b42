// Turns a local file into an asset of the node: registers it through the
// version-1 API, then sends its bytes to the upload address the node gives.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_ASSET_UPLOAD_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_ASSET_UPLOAD_H_

#include <string>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

// The new asset's resource name; "" without a call when `file` is null. The
// caller owns the file; this reads it from its current position to type it,
// then uploads the whole file from its first byte. A failed upload leaves the
// registered asset on the node.
lib::errors::Result<std::string> MaybeUploadAsset(CliContext& ctx, const InputFile* file, bool is_public);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SHARED_ASSET_UPLOAD_H_
