# Snapshots of the identity graph, the trait values counted across the graph,
# and the identifiers counted per source. The identifier counts per snapshot
# are in identifier_insights.py.

table("snapshots",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("started_at", "timestamp", null=True),
          col("finished_at", "timestamp", null=True),
          col("commit_timestamp", "timestamp", null=True),
          col("blob_path", "text"),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          to_many("ProfileNeighborDistributionPerPrefixInsightFacts",
                  "profile_neighbor_distribution_per_prefix_insight_facts", "snapshot_id",
                  back="Snapshot"),
          to_many("UniverseIdentifierCoverageInsightFacts", "universe_identifier_coverage_insight_facts",
                  "snapshot_id", back="Snapshot"),
          to_many("UniverseInsightFacts", "universe_insight_facts", "snapshot_id", back="Snapshot"),
      ])

# A trait value across the graph. The database hashes the key and the value;
# the hashes identify the row (across nodes, with its node).
table("universe_trait_insight_facts",
      cross_node=True,
      columns=[
          col("computed_at", "timestamp"),
          col("trait_key", "text"),
          col("trait_value", "text"),
          col("is_long_tail", "bool", default=True),
          col("witness_count", "int64"),
          col("trait_key_count", "int64", default=True),
          node_id(),
          col("trait_key_hash", "text", generated="md5(\"trait_key\")"),
          col("trait_value_hash", "text", generated="md5(\"trait_value\")"),
      ],
      key=["node_id", "trait_key_hash", "trait_value_hash"])

table("source_identifiers_insights",
      columns=[
          col("source_number", "int64"),
          col("source_id", "text"),
          col("identifier_prefix", "text"),
          col("identifier_count", "int64"),
          col("computed_at", "timestamp"),
      ],
      key=["source_id", "identifier_prefix", "computed_at"])
