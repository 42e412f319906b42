# Clean rooms. Their create_time and update_time are ordinary columns: the
# clean-room layer stamps created_at and updated_at only.

table("cleanrooms",
      columns=[
          col("name", "text"),
          col("create_time", "timestamp", default=True),
          col("update_time", "timestamp", default=True),
          col("expire_time", "timestamp", null=True),
          col("description", "text", null=True),
          col("max_initiator_trait_keys", "integer", default="10"),
          col("max_member_trait_keys", "integer", default="10"),
          col("gc_time", "timestamp", null=True),
          col("cleanroom_title", "text"),
          col("state", "text", default="'ACTIVE'"),
          col("initiator", "text"),
          col("threshold", "integer", default="50"),
          col("duration", "integer", default=True),
          col("cleanroom_type", "text", default=True),
          col("initiator_member_name", "text"),
      ],
      key=["name"],
      relations=[
          to_one("InitiatorMemberNameMember", "initiator_member_name", "members",
                 foreign="member_name", back="InitiatorMemberNameCleanrooms"),
          to_one("InitiatorMember", "initiator", "members", foreign="name",
                 back="InitiatorCleanrooms"),
          to_many("Participants", "participants", "cleanroom", local="name", back="ParticipantCleanroom"),
      ])
