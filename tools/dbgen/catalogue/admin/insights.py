# Insights about a node's whole identity graph: cluster-status figures,
# event and property statistics, the storage of each fabric table, the
# composition and distribution of profile neighbours, and the node's
# graph-insights settings.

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

# Clusters per status, per status and size, and per status and identifier.
table("cluster_status_insight_facts",
      record_only=True,
      columns=[
          col("computed_at", "timestamp"),
          col("clusters", "int64"),
          col("status", "text"),
          col("count", "int64"),
          col("coverage", "float64"),
      ],
      key=["computed_at", "status"])

table("cluster_status_size_insight_facts",
      record_only=True,
      columns=[
          col("computed_at", "timestamp"),
          col("status", "text"),
          col("number_of_profiles", "int64"),
          col("count", "int64"),
      ],
      key=["computed_at", "status", "number_of_profiles"])

table("cluster_status_identifier_insight_facts",
      record_only=True,
      columns=[
          col("computed_at", "timestamp"),
          col("status", "text"),
          col("identifier_prefix", "text"),
          col("identifier_scope", "text"),
          col("count", "int64"),
      ],
      key=["computed_at", "status", "identifier_prefix", "identifier_scope"])

table("event_insight_facts",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("computed_at", "timestamp"),
          col("event_type", "text", null=True),
          col("event_type_count", "int64", default=True),
          col("event_type_coverage", "float64", default=True),
          col("property_name", "text", null=True),
          col("property_name_count", "float64", default=True),
          col("property_name_coverage", "float64", default=True),
          col("property_value", "text", null=True),
          col("property_value_count", "int64", default=True),
          col("property_value_coverage", "float64", default=True),
      ],
      key=["id"])

table("fabric_table_storage_facts",
      record_only=True,
      columns=[
          col("table_name", "text"),
          col("logical_bytes", "int64"),
          col("observed_at", "timestamp", default=True),
      ],
      key=["table_name"])

# Profile neighbours per identifier prefix: what they are made of, and how
# many there are per profile in a snapshot.
table("profile_neighbor_composition_insight_facts",
      record_only=True,
      columns=[
          col("id", "int64", default=IDENTITY),
          col("prefix", "text"),
          col("count", "int64"),
          col("avg_neighbor", "float64"),
          col("neighbor_scope", "text", null=True),
          col("neighbor_prefix", "text", null=True),
          col("neighbor_proportion", "float64"),
          col("computed_at", "timestamp"),
          col("snapshot_id", "text"),
          col("max_neighbor", "int64"),
      ],
      key=["id"])

table("profile_neighbor_distribution_per_prefix_insight_facts",
      columns=[
          col("id", "int64", default=IDENTITY),
          col("prefix", "text"),
          col("computed_at", "timestamp"),
          col("neighbor_count", "int64"),
          col("profile_count", "int64"),
          col("snapshot_id", "text"),
          col("neighbor_scope", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Snapshot", "snapshot_id", "snapshots",
                 back="ProfileNeighborDistributionPerPrefixInsightFacts"),
      ])
