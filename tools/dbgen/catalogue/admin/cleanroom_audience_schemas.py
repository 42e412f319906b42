# Schemas of audiences for clean rooms: one per clean room, initiator and
# schema, with the state of its submission; tied to an audience of this node
# when audience_id is set.

table("cleanroom_audience_schemas",
      columns=[
          col("cleanroom", "text"),
          col("initiator", "text"),
          col("schema", "text"),
          col("id_kind_filter", "text[]", null=True),
          col("submit_time", "timestamp", null=True),
          col("error_time", "timestamp", null=True),
          col("last_error", "text", null=True),
          col("retry_count", "int64", default=True),
          col("id", "text", default=UUID),
          col("audience_id", "text", null=True),
          col("total_cluster_count", "int64", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="CleanroomAudienceSchemas"),
      ])
