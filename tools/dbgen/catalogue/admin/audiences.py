# Audience estimates. Only the columns that the accounts' relations use so far;
# the audience tables complete it.

table("audience_estimates",
      columns=[
          col("id", "text", default=UUID),
          col("created_by", "text"),
      ],
      key=["id"],
      relations=[
          to_one("CreatedByAccount", "created_by", "accounts", back="CreatedByAudienceEstimates"),
      ])
