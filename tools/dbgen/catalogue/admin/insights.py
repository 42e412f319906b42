# Graph-insights settings of a node.

table("graph_insights_settings",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("max_neighbors", "integer", default=True),
          col("max_cluster_size", "integer", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("updated_by", "text", null=True),
          col("max_neighbors_primary", "integer", default=True),
          col("max_neighbors_secondary", "integer", default=True),
          col("max_neighbors_tertiary", "integer", default=True),
      ],
      key=["id"],
      relations=[
          to_one("UpdatedByAccount", "updated_by", "accounts", back="UpdatedByGraphInsightsSettings"),
      ])
