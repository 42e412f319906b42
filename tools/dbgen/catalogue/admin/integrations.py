# SDK builds of integrations. Only the columns that the accounts' relations use
# so far; the integration tables complete it.

table("integration_sdk_builds",
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("authored_by_account_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("AuthoredByAccount", "authored_by_account_id", "accounts",
                 back="AuthoredByAccountIntegrationSDKBuilds"),
      ])
