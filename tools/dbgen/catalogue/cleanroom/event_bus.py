# The event bus: messages to publish, and messages received once per consumer
# and hook. The schema is fixed by the services that share the database: UUID
# ids, VARCHAR texts, times without a zone, no defaults.

table("event_bus_outbox",
      record_only=True,
      columns=[
          col("id", "text", sql="uuid"),
          col("publisher_id", "text", sql="varchar"),
          col("attributes", "json"),
          col("payload", "bytes"),
          col("create_time", "timestamp", sql="timestamp"),
      ],
      key=["id"],
      indexes=[index("event_bus_outbox_publisher_id", "publisher_id")])

table("event_bus_inbox",
      record_only=True,
      columns=[
          col("id", "text", sql="uuid"),
          col("consumer_name", "text", sql="varchar"),
          col("hook_id", "text", sql="varchar"),
          col("publisher_id", "text", sql="varchar"),
          col("attributes", "json"),
          col("payload", "bytes"),
          col("create_time", "timestamp", sql="timestamp"),
      ],
      key=["id", "consumer_name", "hook_id"],
      key_name="event_bus_inbox_id_consumer_name_hook_id_pk",
      indexes=[index("event_bus_inbox_consumer_name_hook_id", "consumer_name", "hook_id")])
