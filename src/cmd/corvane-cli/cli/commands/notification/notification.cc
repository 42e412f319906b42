// `notification`: the caller's notification inbox (version-0 API).
#include <google/protobuf/empty.pb.h>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/notifications.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/notification/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct NotificationListCmd {
  pagination::ListOptions list;
  std::optional<bool> read;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("read", &read).Help("Get read/unread notifications only.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListNotificationsRequest req;
    if (read) {
      req.mutable_filter()->set_status(*read ? ::admin::NOTIFICATION_STATUS_FILTER_READ
                                             : ::admin::NOTIFICATION_STATUS_FILTER_UNREAD);
    }
    return ListV0(ctx, list, rpc::v0::ListNotifications, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

// The state the three update commands set; absent marks unread.
struct NotificationParams {
  std::optional<bool> set_as_read;
  void Declare(Command& c) { c.Flag("set-as-read", &set_as_read).Help("Set the notification as read/unread."); }
  bool IsRead() const { return set_as_read.value_or(false); }
};

struct NotificationUpdateCmd {
  int32_t id = 0;
  NotificationParams params;
  void Declare(Command& c) {
    c.Arg("id", &id).Help("Notification ID to update its state.");
    params.Declare(c);
  }
  Error Run(CliContext& ctx) {
    ::admin::UpdateNotificationStatusRequest req;
    req.set_id(id);
    req.set_is_read(params.IsRead());
    return CallAndPrint(ctx, rpc::v0::UpdateNotificationStatus, req);
  }
};

struct NotificationUpdateBatchCmd {
  std::vector<int32_t> ids;
  NotificationParams params;
  void Declare(Command& c) {
    c.Arg("ids", &ids);
    params.Declare(c);
  }
  Error Run(CliContext& ctx) {
    ::admin::UpdateBatchNotificationStatusRequest req;
    for (int32_t id : ids) req.add_ids(id);
    req.set_is_read(params.IsRead());
    return CallAndPrint(ctx, rpc::v0::UpdateBatchNotificationStatus, req, Output::kJson, /*print_empty=*/true);
  }
};

// No ids: the node applies the state to every notification of the caller.
struct NotificationUpdateAllCmd {
  NotificationParams params;
  void Declare(Command& c) { params.Declare(c); }
  Error Run(CliContext& ctx) {
    ::admin::UpdateBatchNotificationStatusRequest req;
    req.set_is_read(params.IsRead());
    return CallAndPrint(ctx, rpc::v0::UpdateBatchNotificationStatus, req, Output::kJson, /*print_empty=*/true);
  }
};

}  // namespace

void DeclareNotification(Command& root) {
  Command& group = root.Group("notification", "Notification commands");
  group.Leaf<NotificationListCmd, CliContext>("list", "List all notifications.");
  group.Leaf<NotificationUpdateCmd, CliContext>("update", "Update the status of a notification.");
  group.Leaf<NotificationUpdateBatchCmd, CliContext>("update-batch", "Update the status of multiple notifications.");
  group.Leaf<NotificationUpdateAllCmd, CliContext>("update-all", "Update the status of all notifications.");
}

}  // namespace corvane::cli::commands
