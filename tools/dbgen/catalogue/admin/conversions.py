# The conversions of a destination, and the history of its conversion syncs.

table("conversions",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("name", "text"),
          col("display_name", "text"),
          col("description", "text", null=True),
          col("flood_light_activity_id", "int64"),
          col("event_type", "text"),
          col("event_property", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="Conversions"),
      ])

table("conversion_syncs",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("name", "text"),
          col("display_name", "text"),
          col("state", "text", default=True),
          col("sent_count", "int64", null=True),
          col("error_count", "int64", null=True),
          col("error_message", "text", null=True),
          col("finished_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="ConversionSyncs"),
      ])
