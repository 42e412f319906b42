# Bookkeeping of traits and events that only stores what it is given: the
# cardinality checks (keyed by the time they were computed), the metadata
# and value embeddings of traits and event properties, and the builds and
# rows of the trait value search index. Record-only tables: the record's own
# operations and the finder, no list, query type or starter.

table("trait_cardinality_checks",
      record_only=True,
      columns=[
          col("computed_at", "timestamp"),
          col("total_keys", "integer"),
          col("total_clusters", "int64"),
          col("excluded_keys", "text[]", default=True),
          col("report", "json", default=True),
      ],
      key=["computed_at"])

table("trait_event_metadata",
      record="TraitEventMetadatum",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("trait_key", "text", default=True),
          col("event_type", "text", default=True),
          col("property_name", "text", default=True),
          col("system_description", "text", default=True),
          col("content_hash", "text"),
          col("confidence", "text", default="'low'"),
          col("generated_at", "timestamp"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("value_retrieval", "text", null=True),
      ],
      key=["id"])

table("trait_event_value_embeddings",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("trait_key", "text", default=True),
          col("event_type", "text", default=True),
          col("property_name", "text", default=True),
          col("value", "text"),
          col("display_name", "text", default=True),
          col("embedding", "vector", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])

table("trait_value_search_builds",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("build_id", "text"),
          col("row_count", "int64"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])

table("trait_value_search_index",
      record_only=True,
      columns=[
          col("build_id", "text"),
          col("trait_key", "text"),
          col("value", "text"),
          col("cluster_count", "int64"),
      ],
      key=["build_id", "trait_key", "value"])
