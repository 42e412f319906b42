#include "cmd/corvane-cli/cli/activate_service_account_cmd.h"

#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/config/context.h"
#include "lib/jsonw/reader.h"

namespace corvane::cli {

using lib::errors::Error;

void ActivateServiceAccountCmd::Declare(lib::cli::Command& cmd) {
  cmd.Arg("file", &file).Placeholder("<path>").Help("Service account credentials file");
}

Error ActivateServiceAccountCmd::Run(CliContext& ctx) {
  struct Closer {
    InputFile& f;
    ~Closer() { f.Close(); }
  } closer{file};

  auto content = file.ReadAll(kKeyFile);
  if (!content) return lib::errors::Wrap(content.error(), "read input config");
  // The key file comes from outside: the reader bounds its nesting.
  auto json = lib::jsonw::Parse(*content);
  if (!json) return lib::errors::Wrap(json.error(), "parse context file");
  auto record = config::ConfigContext::FromJson(*json);
  if (!record) return lib::errors::Wrap(record.error(), "parse context file");
  ctx.Config().SetCurrent(std::move(*record));

  // Client() makes a new connection for the record just stored.
  auto account = ctx.Call(client::admin::rpc::v0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
  if (!account) return account.error();
  return Error();
}

}  // namespace corvane::cli
