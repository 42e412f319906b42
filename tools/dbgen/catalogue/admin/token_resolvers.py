# EID token resolvers and the per-provider configurations they name. The
# providers' credentials never appear in a debug trace.

table("eid_token_resolvers",
      columns=[
          col("id", "text", default=UUID),
          col("resolver_kind", "text"),
          col("display_name", "text"),
          col("description", "text", null=True),
          col("enabled", "bool", default=True),
          col("uid2_config_id", "text", null=True),
          col("yahoo_config_id", "text", null=True),
          col("epsilon_config_id", "text", null=True),
          col("corvane_config_id", "text", null=True),
          col("hadron_config_id", "text", null=True),
          col("liveramp_ats_config_id", "text", null=True),
          col("id5_config_id", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("id5_ctv_config_id", "text", null=True),
          col("first_party_limit", "int64", default=True),
          col("third_party_limit", "int64", default=True),
          col("last_enable_updated_at", "timestamp", null=True),
          col("last_enable_updated_by", "text", null=True),
          col("id5_web_config_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("EpsilonConfig", "epsilon_config_id", "epsilon_publink_id_token_configs",
                 back="EpsilonConfigEidTokenResolvers"),
          to_one("HadronConfig", "hadron_config_id", "hadron_targeting_configs",
                 back="HadronConfigEidTokenResolvers"),
          to_one("ID5Config", "id5_config_id", "id5_targeting_configs",
                 back="ID5ConfigEidTokenResolvers"),
          to_one("ID5CTVConfig", "id5_ctv_config_id", "id5_ctv_targeting_configs",
                 back="ID5CTVConfigEidTokenResolvers"),
          to_one("ID5WebConfig", "id5_web_config_id", "id5_web_targeting_configs",
                 back="ID5WebConfigEidTokenResolvers"),
          to_one("LastEnableUpdatedByAccount", "last_enable_updated_by", "accounts",
                 back="LastEnableUpdatedByEidTokenResolvers"),
          to_one("LiverampAtsConfig", "liveramp_ats_config_id", "liveramp_ats_targeting_configs",
                 back="LiverampAtsConfigEidTokenResolvers"),
          to_one("CorvaneConfig", "corvane_config_id", "corvane_resolver_configs",
                 back="CorvaneConfigEidTokenResolvers"),
          to_one("UID2Config", "uid2_config_id", "uid2_token_configs",
                 back="UID2ConfigEidTokenResolvers"),
          to_one("YahooConfig", "yahoo_config_id", "yahoo_connect_id_token_configs",
                 back="YahooConfigEidTokenResolvers"),
      ])

table("uid2_token_configs",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("publisher_key", "text", null=True, secret=True),
          col("publisher_secret", "text", null=True, secret=True),
          node_id(),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          to_many("UID2ConfigEidTokenResolvers", "eid_token_resolvers", "uid2_config_id",
                  back="UID2Config"),
      ])

table("yahoo_connect_id_token_configs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("client_id", "text"),
          col("publisher_id", "int64"),
          col("last_successful_login_timestamp", "timestamp", null=True),
          col("private_key", "text", default=True, secret=True),
          col("key_id", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_many("YahooConfigEidTokenResolvers", "eid_token_resolvers", "yahoo_config_id",
                  back="YahooConfig"),
      ])

table("epsilon_publink_id_token_configs",
      columns=[
          col("id", "text", default=UUID),
          col("api_key", "text", secret=True),
      ],
      key=["id"],
      relations=[
          to_many("EpsilonConfigEidTokenResolvers", "eid_token_resolvers", "epsilon_config_id",
                  back="EpsilonConfig"),
      ])

table("liveramp_ats_targeting_configs",
      columns=[
          col("id", "text", default=UUID),
          col("placement_id", "int64"),
      ],
      key=["id"],
      relations=[
          to_many("LiverampAtsConfigEidTokenResolvers", "eid_token_resolvers",
                  "liveramp_ats_config_id", back="LiverampAtsConfig"),
      ])

# The node's own resolver: the identifier types it may target.
table("corvane_resolver_configs",
      columns=[
          col("id", "text", default=UUID),
          col("targetable_identifier_types", "text[]"),
      ],
      key=["id"],
      relations=[
          to_many("CorvaneConfigEidTokenResolvers", "eid_token_resolvers", "corvane_config_id",
                  back="CorvaneConfig"),
      ])
