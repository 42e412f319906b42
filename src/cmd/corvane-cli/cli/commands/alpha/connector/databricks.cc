// `alpha connector create databricks` and `update databricks`: the share's
// credentials come from a Delta Sharing profile file.
#include <optional>
#include <string>

#include "cmd/corvane-cli/cli/commands/alpha/connector/connector.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/deltasharing/profile.h"
#include "lib/timex/rfc3339.h"

namespace corvane::cli::commands::connector {
namespace {

using lib::errors::Error;
using Databricks = v1::Connector::Config::Databricks;

constexpr char kSkipVerifyHelp[] = "Create Databricks connector without authenticating.";
constexpr char kProfileHelp[] = "Path to Databricks profile credentials file.";

// The four settings from the profile file. Only the bearer-token profile
// format is read; its version must fit the settings' 32-bit field as it is.
errors::Result<Databricks> ReadProfile(const InputFile& file) {
  if (!file.file) return lib::errors::Fail(lib::errors::New("read {}: file already closed", file.path));
  auto text = lib::deltasharing::ReadProfileFile(file.file.get(), file.path);
  if (!text) return lib::errors::Fail(text.error());
  auto profile = lib::deltasharing::NewProfile(*text);
  if (!profile) return lib::errors::Fail(lib::errors::Wrap(profile.error(), "deltasharing.NewProfile"));
  if (Error err = profile->CheckVersion()) return lib::errors::Fail(err);
  auto expires = lib::timex::ParseRFC3339(profile->expiration_time);
  if (!expires) return lib::errors::Fail(lib::errors::Wrap(expires.error(), "parse expiration time"));
  Databricks settings;
  settings.set_share_credentials_version(static_cast<int32_t>(profile->share_credentials_version));
  settings.set_bearer_token(profile->bearer_token);
  settings.set_endpoint(profile->endpoint);
  settings.mutable_expiration_time()->set_seconds(expires->unix_seconds);
  settings.mutable_expiration_time()->set_nanos(expires->nanos);
  return settings;
}

struct DatabricksCreateCmd {
  std::string display_name;
  InputFile profile;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help("Display name of the Connector.");
    c.Arg("profile-credentials-file-path", &profile).Help(kProfileHelp);
    c.Flag("skip-verify", &skip_verify).Help(kSkipVerifyHelp);
  }
  Error Run(CliContext& ctx) {
    auto settings = ReadProfile(profile);
    if (!settings) return settings.error();
    v1::CreateConnectorRequest req;
    v1::Connector* connector = req.mutable_connector();
    connector->set_display_name(display_name);
    connector->set_kind(v1::Connector::DATABRICKS);
    *connector->mutable_config()->mutable_databricks() = std::move(*settings);
    req.set_skip_verify(skip_verify);
    return CreateAndPrint(ctx, req);
  }
};

struct DatabricksUpdateCmd {
  std::string name;
  std::string display_name;
  std::optional<InputFile> profile;
  bool skip_verify = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Name of the Connector.");
    c.Flag("display-name", &display_name).Help("Friendly display name for a connector.");
    c.Flag("profile-credentials-file-path", &profile).Help(kProfileHelp);
    c.Flag("skip-verify", &skip_verify).Help(kSkipVerifyHelp);
  }
  Error Run(CliContext& ctx) {
    auto connector = Fetch(ctx, name);
    if (!connector) return connector.error();
    if (!connector->has_config() || !connector->config().has_databricks()) return InvalidConnectorType();
    if (!display_name.empty()) connector->set_display_name(display_name);
    if (profile) {
      auto settings = ReadProfile(*profile);
      if (!settings) return settings.error();
      *connector->mutable_config()->mutable_databricks() = std::move(*settings);
    }
    return UpdateAndPrint(ctx, *connector, skip_verify);
  }
};

}  // namespace

void DeclareCreateDatabricks(Command& create) {
  create.Leaf<DatabricksCreateCmd, CliContext>("databricks", "Create a Databricks Connector.");
}

void DeclareUpdateDatabricks(Command& update) {
  update.Leaf<DatabricksUpdateCmd, CliContext>("databricks", "Update a Databricks Connector.");
}

}  // namespace corvane::cli::commands::connector
