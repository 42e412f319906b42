#include "cmd/corvane-cli/cli/command_patterns.h"

#include <google/protobuf/empty.pb.h>

namespace corvane::cli {

lib::errors::Error PrintMessage(CliContext& ctx, const google::protobuf::Message& message, Output form) {
  if (form == Output::kNothing) return lib::errors::Error();
  auto text = lib::protojson::Print(message, {.multiline = true, .emit_unpopulated = form == Output::kEveryField});
  if (!text) return text.error();
  return ctx.Print(*text + "\n");
}

lib::errors::Error CallAndPrintInto(CliContext& ctx, const client::admin::Rpc& method,
                                    const google::protobuf::MessageLite& request, google::protobuf::Message* reply,
                                    Output form, bool print_empty) {
  if (lib::errors::Error err = ctx.CallInto(ctx.Context(), method, request, reply)) return err;
  if (form == Output::kNothing) return lib::errors::Error();
  if (reply->GetDescriptor() == google::protobuf::Empty::descriptor() && !print_empty) return lib::errors::Error();
  return PrintMessage(ctx, *reply, form);
}

lib::errors::Error IfConfirmed(const confirmation::Options& options, std::string_view question,
                               const std::function<lib::errors::Error()>& action) {
  if (!options.Confirm(question)) return lib::errors::Error();
  return action();
}

}  // namespace corvane::cli
