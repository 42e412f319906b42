# Enrichment datasets and the node's state for each of them.

table("enrichment_datasets",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("display_name", "text"),
          col("description", "text", null=True),
          col("iceberg_table", "text"),
          col("iceberg_warehouse", "text"),
          col("visible_for_nodes", "text[]", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("NodeEnrichmentDatasets", "node_enrichment_datasets", "enrichment_dataset_id",
                  back="EnrichmentDataset"),
      ])

table("node_enrichment_datasets",
      columns=[
          col("id", "text", default=UUID),
          col("enrichment_dataset_id", "text"),
          col("state", "text", default="'pending'"),
          col("source_id", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("EnrichmentDataset", "enrichment_dataset_id", "enrichment_datasets",
                 back="NodeEnrichmentDatasets"),
          to_one("Source", "source_id", "sources", back="NodeEnrichmentDatasets"),
      ])
