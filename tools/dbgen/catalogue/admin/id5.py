# The node's ID5 account configuration and keysets. The keys never appear in
# a debug trace.

table("id5_config",
      cross_node=True,
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("last_successful_login_timestamp", "timestamp", null=True),
          col("partner_id", "int64", null=True),
      ],
      key=["id"])

table("id5_keysets",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("key_id", "int64"),
          col("key1", "text", secret=True),
          col("key2", "text", secret=True),
          col("expiry", "timestamp"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])
