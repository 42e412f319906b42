# Identifier types of the node, their ID5 attributes, and their links to the
# targeting configurations that use them for IDFV or PUID.

table("identifier_types",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("long_name", "text"),
          col("slug", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          node_id(),
          col("id", "text", default=UUID),
          col("description", "text", default=True),
          col("name", "text"),
          col("id5_attr_id", "text", null=True),
          col("scope", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("ID5Attr", "id5_attr_id", "identifier_type_id5_attrs",
                 back="ID5AttrIdentifierType"),
          to_many("AudienceEstimateResults", "audience_estimate_results", "identifier_type_id",
                  back="IdentifierType"),
          to_many("DatahubProviderEidMappings", "datahub_provider_eid_mappings",
                  "identifier_type_id", back="IdentifierType"),
          to_many("IdfvIdentifierHadronTargetingConfigs", "hadron_targeting_configs",
                  "idfv_identifier_id", back="IdfvIdentifier"),
          to_many("PuidIdentifierHadronTargetingConfigs", "hadron_targeting_configs",
                  "puid_identifier_id", back="PuidIdentifier"),
          to_many("IdfvIdentifierID5CTVTargetingConfigs", "id5_ctv_targeting_configs",
                  "idfv_identifier_id", back="IdfvIdentifier"),
          to_many("PuidIdentifierID5CTVTargetingConfigs", "id5_ctv_targeting_configs",
                  "puid_identifier_id", back="PuidIdentifier"),
          to_many("IdfvIdentifierID5TargetingConfigs", "id5_targeting_configs",
                  "idfv_identifier_id", back="IdfvIdentifier"),
          to_many("PuidIdentifierID5TargetingConfigs", "id5_targeting_configs",
                  "puid_identifier_id", back="PuidIdentifier"),
          to_many("PuidIdentifierID5WebTargetingConfigs", "id5_web_targeting_configs",
                  "puid_identifier_id", back="PuidIdentifier"),
      ])

# At most one identifier type names a row (its key is unique there).
table("identifier_type_id5_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("enable_decryption", "bool", default=True),
          col("mutual_client_partner_id", "text", null=True),
          node_id(),
          col("last_successful_login_timestamp", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          one_to_one("ID5AttrIdentifierType", "identifier_types", "id5_attr_id", back="ID5Attr"),
      ])
