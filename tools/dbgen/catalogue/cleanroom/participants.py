# The participants of a clean room, keyed by a number the database assigns,
# and the results of each participant.

table("participants",
      columns=[
          col("id", "int64", default=IDENTITY),
          col("member", "text"),
          col("cleanroom", "text"),
          col("owner", "bool", default=True),
          col("state", "text", default=True),
          col("invitation_update_time", "timestamp", default=True),
          col("trait_key_count", "integer"),
          col("update_time", "timestamp", default=True),
          col("source_cluster_count", "integer", default=True),
          col("source_data_table", "text", default=True),
          col("trait_value_count", "integer", default=True),
          col("archived", "bool", default=True),
          col("trait_properties", "json", null=True),
          col("member_name", "text"),
      ],
      key=["id"],
      relations=[
          to_one("MemberNameMember", "member_name", "members", foreign="member_name",
                 back="MemberNameParticipants"),
          to_one("ParticipantCleanroom", "cleanroom", "cleanrooms", foreign="name",
                 back="Participants"),
          to_one("ParticipantMember", "member", "members", foreign="name", back="Participants"),
          to_many("Results", "results", "participant_id", back="Participant"),
      ])

# created_time is an ordinary column that the database fills when left out.
table("results",
      columns=[
          col("id", "int64", default=IDENTITY),
          col("participant_id", "int64"),
          col("joined_participants", "int64[]", null=True),
          col("result_table", "text", null=True),
          col("result", "json", null=True),
          col("created_time", "timestamp", default=True),
          col("result_type", "text", default=True),
          col("shared", "bool", default=True),
          col("result_metadata", "json", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Participant", "participant_id", "participants", back="Results"),
      ])
