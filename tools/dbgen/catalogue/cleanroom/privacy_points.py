# The privacy points spent per clean room, initiator, member, result type and
# participant (the key, in that order, which is not the column order), naming
# the member by key and by member name.

table("privacy_points_log",
      columns=[
          col("cleanroom_id", "text"),
          col("initiator_id", "int64"),
          col("member_id", "int64"),
          col("computed_at", "timestamp"),
          col("participant_id", "int64"),
          col("points", "int64"),
          col("member", "text"),
          col("result_type", "text", default=True),
          col("member_name", "text"),
      ],
      key=["cleanroom_id", "initiator_id", "member_id", "result_type", "participant_id"],
      relations=[
          to_one("MemberNameMember", "member_name", "members", foreign="member_name",
                 back="MemberNamePrivacyPointsLogs"),
          to_one("PrivacyPointsLogMember", "member", "members", foreign="name",
                 back="PrivacyPointsLogs"),
      ])
