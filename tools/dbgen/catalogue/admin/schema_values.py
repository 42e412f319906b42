# Configured values of traits and event properties, and the activations that
# forward an event schema's events to a destination's conversion API.

table("trait_value_configs",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("trait_schema_name", "text"),
          col("value", "text"),
          col("display_name", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("TraitSchemaNameTraitSchema", "trait_schema_name", "trait_schemas",
                 foreign="name", back="TraitSchemaNameTraitValueConfigs"),
      ])

table("event_property_value_configs",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("event_schema_id", "text"),
          col("property_key", "text"),
          col("value", "text"),
          col("display_name", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("EventSchema", "event_schema_id", "event_schemas",
                 back="EventPropertyValueConfigs"),
      ])

table("meta_capi_event_activations",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("event_schema_id", "text"),
          col("action_source", "text"),
          col("field_mappings", "json", default=True),
          col("enabled", "bool", default="true"),
          col("synced_until", "timestamp", null=True),
          col("last_sync", "timestamp", null=True),
          col("last_error", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="MetaCapiEventActivations"),
          to_one("EventSchema", "event_schema_id", "event_schemas", back="MetaCapiEventActivations"),
      ])
