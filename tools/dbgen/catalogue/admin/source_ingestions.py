# Source ingestions: one run of loading a source's data into the node's
# identity graph (state, counts, timing, error, write stream, attempts), with
# the per-field statistics, the per-field error samples and the tokens of the
# files uploaded for the run. The children belong to exactly one ingestion:
# their link is never null, so the ingestion only adds children.

table("source_ingestions",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("records", "int64", null=True),
          col("ingested_records", "int64", null=True),
          col("started_at", "timestamp", null=True),
          col("finished_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("state", "text", default=True),
          col("suppressed_records", "int64", null=True),
          col("error_message", "text", null=True),
          node_id(),
          col("write_stream_name", "text"),
          col("cached_insight_id", "text", null=True),
          col("source_id", "text"),
          col("id", "text", default=UUID),
          col("rejection_threshold", "float32"),
          col("attempt_count", "int64", default=True),
          col("name", "text"),
      ],
      key=["id"],
      relations=[
          to_one("CachedInsight", "cached_insight_id", "cached_insights", back="SourceIngestions"),
          to_one("Source", "source_id", "sources", back="SourceIngestions"),
          one_to_one("DSTSourceIngestionMatchResult", "match_results", "dst_source_ingestion_id",
                     back="DSTSourceIngestion"),
          to_many("SourceFileTokens", "source_file_tokens", "source_ingestion_id", back="SourceIngestion"),
          to_many("SourceIngestionStats", "source_ingestion_stats", "source_ingestion_id",
                  back="SourceIngestion"),
          to_many("SourceIngestionStatsErrors", "source_ingestion_stats_errors", "source_ingestion_id",
                  back="SourceIngestion"),
      ])

table("source_ingestion_stats",
      columns=[
          col("id", "text", default=UUID),
          col("source_ingestion_id", "text"),
          col("field_path", "text"),
          col("field_type", "text"),
          col("populated_count", "int64"),
          col("rejected_count", "int64"),
          col("suppressed_count", "int64"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("field_index", "int64", default=True),
      ],
      key=["id"],
      relations=[
          to_one("SourceIngestion", "source_ingestion_id", "source_ingestions", back="SourceIngestionStats"),
      ])

table("source_ingestion_stats_errors",
      columns=[
          col("id", "text", default=UUID),
          col("source_ingestion_id", "text"),
          col("field_path", "text"),
          col("error_message", "text"),
          col("error_count", "int64"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("field_index", "int64", default=True),
          col("error_rows", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("SourceIngestion", "source_ingestion_id", "source_ingestions",
                 back="SourceIngestionStatsErrors"),
      ])

# The token names the uploaded file; it is stored and returned unchanged.
table("source_file_tokens",
      columns=[
          col("id", "text", default=UUID),
          col("token", "text"),
          col("bytes_size", "int64", null=True),
          col("file_name", "text"),
          col("source_ingestion_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("SourceIngestion", "source_ingestion_id", "source_ingestions", back="SourceFileTokens"),
      ])
