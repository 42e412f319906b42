# Sources. Only the columns that the relations to them use so far;
# the source tables complete it.

table("sources",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "source_id", back="Source"),
          to_many("NodeEnrichmentDatasets", "node_enrichment_datasets", "source_id",
                  back="Source"),
          many_to_many("Expressions", "expressions", "expression_source_binds", "source_id",
                       "expression_id", back="Sources"),
          one_to_one("DSTSourceMatch", "matches", "dst_source_id", back="DSTSource"),
          one_to_one("DSTSourceProspecting", "prospectings", "dst_source_id", back="DSTSource"),
          to_many("DSTSourceLookalikeAudienceModels", "lookalike_audience_models", "dst_source_id",
                  back="DSTSource"),
      ])
