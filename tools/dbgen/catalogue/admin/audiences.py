# Audience estimates and their results per identifier type. Audiences and
# the grants of foreign audiences carry only the columns that the relations
# here use so far; the audience tables complete them.

table("audiences",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("expression_id", "text"),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "audience_id", back="Audience"),
          to_many("Activations", "activations", "audience_id", back="Audience"),
          to_many("AudienceEstimates", "audience_estimates", "audience_id", back="Audience"),
          to_one("Expression", "expression_id", "expressions", back="Audience"),
          many_to_many("Expressions", "expressions", "expression_audience_binds", "audience_id",
                       "expression_id", back="Audiences"),
          one_to_one("DSTAudienceMatch", "matches", "dst_audience_id", back="DSTAudience"),
          to_many("SRCAudienceMatches", "matches", "src_audience_id", back="SRCAudience"),
          to_many("LookalikeAudienceModels", "lookalike_audience_models", "audience_id",
                  back="Audience"),
      ])

table("foreign_audience_grants",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("grantee_node_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_one("GranteeNode", "grantee_node_id", "tenants",
                 back="GranteeNodeForeignAudienceGrants"),
      ])

table("audience_estimates",
      columns=[
          col("id", "text", default=UUID),
          col("audience_id", "text", null=True),
          col("expression", "json"),
          col("expression_hash", "bytes"),
          col("cluster_count", "int64"),
          col("computed_at", "timestamp", null=True),
          col("graph_as_of_time", "timestamp", null=True),
          col("created_by", "text"),
          col("name", "text"),
          col("operation_name", "text"),
          col("duration_ms", "int64", default=True, field="DurationMS"),
          col("breakdown", "text", default=True),
          col("breakdown_config_hash", "bytes", null=True),
          col("results", "json", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="AudienceEstimates"),
          to_one("CreatedByAccount", "created_by", "accounts", back="CreatedByAudienceEstimates"),
          to_many("AudienceEstimateResults", "audience_estimate_results", "audience_estimate_id",
                  back="AudienceEstimate"),
      ])

table("audience_estimate_results",
      columns=[
          col("id", "text", default=UUID),
          col("audience_estimate_id", "text"),
          col("identifier_type_id", "text"),
          col("count", "int64"),
          col("coverage", "float64"),
      ],
      key=["id"],
      relations=[
          to_one("AudienceEstimate", "audience_estimate_id", "audience_estimates",
                 back="AudienceEstimateResults"),
          to_one("IdentifierType", "identifier_type_id", "identifier_types",
                 back="AudienceEstimateResults"),
      ])
