# The events-enrichment configuration (a JSON document) of a source.

table("node_edge_events_enrichment_configs",
      columns=[
          col("id", "text", default=UUID),
          col("source_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("events_config", "json", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Source", "source_id", "sources", back="NodeEdgeEventsEnrichmentConfig"),
      ])
