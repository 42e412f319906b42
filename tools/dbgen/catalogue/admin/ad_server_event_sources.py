# The ad-server event source of a destination (at most one per destination).

table("ad_server_event_sources",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("root", "text"),
          col("source_profile", "text"),
          col("enabled", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="AdServerEventSource"),
      ])
