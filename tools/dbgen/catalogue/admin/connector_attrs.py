# The attribute rows of the cloud, warehouse and ad-platform connector kinds,
# one table per kind, and the AWS role access delegation that AWS rows may
# name. Credentials are stored as given and masked in the debug trace.


def _stamps():
    return [col("created_at", "timestamp", default=True),
            col("updated_at", "timestamp", default=True)]


def _one_connector(column):
    # At most one connector names the row.
    return one_to_one("Connector", "connectors", column, back=_REVERSE[column])


def _connectors(column):
    return to_many("Connectors", "connectors", column, back=_REVERSE[column])


_REVERSE = {
    "connector_azure_attrs_id": "ConnectorAzureAttr",
    "connector_aws_attrs_id": "ConnectorAwsAttr",
    "connector_gcp_attrs_id": "ConnectorGCPAttr",
    "connector_sftp_attrs_id": "ConnectorSFTPAttr",
    "connector_cadent_attrs_id": "ConnectorCadentAttr",
    "connector_stackadapt_attrs_id": "ConnectorStackadaptAttr",
    "connector_databricks_attrs_id": "ConnectorDatabricksAttr",
    "connector_microsoft_curate_attrs_id": "ConnectorMicrosoftCurateAttr",
    "connector_index_exchange_attrs_id": "ConnectorIndexExchangeAttr",
    "connector_pubmatic_attrs_id": "ConnectorPubmaticAttr",
    "connector_snowflake_attrs_id": "ConnectorSnowflakeAttr",
}

table("connector_azure_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("azure_tenant_id", "text"),
          col("azure_client_id", "text"),
          col("azure_client_secret", "text", secret=True),
      ] + _stamps(),
      key=["id"],
      relations=[_one_connector("connector_azure_attrs_id")])

table("connector_aws_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("aws_access_key_id", "text", null=True),
          col("aws_secret_key_id", "text", null=True, secret=True),
      ] + _stamps() + [
          col("role_access_delegation_attrs_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("RoleAccessDelegationAttr", "role_access_delegation_attrs_id",
                 "connector_aws_role_access_delegation_attrs",
                 back="RoleAccessDelegationAttrConnectorAwsAttrs"),
          _one_connector("connector_aws_attrs_id"),
      ])

table("connector_aws_role_access_delegation_attrs",
      cross_node=True,
      columns=[
          node_id(),
          col("id", "text", default=UUID),
          col("principal_account_id", "text"),
          col("resource_role_arn", "text"),
          col("external_id", "text"),
          # Always written; a null list is stored as NULL, apart from the empty list.
          col("s3_buckets", "text[]", ddl_null=True),
      ] + _stamps() + [
      ],
      key=["id"],
      relations=[
          to_many("RoleAccessDelegationAttrConnectorAwsAttrs", "connector_aws_attrs",
                  "role_access_delegation_attrs_id", back="RoleAccessDelegationAttr"),
      ])

table("connector_gcp_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("delegates", "text[]", null=True),
          col("service_account_email", "text"),
          col("service_account_key_ref", "text"),
      ] + _stamps() + [
      ],
      key=["id"],
      relations=[_one_connector("connector_gcp_attrs_id")])

# The port is text; nothing checks its form.
table("connector_sftp_attrs",
      record="ConnectorSFTPAttr",
      starter="ConnectorSFTPAttrs",
      columns=[
          col("id", "text", default=UUID),
          col("host", "text"),
          col("username", "text"),
          col("password", "text", secret=True),
          col("path", "text", null=True),
      ] + _stamps() + [
          col("port", "text", default=True),
      ],
      key=["id"],
      relations=[_one_connector("connector_sftp_attrs_id")])

table("connector_cadent_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("credentials", "text", secret=True),
      ] + _stamps(),
      key=["id"],
      relations=[_connectors("connector_cadent_attrs_id")])

table("connector_stackadapt_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("api_token", "text", secret=True),
      ] + _stamps(),
      key=["id"],
      relations=[_connectors("connector_stackadapt_attrs_id")])

# expiration_time is the token's, written as the record holds it.
table("connector_databricks_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("share_credentials_version", "integer"),
          col("bearer_token", "text", secret=True),
          col("endpoint", "text"),
          col("expiration_time", "timestamp"),
      ] + _stamps(),
      key=["id"],
      relations=[_connectors("connector_databricks_attrs_id")])

table("connector_microsoft_curate_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("username", "text"),
          col("password", "text", secret=True),
          col("member_id", "int64", default=True),
          col("auth_token", "text", default=True, secret=True),
      ] + _stamps(),
      key=["id"],
      relations=[_one_connector("connector_microsoft_curate_attrs_id")])

table("connector_index_exchange_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("is_service_account", "bool"),
          col("oauth_attrs_id", "text"),
      ] + _stamps(),
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorIndexExchangeAttrs"),
          _connectors("connector_index_exchange_attrs_id"),
      ])

table("connector_pubmatic_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("oauth_attrs_id", "text", null=True),
      ] + _stamps() + [
          col("sftp_host", "text", null=True, field="SFTPHost"),
          col("sftp_port", "text", null=True, field="SFTPPort"),
          col("sftp_username", "text", null=True, field="SFTPUsername"),
          col("sftp_password", "text", null=True, secret=True, field="SFTPPassword"),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorPubmaticAttrs"),
          _connectors("connector_pubmatic_attrs_id"),
      ])

# create_time and update_time are plain columns that no operation stamps.
table("connector_snowflake_attrs",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("account_locator_id", "text", null=True),
          col("account_id", "text"),
          col("username", "text", null=True),
          col("password", "text", null=True, secret=True),
          col("host", "text"),
          col("warehouse", "text"),
          col("region", "text"),
          col("role", "text"),
          col("create_time", "timestamp", null=True),
          col("update_time", "timestamp", null=True),
          node_id(),
          col("id", "text", default=UUID),
          col("oauth_attrs_id", "text", null=True),
          col("storage_integration_name", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("OauthAttr", "oauth_attrs_id", "oauth_attrs", back="ConnectorSnowflakeAttrs"),
          _one_connector("connector_snowflake_attrs_id"),
          to_many("SnowflakeAccountSourceSnowflakeAttrs", "source_snowflake_attrs",
                  "snowflake_account_id", back="SnowflakeAccount"),
      ])
