# Exports of export configurations and the delivery attempts at destinations.

table("exports",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("state", "text"),
          col("last_error", "text", null=True),
          col("created_at", "timestamp"),
          col("updated_at", "timestamp"),
          col("export_filename", "text", null=True),
          col("trigger", "text", default=True),
          col("cached_insight_id", "text", null=True),
          col("export_configuration_id", "text"),
          col("id", "text", default=UUID),
          col("ads_offline_job_ids", "text[]", default=True),
      ],
      key=["id"],
      relations=[
          to_one("CachedInsight", "cached_insight_id", "cached_insights", back="Exports"),
          to_one("ExportConfiguration", "export_configuration_id", "export_configurations",
                 back="Exports"),
      ])

table("export_attempts",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("destination_id", "text"),
          col("cached_insights_id", "text", null=True),
          col("start_time", "timestamp", null=True),
          col("end_time", "timestamp", null=True),
          col("state", "text", default=True),
          col("error_message", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("attempt_count", "int64", default=True),
          col("trigger_source", "text"),
          col("audiences", "text[]", default=True),
          col("metadata", "json", default=True),
          col("internal_error_message", "text", null=True),
          col("kind", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("CachedInsight", "cached_insights_id", "cached_insights", back="ExportAttempts"),
          to_one("Destination", "destination_id", "destinations", back="ExportAttempts"),
      ])
