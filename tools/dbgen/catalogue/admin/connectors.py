# Connectors: configured links to outside platforms. A connector names the
# attribute row of its kind through one nullable column per kind; create_time
# and update_time are plain columns that no operation stamps.

# (column, attribute table, relation, reverse on the attribute row). The
# reverse is a list where several connectors may share one row, a single
# connector where the column is unique.
_KINDS = [
    ("connector_azure_attrs_id", "connector_azure_attrs", "ConnectorAzureAttr", "Connector"),
    ("connector_gcp_attrs_id", "connector_gcp_attrs", "ConnectorGCPAttr", "Connector"),
    ("connector_aws_attrs_id", "connector_aws_attrs", "ConnectorAwsAttr", "Connector"),
    ("connector_databricks_attrs_id", "connector_databricks_attrs", "ConnectorDatabricksAttr",
     "Connectors"),
    ("connector_snowflake_attrs_id", "connector_snowflake_attrs", "ConnectorSnowflakeAttr", "Connector"),
    ("connector_meta_ads_attrs_id", "connector_meta_ads_attrs", "ConnectorMetaAdsAttr", "Connector"),
    ("connector_tiktok_attrs_id", "connector_tiktok_attrs", "ConnectorTiktokAttr", "Connectors"),
    ("connector_google_oauth_attrs_id", "connector_google_oauth_attrs", "ConnectorGoogleOauthAttr",
     "Connectors"),
    ("connector_amazon_dsp_attrs_id", "connector_amazon_dsp_attrs", "ConnectorAmazonDSPAttr",
     "Connectors"),
    ("connector_sftp_attrs_id", "connector_sftp_attrs", "ConnectorSFTPAttr", "Connector"),
    ("connector_microsoft_curate_attrs_id", "connector_microsoft_curate_attrs",
     "ConnectorMicrosoftCurateAttr", "Connector"),
    ("connector_index_exchange_attrs_id", "connector_index_exchange_attrs",
     "ConnectorIndexExchangeAttr", "Connectors"),
    ("connector_pubmatic_attrs_id", "connector_pubmatic_attrs", "ConnectorPubmaticAttr", "Connectors"),
    ("connector_stackadapt_attrs_id", "connector_stackadapt_attrs", "ConnectorStackadaptAttr",
     "Connectors"),
    ("connector_cadent_attrs_id", "connector_cadent_attrs", "ConnectorCadentAttr", "Connectors"),
]

_FIELDS = {"connector_sftp_attrs_id": "ConnectorSFTPAttrsID"}


def _kind_column(name):
    return col(name, "text", null=True, field=_FIELDS.get(name))


table("connectors",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("display_name", "text"),
          col("kind", "text"),
          col("state", "text"),
          col("create_time", "timestamp"),
          col("update_time", "timestamp"),
          col("deleted_at", "timestamp", null=True),
          col("last_error", "text", null=True),
          node_id(),
          _kind_column("connector_azure_attrs_id"),
          col("readonly", "bool", default=True),
      ] + [_kind_column(c) for c, _, _, _ in _KINDS[1:]] + [
      ],
      key=["id"],
      # The holder lists the per-kind rows by relation name, then the rows
      # that name the connector.
      relations=[to_one(rel, c, t, back=back)
                 for c, t, rel, back in sorted(_KINDS, key=lambda k: k[2])] + [
          to_many("AwsConnectorDestinationMicrosoftCurateAttrs", "destination_microsoft_curate_attrs",
                  "aws_connector_id", back="AwsConnector"),
          to_many("Destinations", "destinations", "connector_id", back="Connector"),
          to_many("PartnersAwsAttrs", "partners_aws_attrs", "connector_id", back="Connector"),
          to_many("YQWConnectorPartnersSnowflakeAttrs", "partners_snowflake_attrs", "yqw_connector_id",
                  back="YQWConnector"),
          to_many("PartnershipSettingsAwsAttrs", "partnership_settings_aws_attrs", "connector_id",
                  back="Connector"),
          to_many("PartnershipSettingsSnowflakeAttrs", "partnership_settings_snowflake_attrs",
                  "connector_id", back="Connector"),
          to_many("Sources", "sources", "connector_id", back="Connector"),
      ])

# Pending OAuth authorisations of connectors, named by the connector's name;
# reached by key only.
table("connector_oauth_states",
      columns=[
          col("id", "text", default=UUID),
          col("connector_name", "text"),
          col("callback_url", "text", default=True),
          col("expires_at", "timestamp", default=True),
      ],
      key=["id"],
      record_only=True)
