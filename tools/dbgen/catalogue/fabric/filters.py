# Filters defined on a graph; a view may apply one of them.

table("filters",
      columns=[
          col("name", "text"),
          col("graph", "text"),
          col("predicate_type", "text"),
          col("predicate", "text"),
          col("create_time", "timestamp", default=True),
          col("update_time", "timestamp", default=True),
          col("annotations", "json", null=True),
          col("bigquery_object_identifier", "text", default=True),
      ],
      key=["name"],
      relations=[
          to_one("FilterGraph", "graph", "graphs", foreign="name", back="Filters"),
          to_many("Views", "views", "filter", local="name", back="ViewFilter"),
      ])
