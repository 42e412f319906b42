# The edge of a node: its settings, the data locations it may pair with (and
# the ones it has paired with), and the commits of its cluster tables.

table("edge_settings",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("region_endpoint_timeouts", "json", default=True),
          col("region_resolver_timeouts", "json", default=True),
          col("identity_selector", "text", default=True),
          col("tcf_eu", "json", default=True, field="TCFEu"),
          col("tcf_ca", "json", default=True, field="TCFCa"),
          col("parallelize_cluster_lookup", "bool", default=True),
          col("cache_async_warmup_resolvers", "text[]", default=True),
      ],
      key=["id"])

table("edge_data_locations",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("clusters_table_url", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("NodeEdgeDataLocations", "node_edge_data_locations", "edge_data_location_id",
                  back="EdgeDataLocation"),
          many_to_many("NodeTenants", "tenants", "node_edge_data_locations", "edge_data_location_id",
                       "node_id", back="EdgeDataLocations", cross_node_only=True),
      ])

# The locations this node is paired with; in the per-node layer the location
# is the whole row. The cross-node layer has no record for it and reaches it
# through the pairing of locations and nodes.
table("node_edge_data_locations",
      columns=[
          col("edge_data_location_id", "text"),
          node_id(),
      ],
      key=["edge_data_location_id", "node_id"],
      relations=[
          to_one("EdgeDataLocation", "edge_data_location_id", "edge_data_locations",
                 back="NodeEdgeDataLocations"),
      ])

table("edge_clusters_commits",
      columns=[
          col("id", "text", default=UUID),
          col("version", "timestamp"),
          col("created_at", "timestamp", default=True),
          col("clusters_state_table_name", "text"),
          col("pinned", "bool", default=True),
          col("range_start_version", "timestamp"),
          col("diff_state_table", "text", null=True),
          col("committed_at", "timestamp", null=True),
      ],
      key=["id"])
