# Targeting configurations of the ID5 (plain, web, CTV) and Hadron identity
# providers: the identifier types they use for IDFV and PUID, and the token
# resolvers that use them.

table("id5_targeting_configs",
      columns=[
          col("id", "text", default=UUID),
          col("idfv_identifier_id", "text", null=True),
          col("puid_identifier_id", "text", null=True),
          col("last_successful_login_timestamp", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("IdfvIdentifier", "idfv_identifier_id", "identifier_types",
                 back="IdfvIdentifierID5TargetingConfigs"),
          to_one("PuidIdentifier", "puid_identifier_id", "identifier_types",
                 back="PuidIdentifierID5TargetingConfigs"),
          to_many("ID5ConfigEidTokenResolvers", "eid_token_resolvers", "id5_config_id",
                  back="ID5Config"),
      ])

table("id5_web_targeting_configs",
      columns=[
          col("id", "text", default=UUID),
          col("puid_identifier_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("PuidIdentifier", "puid_identifier_id", "identifier_types",
                 back="PuidIdentifierID5WebTargetingConfigs"),
          to_many("ID5WebConfigEidTokenResolvers", "eid_token_resolvers", "id5_web_config_id",
                  back="ID5WebConfig"),
      ])

table("id5_ctv_targeting_configs",
      columns=[
          col("id", "text", default=UUID),
          col("idfv_identifier_id", "text", null=True),
          col("puid_identifier_id", "text", null=True),
          col("last_successful_login_timestamp", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("IdfvIdentifier", "idfv_identifier_id", "identifier_types",
                 back="IdfvIdentifierID5CTVTargetingConfigs"),
          to_one("PuidIdentifier", "puid_identifier_id", "identifier_types",
                 back="PuidIdentifierID5CTVTargetingConfigs"),
          to_many("ID5CTVConfigEidTokenResolvers", "eid_token_resolvers", "id5_ctv_config_id",
                  back="ID5CTVConfig"),
      ])

table("hadron_targeting_configs",
      columns=[
          col("id", "text", default=UUID),
          col("partner_id", "integer"),
          col("idfv_identifier_id", "text", null=True),
          col("puid_identifier_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("IdfvIdentifier", "idfv_identifier_id", "identifier_types",
                 back="IdfvIdentifierHadronTargetingConfigs"),
          to_one("PuidIdentifier", "puid_identifier_id", "identifier_types",
                 back="PuidIdentifierHadronTargetingConfigs"),
          to_many("HadronConfigEidTokenResolvers", "eid_token_resolvers", "hadron_config_id",
                  back="HadronConfig"),
      ])
