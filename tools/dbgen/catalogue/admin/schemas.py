# Event and trait schemas.

table("event_schemas",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("display_name", "text"),
          col("event_type", "text"),
          col("schema", "json", null=True),
          col("deletable", "bool", default="true"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("annotations", "json", null=True),
          col("description", "text", default=True),
          col("system_managed", "bool", default=True),
      ],
      key=["id"],
      relations=[
          to_many("EventPropertyValueConfigs", "event_property_value_configs", "event_schema_id",
                  back="EventSchema"),
          many_to_many("Expressions", "expressions", "expression_event_schema_binds",
                       "event_schema_id", "expression_id", back="EventSchemas", cross_node=False),
          to_many("LabelsResources", "labels_resources", "event_schema_id", back="EventSchema"),
          to_many("MetaCapiEventActivations", "meta_capi_event_activations", "event_schema_id",
                  back="EventSchema"),
      ])

# Made at create_time (an ordinary column here); updated_at is nullable. The
# value configurations name their schema by `name`, not by id.
table("trait_schemas",
      cross_node=True,
      columns=[
          col("number", "integer", default=IDENTITY),
          col("key", "text"),
          col("description", "text", default=True),
          col("create_time", "timestamp", default=True),
          col("bigquery_column_name", "text"),
          col("schema", "json"),
          col("hidden", "bool", default=True),
          col("display_name", "text", null=True),
          node_id(),
          col("id", "text", default=UUID),
          col("name", "text"),
          col("updated_at", "timestamp", null=True),
          col("system_managed", "bool", default=True),
          col("deprecated", "bool", default=True),
      ],
      key=["id"],
      relations=[
          one_to_one("LookalikeAudienceModel", "lookalike_audience_models", "trait_schema_id",
                     back="TraitSchema"),
          one_to_one("Prospecting", "prospectings", "trait_schema_id", back="TraitSchema"),
          many_to_many("Expressions", "expressions", "expression_trait_schema_binds",
                       "trait_schema_id", "expression_id", back="TraitSchemas", cross_node=False),
          to_many("LabelsResources", "labels_resources", "trait_schema_id", back="TraitSchema"),
          to_many("TraitSchemaNameTraitValueConfigs", "trait_value_configs", "trait_schema_name",
                  local="name", back="TraitSchemaNameTraitSchema"),
      ])
