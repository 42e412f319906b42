# Where a graph's suppressions filter (and its erasure file) is stored: one
# row per graph at most, keyed by the graph. updated_at is an ordinary column
# here: this store stamps create_time and update_time only.

table("suppressions_filter_storage",
      columns=[
          col("graph", "text"),
          col("file_location", "text"),
          col("updated_at", "timestamp", default=True),
          col("erasure_file_location", "text", null=True),
      ],
      key=["graph"],
      relations=[
          to_one("SuppressionsFilterStorageGraph", "graph", "graphs", foreign="name",
                 back="SuppressionsFilterStorage"),
      ])
