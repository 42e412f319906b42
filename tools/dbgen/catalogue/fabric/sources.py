# The sources of a graph (rows are deleted softly), the write streams of a
# source and the chunks of a write stream.

table("sources",
      columns=[
          col("name", "text"),
          col("graph", "text"),
          col("ingestion_mode", "text"),
          col("source_id", "integer"),
          col("ttl_seconds", "int64", null=True),
          col("version", "int64", null=True),
          col("create_time", "timestamp", default=True),
          col("update_time", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("expire_time", "timestamp", null=True),
          col("annotations", "json", null=True),
          col("realtime_cache_kind", "text"),
          col("persistence_level", "text", default=True),
          col("bigquery_version", "int64", null=True),
          col("bigtable_version", "int64", null=True),
          col("versions_out_of_sync_since", "timestamp", null=True),
          col("force_async_replication", "bool", default=True),
          col("record_kind", "text", default=True),
      ],
      key=["name"],
      relations=[
          to_one("SourceGraph", "graph", "graphs", foreign="name", back="Sources"),
          to_many("WriteStreams", "write_streams", "source", local="name", back="WriteStreamSource"),
      ])

table("write_streams",
      columns=[
          col("name", "text"),
          col("source", "text"),
          col("create_time", "timestamp", default=True),
          col("expire_time", "timestamp", null=True),
          col("close_time", "timestamp", null=True),
          col("close_mode", "text", null=True),
          col("version", "int64", null=True),
          col("contains_neighbors", "bool", default=True),
          col("close_operation", "text", null=True),
          col("bigquery_records_buffer_table", "text", null=True),
      ],
      key=["name"],
      relations=[
          to_one("WriteStreamSource", "source", "sources", foreign="name", back="WriteStreams"),
          to_many("WriteStreamChunks", "write_stream_chunks", "write_stream", local="name",
                  back="WriteStreamChunkWriteStream"),
      ])

table("write_stream_chunks",
      columns=[
          col("name", "text"),
          col("write_stream", "text"),
          col("create_time", "timestamp", default=True),
          col("flush_time", "timestamp", null=True),
          col("metadata", "json", null=True),
          col("partition_id", "text"),
      ],
      key=["name"],
      relations=[
          to_one("WriteStreamChunkWriteStream", "write_stream", "write_streams", foreign="name",
                 back="WriteStreamChunks"),
      ])
