#include "cmd/corvane-cli/cli/command_patterns.h"

namespace corvane::cli {

lib::errors::Error PrintMessage(CliContext& ctx, const google::protobuf::Message& message, Output form) {
  if (form == Output::kNothing) return lib::errors::Error();
  auto text = lib::protojson::Print(message, {.multiline = true, .emit_unpopulated = form == Output::kEveryField});
  if (!text) return text.error();
  return ctx.Print(*text + "\n");
}

lib::errors::Error IfConfirmed(const confirmation::Options& options, std::string_view question,
                               const std::function<lib::errors::Error()>& action) {
  if (!options.Confirm(question)) return lib::errors::Error();
  return action();
}

}  // namespace corvane::cli
