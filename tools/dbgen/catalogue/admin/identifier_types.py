# Identifier types of the node. The identifier-type tables add their
# relations.

table("identifier_types",
      cross_node=True,
      columns=[
          col("number", "integer", default=IDENTITY),
          col("long_name", "text"),
          col("slug", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("id", "text", default=UUID),
          col("description", "text", default=True),
          col("name", "text"),
          col("id5_attr_id", "text", null=True),
          col("scope", "text", default=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("AudienceEstimateResults", "audience_estimate_results", "identifier_type_id",
                  back="IdentifierType"),
          to_many("DatahubProviderEidMappings", "datahub_provider_eid_mappings",
                  "identifier_type_id", back="IdentifierType"),
      ])
