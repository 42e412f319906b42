# Notifications, and per account their read status and notification-type settings.

table("notifications",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          # No database default: every insert writes it.
          col("created_at", "timestamp"),
          col("dedup_id", "text"),
          col("metadata_type", "text"),
          col("metadata", "json"),
          node_id(),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          to_many("AccountNotificationStatuses", "account_notification_status", "notification_id",
                  back="Notification"),
      ])

table("account_notification_status",
      cross_node=True,
      columns=[
          col("read_at", "timestamp", null=True),
          node_id(),
          col("id", "text", default=UUID),
          col("account_id", "text"),
          col("notification_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("Account", "account_id", "accounts", back="AccountNotificationStatuses"),
          to_one("Notification", "notification_id", "notifications",
                 back="AccountNotificationStatuses"),
      ])

table("account_notification_type_settings",
      cross_node=True,
      columns=[
          col("notification_type", "text"),
          col("in_app_notification", "bool", default="true"),
          col("email_notification", "bool", default="true"),
          node_id(),
          col("id", "text", default=UUID),
          col("account_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("Account", "account_id", "accounts", back="AccountNotificationTypeSettings"),
      ])
