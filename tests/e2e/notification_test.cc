// End-to-end tests of the notification group.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

std::vector<fakenode::MessagePtr> Notifications() {
  return {FromText("admin.Notification", R"(id: 1 title: "a")"), FromText("admin.Notification", R"(id: 2 title: "b")")};
}

TEST(NotificationE2ETest, Commands) {
  RunGroupCases({
      {.name = "list without --read sends no filter",
       .args = {"notification", "list"},
       .script = {Pages(V0("ListNotifications"), Notifications())},
       .sent = {{V0("ListNotifications"), "pagination { page: 0 size: 100 }"}},
       .out = "{\"id\":1,\"title\":\"a\"}\n{\"id\":2,\"title\":\"b\"}\n"},
      {.name = "list --read=false",
       .args = {"notification", "list", "--read=false"},
       .script = {Pages(V0("ListNotifications"), {})},
       .sent = {{V0("ListNotifications"),
                 "filter { status: NOTIFICATION_STATUS_FILTER_UNREAD } pagination { page: 0 size: 100 }"}},
       .out = "\n"},
      {.name = "list --read",
       .args = {"notification", "list", "--read", "-p", "1"},
       .script = {Pages(V0("ListNotifications"), {})},
       .sent = {{V0("ListNotifications"),
                 "filter { status: NOTIFICATION_STATUS_FILTER_READ } pagination { page: 1 size: 100 }"}},
       .out = "{\n  \"pagination\": {}\n}\n"},
      {.name = "update without --set-as-read marks unread",
       .args = {"notification", "update", "12"},
       .script = {Returns(V0("UpdateNotificationStatus"), R"(id: 12 title: "t")")},
       .sent = {{V0("UpdateNotificationStatus"), "id: 12 is_read: false"}},
       .out = "{\n  \"id\": 12,\n  \"title\": \"t\"\n}\n"},
      {.name = "update --set-as-read",
       .args = {"notification", "update", "12", "--set-as-read"},
       .sent = {{V0("UpdateNotificationStatus"), "id: 12 is_read: true"}},
       .out = "{}\n"},
      {.name = "update-batch",
       .args = {"notification", "update-batch", "1", "2", "3", "--set-as-read=true"},
       .sent = {{V0("UpdateBatchNotificationStatus"), "ids: [1, 2, 3] is_read: true"}},
       .out = "{}\n"},
      {.name = "update-batch takes one id per argument",
       .args = {"notification", "update-batch", "1,2"},
       .status = 80,
       .err = std::nullopt},
      {.name = "update-all",
       .args = {"notification", "update-all", "--set-as-read"},
       .sent = {{V0("UpdateBatchNotificationStatus"), "is_read: true"}},
       .out = "{}\n"},
      {.name = "update-all alone marks everything unread",
       .args = {"notification", "update-all"},
       .sent = {{V0("UpdateBatchNotificationStatus"), ""}},
       .out = "{}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
