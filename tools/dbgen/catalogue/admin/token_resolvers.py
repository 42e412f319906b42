# EID token resolvers. Only the columns that the accounts' relations use so
# far; the token-resolver tables complete it.

table("eid_token_resolvers",
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("last_enable_updated_by", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("LastEnableUpdatedByAccount", "last_enable_updated_by", "accounts",
                 back="LastEnableUpdatedByEidTokenResolvers"),
      ])
