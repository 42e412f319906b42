# Members that initiate or join clean rooms. Other tables name a member twice:
# by its key (name) and by its member name.

table("members",
      columns=[
          col("name", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("member_name", "text"),
      ],
      key=["name"],
      relations=[
          to_many("InitiatorMemberNameCleanrooms", "cleanrooms", "initiator_member_name",
                  local="member_name", back="InitiatorMemberNameMember"),
          to_many("InitiatorCleanrooms", "cleanrooms", "initiator", local="name",
                  back="InitiatorMember"),
          to_many("MemberNameParticipants", "participants", "member_name", local="member_name",
                  back="MemberNameMember"),
          to_many("Participants", "participants", "member", local="name",
                  back="ParticipantMember"),
          to_many("MemberNamePrivacyPointsLogs", "privacy_points_log", "member_name",
                  local="member_name", back="MemberNameMember"),
          to_many("PrivacyPointsLogs", "privacy_points_log", "member", local="name",
                  back="PrivacyPointsLogMember"),
      ])
