# The event bus: messages to publish, and messages received once per consumer
# and hook.

table("event_bus_inbox",
      record_only=True,
      columns=[
          col("id", "text"),
          col("consumer_name", "text"),
          col("hook_id", "text"),
          col("publisher_id", "text"),
          col("attributes", "json"),
          col("payload", "bytes"),
          col("create_time", "timestamp"),
      ],
      key=["id", "consumer_name", "hook_id"])

table("event_bus_outbox",
      record_only=True,
      columns=[
          col("id", "text"),
          col("publisher_id", "text"),
          col("attributes", "json"),
          col("payload", "bytes"),
          col("create_time", "timestamp"),
      ],
      key=["id"])
