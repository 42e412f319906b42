# OAuth clients and their tokens, and the attribute rows of the connector
# kinds that reach their platform through an OAuth grant. One oauth_attrs row
# may serve several attribute rows.

table("oauth_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("client_id", "text"),
          col("client_secret", "text", secret=True),
          col("refresh_token", "text", null=True, secret=True),
          col("access_token", "text", null=True, secret=True),
          # Written as the record holds it; never stamped.
          col("refreshed_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_many("ConnectorAmazonDSPAttrs", "connector_amazon_dsp_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorGoogleOauthAttrs", "connector_google_oauth_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorIndexExchangeAttrs", "connector_index_exchange_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorMetaAdsAttrs", "connector_meta_ads_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorPubmaticAttrs", "connector_pubmatic_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorSnowflakeAttrs", "connector_snowflake_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
          to_many("ConnectorTiktokAttrs", "connector_tiktok_attrs", "oauth_attrs_id",
                  back="OauthAttr"),
      ])

table("connector_amazon_dsp_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("oauth_attrs_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorAmazonDSPAttrs"),
          to_many("Connectors", "connectors", "connector_amazon_dsp_attrs_id",
                  back="ConnectorAmazonDSPAttr"),
      ])

table("connector_google_oauth_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("oauth_attrs_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("kind", "text"),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorGoogleOauthAttrs"),
          to_many("Connectors", "connectors", "connector_google_oauth_attrs_id",
                  back="ConnectorGoogleOauthAttr"),
      ])

# At most one connector names a Meta Ads row.
table("connector_meta_ads_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("oauth_attrs_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorMetaAdsAttrs"),
          one_to_one("Connector", "connectors", "connector_meta_ads_attrs_id",
                     back="ConnectorMetaAdsAttr"),
      ])

# An absent list (NULL) and an empty one ('{}') are different values.
table("connector_tiktok_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("oauth_attrs_id", "text"),
          col("advertiser_options", "text[]", null=True),
          col("access_scopes", "int64[]", null=True),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorTiktokAttrs"),
          to_many("Connectors", "connectors", "connector_tiktok_attrs_id",
                  back="ConnectorTiktokAttr"),
      ])
