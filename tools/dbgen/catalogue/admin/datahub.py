# Data hub providers, the identifier mappings they offer, the providers
# requested by the node and the node's own settings for each provider.

table("datahub_providers",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("kind", "text"),
          col("provider_node_id", "text"),
          col("display_name", "text", null=True),
          col("supported_resolver_matchers", "text[]", default=True),
          col("identifier_type", "text", default=True),
          col("visible_for_tenants", "text[]", null=True),
          col("return_identifier_type", "text"),
          col("key_identifier_prefixes", "text[]", default=True),
          col("contract_id", "text", null=True),
          col("matcher_type", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("ProviderNode", "provider_node_id", "tenants",
                 back="ProviderNodeDatahubProviders"),
          to_many("DatahubProviderEidMappings", "datahub_provider_eid_mappings",
                  "datahub_provider_id", back="DatahubProvider"),
          to_many("DatahubProviderRequests", "datahub_provider_requests", "datahub_provider_id",
                  back="DatahubProvider"),
          to_many("NodeDatahubProviders", "node_datahub_providers", "datahub_provider_id",
                  back="DatahubProvider"),
      ])

# One identifier mapping of a provider, keyed by provider, mapping kind and
# identifier type; the kind has a database default.
table("datahub_provider_eid_mappings",
      cross_node=True,
      columns=[
          col("datahub_provider_id", "text"),
          col("eid_mapping_kind", "text", default="'standard'"),
          col("identifier_type_id", "text"),
          col("eid_source", "text"),
          col("number", "int64"),
          col("match_method", "int64", default="1"),
          col("atype", "int64", default="3"),
          col("display_name", "text"),
          col("visible_for_tenants", "text[]", null=True),
          col("rank_group", "text", default="'default'"),
          col("ortb_ext_field", "json", null=True),
      ],
      key=["datahub_provider_id", "eid_mapping_kind", "identifier_type_id"],
      relations=[
          to_one("DatahubProvider", "datahub_provider_id", "datahub_providers",
                 back="DatahubProviderEidMappings"),
          to_one("IdentifierType", "identifier_type_id", "identifier_types",
                 back="DatahubProviderEidMappings"),
      ])

# The providers the node asked for: the key is the only column.
table("datahub_provider_requests",
      columns=[
          col("datahub_provider_id", "text"),
      ],
      key=["datahub_provider_id"],
      relations=[
          to_one("DatahubProvider", "datahub_provider_id", "datahub_providers",
                 back="DatahubProviderRequests"),
      ])

# A node's settings for one provider. Across nodes the row is keyed by node
# and provider; in the node's own layer by the provider alone.
table("node_datahub_providers",
      cross_node=True,
      columns=[
          node_id(),
          col("datahub_provider_id", "text"),
          col("enabled", "bool", default="true"),
          col("max_enriched_hem_count", "int64", default="1000000"),
          col("rank", "int64", default="100"),
          col("disabled_resolver_matchers", "text[]", default=True),
          col("enabled_eid_mappings", "text[]", default=True),
          col("key_identifier_mapping", "json", default=True),
      ],
      key=["node_id", "datahub_provider_id"],
      relations=[
          to_one("DatahubProvider", "datahub_provider_id", "datahub_providers",
                 back="NodeDatahubProviders"),
      ])
