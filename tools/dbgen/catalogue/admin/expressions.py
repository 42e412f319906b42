# Audience expressions: the audience that names one, and the audiences,
# event schemas, look-alike models, matches, prospectings, sources and trait
# schemas bound to it through join tables. The bindings are the per-node
# layer's: across nodes an expression has its node and its audience only.

table("expressions",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("expression", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          one_to_one("Audience", "audiences", "expression_id", back="Expression"),
          many_to_many("Audiences", "audiences", "expression_audience_binds", "expression_id",
                       "audience_id", back="Expressions", cross_node=False),
          many_to_many("EventSchemas", "event_schemas", "expression_event_schema_binds",
                       "expression_id", "event_schema_id", back="Expressions", cross_node=False),
          many_to_many("LookalikeAudienceModels", "lookalike_audience_models",
                       "expression_lookalike_audience_model_binds", "expression_id",
                       "lookalike_audience_model_id", back="Expressions", cross_node=False),
          many_to_many("Matches", "matches", "expression_match_binds", "expression_id", "match_id",
                       back="Expressions", cross_node=False),
          many_to_many("Prospectings", "prospectings", "expression_prospecting_binds",
                       "expression_id", "prospecting_id", back="Expressions", cross_node=False),
          many_to_many("Sources", "sources", "expression_source_binds", "expression_id",
                       "source_id", back="Expressions", cross_node=False),
          many_to_many("TraitSchemas", "trait_schemas", "expression_trait_schema_binds",
                       "expression_id", "trait_schema_id", back="Expressions", cross_node=False),
      ])
