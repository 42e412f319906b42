// `account`: accounts of the node, service-account keys and the caller's
// notification settings (version-0 API).
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/util/time_util.h>

#include "admin/v0/account_notification_settings.pb.h"
#include "admin/v0/accounts.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/account/group.h"
#include "lib/clock/clock.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Settings = ::admin::AccountNotificationSettings;
using Setting = ::admin::AccountNotificationSettings::NotificationTypeSetting;

::admin::AccountView View(bool details) {
  return details ? ::admin::ACCOUNT_VIEW_FULL : ::admin::ACCOUNT_VIEW_BASIC;
}

// Sets `expires_at` to now plus a positive duration (the latest time there is
// when the sum is later); anything else leaves it.
void ApplyTTL(lib::cli::Duration ttl, ::admin::Account& account) {
  if (ttl.count() <= 0) return;
  auto now = std::chrono::time_point_cast<lib::clock::Duration>(std::chrono::system_clock::now());
  auto at = lib::clock::SaturatingAdd(now, ttl);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  *account.mutable_expires_at() = google::protobuf::util::TimeUtil::NanosecondsToTimestamp(ns);
}

struct AccountCreateCmd {
  std::string name, email, role_name;
  lib::cli::Duration ttl{};
  bool service = false;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Arg("email", &email).Help("Email of the account to invite.");
    c.Arg("role", &role_name);
    c.Flag("ttl", &ttl).Placeholder("<duration>").Help(
        "Delete the account after this duration (e.g. 4h, 720h). The account never expires when unset.");
    c.Flag("service", &service).Help("Store as a service account instead of user.");
  }
  Error Run(CliContext& ctx) {
    ::admin::CreateAccountRequest req;
    ::admin::Account* account = req.mutable_account();
    account->set_name(name);
    account->set_email(email);
    account->set_role_name(role_name);
    account->set_kind(service ? ::admin::ACCOUNT_KIND_SERVICE : ::admin::ACCOUNT_KIND_USER);
    ApplyTTL(ttl, *account);
    return CallAndPrint(ctx, rpc::v0::CreateAccount, req);
  }
};

struct AccountGetCmd {
  int32_t id = 0;
  bool details = false;
  void Declare(Command& c) {
    c.Arg("id", &id);
    c.Flag("details", &details).Help("Show account details.");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetAccountRequest req;
    req.set_id(id);
    req.set_view(View(details));
    return CallAndPrint(ctx, rpc::v0::GetAccount, req);
  }
};

struct AccountUpdateCmd {
  int32_t id = 0;
  std::optional<std::string> name, role_name;
  lib::cli::Duration ttl{};
  void Declare(Command& c) {
    c.Arg("id", &id);
    c.Flag("name", &name).Placeholder("<name>");
    c.Flag("role-name", &role_name).Placeholder("<rolename>");
    c.Flag("ttl", &ttl).Placeholder("<duration>").Help(
        "Delete the account after this duration from now (e.g. 4h, 720h). The current expiry is kept when unset.");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetAccountRequest get;
    get.set_id(id);
    auto account = ctx.Call(rpc::v0::GetAccount, get);
    if (!account) return account.error();
    if (name) account->set_name(*name);
    if (role_name) account->set_role_name(*role_name);
    ApplyTTL(ttl, *account);
    ::admin::UpdateAccountRequest req;
    *req.mutable_account() = std::move(*account);
    return CallAndPrint(ctx, rpc::v0::UpdateAccount, req);
  }
};

struct AccountCurrentCmd {
  bool details = false;
  void Declare(Command& c) { c.Flag("details", &details).Help("Show account details."); }
  Error Run(CliContext& ctx) {
    ::admin::GetCurrentAccountRequest req;
    req.set_view(View(details));
    return CallAndPrint(ctx, rpc::v0::GetCurrentAccount, req);
  }
};

struct AccountListCmd {
  pagination::ListOptions list;
  bool details = false;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("details", &details).Help("Show account details.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListAccountsRequest req;
    req.set_view(View(details));
    return ListV0(ctx, list, rpc::v0::ListAccounts, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

// `account activate` and `account deactivate`: one action on many ids.
template <::admin::AccountStatus kStatus>
struct AccountActionCmd {
  std::vector<int32_t> ids;
  void Declare(Command& c) {
    c.Arg("id", &ids).Help(std::string("List of identifiers (separated by a space) of the accounts to ") +
                           (kStatus == ::admin::ACCOUNT_STATUS_ACTIVE ? "activate." : "deactivate."));
  }
  Error Run(CliContext& ctx) {
    ::admin::PerformAccountsActionRequest req;
    for (int32_t id : ids) req.add_ids(id);
    req.set_status(kStatus);
    return CallAndPrint(ctx, rpc::v0::PerformAccountsAction, req);
  }
};

struct AccountResendInvitationCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id); }
  Error Run(CliContext& ctx) {
    ::admin::ResendInviteRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::ResendInvite, req);
  }
};

struct AccountDeleteCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id); }
  Error Run(CliContext& ctx) {
    ::admin::DeleteAccountRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::DeleteAccount, req);
  }
};

struct CreateServiceKeyCmd {
  int32_t account_id = 0;
  void Declare(Command& c) { c.Arg("id", &account_id).Help("Service Account to which the key is added."); }
  Error Run(CliContext& ctx) {
    ::admin::CreateServiceAccountKeyRequest req;
    req.set_account_id(account_id);
    return CallAndPrint(ctx, rpc::v0::CreateServiceAccountKey, req);
  }
};

struct DeleteServiceKeyCmd {
  std::string key_id;
  void Declare(Command& c) { c.Arg("key-id", &key_id); }
  Error Run(CliContext& ctx) {
    ::admin::DeleteServiceAccountKeyRequest req;
    req.set_id(key_id);
    return CallAndPrint(ctx, rpc::v0::DeleteServiceAccountKey, req, Output::kJson, /*print_empty=*/true);
  }
};

struct ListServiceKeysCmd {
  pagination::ListOptions list;
  int32_t account_id = 0;
  void Declare(Command& c) {
    list.Declare(c);
    c.Arg("id", &account_id).Help("Service Account to which the keys belong.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListServiceAccountKeyRequest req;
    req.set_account_id(account_id);
    return ListV0(ctx, list, rpc::v0::ListServiceAccountKey, req,
                  [](const auto& r) -> auto& { return r.data(); });
  }
};

// The notification types the command line names, and the setting each sets.
using SettingField = Setting* (Settings::*)();
const WordTable<SettingField>& NotificationTypes() {
  static const WordTable<SettingField> table = {
      {"audience-identity-resolution-ready", &Settings::mutable_audience_identity_resolution_ready},
      {"match-request-received", &Settings::mutable_match_request_received},
      {"match-completed", &Settings::mutable_match_completed},
      {"match-failed", &Settings::mutable_match_failed},
      {"match-outgoing-started", &Settings::mutable_match_outgoing_started},
      {"partner-request-received", &Settings::mutable_partner_request_received},
      {"partner-request-accepted", &Settings::mutable_partner_request_accepted},
      {"partner-request-rejected", &Settings::mutable_partner_request_rejected},
      {"partner-disconnected", &Settings::mutable_partner_disconnected},
      {"partner-trait-transfer-invite ", &Settings::mutable_partner_trait_transfer_invite},
      {"partner-trait-transfer-enabled-outgoing-status",
       &Settings::mutable_partner_trait_transfer_enabled_outgoing_status},
      {"partner-trait-transfer-disabled-outgoing-status",
       &Settings::mutable_partner_trait_transfer_disabled_outgoing_status},
      {"partner-external-partner-connected", &Settings::mutable_partner_external_partner_connected},
      {"cleanroom-insights-invite-received", &Settings::mutable_cleanroom_analysis_invite_received},
      {"cleanroom-insights-invite-rejected", &Settings::mutable_cleanroom_analysis_invite_rejected},
      {"cleanroom-insights-invite-revoked", &Settings::mutable_cleanroom_analysis_invite_revoked},
      {"cleanroom-insights-pair-report-ready", &Settings::mutable_cleanroom_analysis_pair_report_ready},
      {"cleanroom-insights-aggregated-report-ready", &Settings::mutable_cleanroom_analysis_aggregated_report_ready},
      {"cleanroom-insights-aggregated-report-points-deduced",
       &Settings::mutable_cleanroom_analysis_aggregated_report_points_deduced},
      {"cleanroom-insights-cancelled", &Settings::mutable_cleanroom_analysis_cancelled},
      {"cleanroom-insights-result-shared", &Settings::mutable_cleanroom_analysis_result_shared},
      {"cleanroom-prospecting-invite-received", &Settings::mutable_cleanroom_prospecting_invite_received},
      {"cleanroom-prospecting-invite-rejected", &Settings::mutable_cleanroom_prospecting_invite_rejected},
      {"cleanroom-prospecting-invite-revoked", &Settings::mutable_cleanroom_prospecting_invite_revoked},
      {"cleanroom-prospecting-report-ready", &Settings::mutable_cleanroom_prospecting_report_ready},
      {"cleanroom-prospecting-cancelled", &Settings::mutable_cleanroom_prospecting_cancelled},
      {"source-deleted", &Settings::mutable_source_deleted},
      {"source-hard-deleted", &Settings::mutable_source_hard_deleted},
      {"source-hard-deletion-warning", &Settings::mutable_source_hard_deletion_warning},
      {"source-ingestion-failed", &Settings::mutable_source_ingestion_failed},
  };
  return table;
}

Error SetNotification(Settings& settings, const std::string& name, bool in_app, bool value) {
  const SettingField* field = NotificationTypes().Find(name);
  if (field == nullptr) {
    return in_app ? lib::errors::New("Unknown in app notification type: {}", name)
                  : lib::errors::New("Unknown email notification type: {}", name);
  }
  Setting* setting = (settings.*(*field))();
  if (in_app) {
    setting->set_in_app(value);
  } else {
    setting->set_email(value);
  }
  return Error();
}

struct UpdateNotificationsCmd {
  std::vector<std::string> email, in_app, no_email, no_in_app;
  void Declare(Command& c) {
    c.Flag("email-notifications", &email).Placeholder("<notification-types>");
    c.Flag("in-app-notifications", &in_app).Placeholder("<notification-types>");
    c.Flag("no-email-notifications", &no_email).Placeholder("<notification-types>");
    c.Flag("no-in-app-notifications", &no_in_app).Placeholder("<notification-types>");
    std::string help = "\nNotification types:\n";
    for (const auto& [name, field] : NotificationTypes().entries()) help += "\t- " + name + "\n";
    c.ExtraHelp(help + "\t");
  }
  Error Run(CliContext& ctx) {
    auto settings = ctx.Call(rpc::v0::GetAccountNotificationSettings, google::protobuf::Empty());
    if (!settings) return settings.error();
    struct Pass {
      const std::vector<std::string>& names;
      bool in_app;
      bool value;
    } passes[] = {{in_app, true, true}, {email, false, true}, {no_in_app, true, false}, {no_email, false, false}};
    for (const Pass& pass : passes) {
      for (const std::string& name : pass.names) {
        if (Error err = SetNotification(*settings, name, pass.in_app, pass.value)) return err;
      }
    }
    return CallAndPrint(ctx, rpc::v0::UpdateAccountNotificationSettings, *settings, Output::kEveryField);
  }
};

struct GetNotificationsCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) {
    return CallAndPrint(ctx, rpc::v0::GetAccountNotificationSettings, google::protobuf::Empty(),
                        Output::kEveryField);
  }
};

}  // namespace

void DeclareAccount(Command& root) {
  Command& account = root.Group("account", "Account commands");
  account.Leaf<AccountCreateCmd, CliContext>("create", "Create an Account.");
  account.Leaf<AccountGetCmd, CliContext>("get", "Get an Account.");
  account.Leaf<AccountUpdateCmd, CliContext>("update", "Update an Account.");
  account.Leaf<AccountCurrentCmd, CliContext>("current", "Get current Account.");
  account.Leaf<AccountListCmd, CliContext>("list", "List all Accounts.");
  account.Leaf<AccountActionCmd<::admin::ACCOUNT_STATUS_ACTIVE>, CliContext>("activate",
                                                                              "Activate one or more Accounts.");
  account.Leaf<AccountActionCmd<::admin::ACCOUNT_STATUS_INACTIVE>, CliContext>("deactivate",
                                                                               "Deactivate one or more Accounts.");
  account.Leaf<AccountResendInvitationCmd, CliContext>("resend-invitation", "Resend an invitation to an Account.");
  account.Leaf<AccountDeleteCmd, CliContext>("delete", "Delete an Account.");

  Command& keys = account.Group("service-keys", "Service Keys management commands");
  keys.Leaf<CreateServiceKeyCmd, CliContext>("create", "Create a service key.");
  keys.Leaf<DeleteServiceKeyCmd, CliContext>("delete", "Delete a service key.");
  keys.Leaf<ListServiceKeysCmd, CliContext>("list", "List service keys.");

  Command& notifications = account.Group("notifications", "Notification management commands");
  notifications.Leaf<UpdateNotificationsCmd, CliContext>("update", "Update notification settings.");
  notifications.Leaf<GetNotificationsCmd, CliContext>("get", "Get notification settings.");
}

}  // namespace corvane::cli::commands
