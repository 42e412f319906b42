# Chat-workspace installations of the node's bot.

# In the cross-node layer the table has no relations: node_id is a plain
# column there, and nothing reaches the node row through it.
table("slack_installations",
      cross_node=True,
      node_relation=False,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("team_id", "text"),
          col("team_name", "text", default=True),
          # An access token: stored as given, never printed by the debug trace.
          col("bot_token", "bytes", secret=True),
          col("bot_user_id", "text"),
          col("default_channel_id", "text", default=True),
          col("installing_user_id", "text", default=True),
          col("scopes", "text[]", default=True),
          col("enabled", "bool", default="true"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])
