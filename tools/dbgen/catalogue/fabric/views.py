# Views of a graph, each optionally applying one filter.

table("views",
      columns=[
          col("name", "text"),
          col("graph", "text"),
          col("create_time", "timestamp", default=True),
          col("update_time", "timestamp", default=True),
          col("filter", "text", null=True),
          col("annotations", "json", null=True),
          col("bigquery_object_identifier", "text", default=True),
      ],
      key=["name"],
      relations=[
          to_one("ViewFilter", "filter", "filters", foreign="name", back="Views"),
          to_one("ViewGraph", "graph", "graphs", foreign="name", back="Views"),
      ])
