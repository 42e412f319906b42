# Partners of a node, their settings, AWS and Snowflake attributes and
# initial tokens; partnership invitations and the node's partnership
# settings with their AWS and Snowflake attributes; clean-room results
# shared with partners.

table("partners",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("authentication_id", "text", null=True),
          col("icon_url", "text", null=True),
          col("state", "text"),
          col("error_msg", "text", null=True, field="ErrorMSG"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("kind", "text"),
          col("partner_slug", "text"),
          col("partner_node_id", "text", null=True),
          col("partner_node_tier", "text", null=True),
          col("display_name", "text"),
          node_id(),
          col("partner_setting_id", "text", null=True),
          col("id", "text", default=UUID),
          col("aws_attrs_id", "text", null=True),
          col("snowflake_attrs_id", "text", null=True),
          col("name", "text"),
      ],
      key=["id"],
      relations=[
          to_one("AwsAttr", "aws_attrs_id", "partners_aws_attrs", back="AwsAttrPartners"),
          to_one("PartnerSetting", "partner_setting_id", "partner_settings", back="Partners"),
          to_one("SnowflakeAttr", "snowflake_attrs_id", "partners_snowflake_attrs",
                 back="SnowflakeAttrPartners"),
          one_to_one("PartnerInitToken", "partner_init_tokens", "partner_id", back="Partner"),
          to_many("SharedWithPartnerCleanroomSharedResultAttrs", "cleanroom_shared_result_attrs",
                  "shared_with_partner_id", back="SharedWithPartner"),
          to_many("Matches", "matches", "partner_id", back="Partner"),
          to_many("PrivacyTransactions", "privacy_transactions", "partner_id", back="Partner"),
      ])

table("partner_settings",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("differential_privacy_enabled", "bool", null=True),
          col("differential_privacy_threshold", "int64", null=True),
          col("trait_transfer_prefix", "text", null=True),
          col("trait_transfer_outgoing_status", "text", default=True),
          col("trait_transfer_incoming_status", "text", default=True),
          node_id(),
          col("id", "text", default=UUID),
          col("max_incoming_traits", "int64", default=True),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "partner_setting_id",
                  back="PartnerSetting"),
          to_many("Partners", "partners", "partner_setting_id", back="PartnerSetting"),
      ])

# The token that starts a partnership; its secret never shows in a trace.
table("partner_init_tokens",
      cross_node=True,
      columns=[
          col("secret", "text", secret=True),
          col("created_at", "timestamp"),
          col("expires_at", "timestamp"),
          col("send_email_to", "text", null=True),
          col("number", "int64", default=IDENTITY),
          col("updated_at", "timestamp", default=True),
          col("invite_url", "text", null=True),
          node_id(),
          col("id", "text", default=UUID),
          col("partner_id", "text"),
          col("partnership_invite", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Partner", "partner_id", "partners", back="PartnerInitToken"),
          to_one("PartnerInitTokenPartnershipInvite", "partnership_invite", "partnership_invites",
                 foreign="name", back="PartnerInitTokens"),
      ])

table("partners_aws_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("connector_id", "text"),
          col("partner_account_id", "text"),
          col("region", "text"),
          col("s3_scratch_bucket", "text"),
          col("role_arn", "text"),
          col("s3_scratch_bucket_output", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Connector", "connector_id", "connectors", back="PartnersAwsAttrs"),
          to_many("AwsAttrPartners", "partners", "aws_attrs_id", back="AwsAttr"),
      ])

table("partners_snowflake_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("region", "text"),
          col("account_locator_id", "text"),
          col("yqw_connector_id", "text", field="YQWConnectorID"),
      ],
      key=["id"],
      relations=[
          to_one("YQWConnector", "yqw_connector_id", "connectors",
                 back="YQWConnectorPartnersSnowflakeAttrs"),
          to_many("SnowflakeAttrPartners", "partners", "snowflake_attrs_id", back="SnowflakeAttr"),
      ])

table("partnership_invites",
      cross_node=True,
      columns=[
          col("name", "text"),
          col("invitee_tenant", "text", null=True),
          col("invitee_email", "text"),
          col("inviter_tenant", "text"),
          col("created_at", "timestamp"),
          col("updated_at", "timestamp"),
          col("accepted_tc_at", "timestamp", null=True, field="AcceptedTCAt"),
          col("consumed_at", "timestamp", null=True),
          col("sign_up_url", "text", null=True),
          col("expire_at", "timestamp"),
          col("inviter_account_id", "text", null=True),
      ],
      key=["name"],
      relations=[
          to_one("InviteeTenantTenant", "invitee_tenant", "tenants",
                 back="InviteeTenantPartnershipInvites"),
          to_one("InviterAccount", "inviter_account_id", "accounts",
                 back="InviterAccountPartnershipInvites"),
          to_one("InviterTenantTenant", "inviter_tenant", "tenants",
                 back="InviterTenantPartnershipInvites"),
          to_many("PartnerInitTokens", "partner_init_tokens", "partnership_invite", local="name",
                  back="PartnerInitTokenPartnershipInvite"),
      ])

table("partnership_settings",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("PartnershipSettingsAwsAttrs", "partnership_settings_aws_attrs",
                  "partnership_settings_id", back="PartnershipSetting"),
          to_many("PartnershipSettingsSnowflakeAttrs", "partnership_settings_snowflake_attrs",
                  "partnership_settings_id", back="PartnershipSetting"),
      ])

table("partnership_settings_aws_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("s3_scratch_bucket_url", "text", default=True),
          col("role_arn", "text", default=True),
          col("connector_id", "text"),
          col("region", "text"),
          col("partnership_settings_id", "text"),
          col("s3_scratch_bucket_url_output", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Connector", "connector_id", "connectors", back="PartnershipSettingsAwsAttrs"),
          to_one("PartnershipSetting", "partnership_settings_id", "partnership_settings",
                 back="PartnershipSettingsAwsAttrs"),
      ])

table("partnership_settings_snowflake_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("region", "text"),
          col("storage_integration_name", "text", null=True),
          col("account_locator_id", "text"),
          col("connector_id", "text"),
          col("partnership_settings_id", "text"),
          col("error_msg", "text", null=True, field="ErrorMSG"),
      ],
      key=["id"],
      relations=[
          to_one("PartnershipSetting", "partnership_settings_id", "partnership_settings",
                 back="PartnershipSettingsSnowflakeAttrs"),
          to_one("Connector", "connector_id", "connectors", back="PartnershipSettingsSnowflakeAttrs"),
      ])

table("cleanroom_shared_result_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("cleanroom", "text"),
          col("shared_with_partner_id", "text"),
          col("shared_by_account_id", "text", null=True),
          col("renamed_source_audience_name", "text"),
          col("shared_trait_keys_rename_map", "json", null=True),
          col("shared_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("SharedByAccount", "shared_by_account_id", "accounts",
                 back="SharedByAccountCleanroomSharedResultAttrs"),
          to_one("SharedWithPartner", "shared_with_partner_id", "partners",
                 back="SharedWithPartnerCleanroomSharedResultAttrs"),
      ])
