# Partnership invitations and clean-room results shared with partners. The
# partner tables complete the relations to partners.

table("partnership_invites",
      cross_node=True,
      columns=[
          col("name", "text"),
          col("invitee_tenant", "text", null=True),
          col("invitee_email", "text"),
          col("inviter_tenant", "text"),
          col("created_at", "timestamp"),
          col("updated_at", "timestamp"),
          col("accepted_tc_at", "timestamp", null=True),
          col("consumed_at", "timestamp", null=True),
          col("sign_up_url", "text", null=True),
          col("expire_at", "timestamp"),
          col("inviter_account_id", "text", null=True),
      ],
      key=["name"],
      relations=[
          to_one("InviteeTenantTenant", "invitee_tenant", "tenants",
                 back="InviteeTenantPartnershipInvites"),
          to_one("InviterTenantTenant", "inviter_tenant", "tenants",
                 back="InviterTenantPartnershipInvites"),
          to_one("InviterAccount", "inviter_account_id", "accounts",
                 back="InviterAccountPartnershipInvites"),
      ])

# Partner settings. Only the columns that the label attachments' relation
# uses so far; the partner tables complete it.
table("partner_settings",
      cross_node=True, partial=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "partner_setting_id",
                  back="PartnerSetting"),
      ])

# Only the columns that the accounts' relations use so far.
table("cleanroom_shared_result_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("shared_by_account_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("SharedByAccount", "shared_by_account_id", "accounts",
                 back="SharedByAccountCleanroomSharedResultAttrs"),
      ])
