# Facts about pairs of audiences (their overlap) and about the trait values
# of an audience.

table("audience_overlap_insight_facts",
      columns=[
          col("id", "text", default=UUID),
          col("universe_count", "int64", default=True),
          col("overlap", "int64", default=True),
          col("audience_1_id", "text"),
          col("audience_1_count", "int64", default=True),
          col("audience_2_id", "text"),
          col("audience_2_count", "int64", default=True),
          col("computed_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience1", "audience_1_id", "audiences", back="Audience1AudienceOverlapInsightFacts"),
          to_one("Audience2", "audience_2_id", "audiences", back="Audience2AudienceOverlapInsightFacts"),
      ])

# A trait value of an audience. The database hashes the key and the value;
# the hashes and the audience identify the row.
table("audience_trait_insight_facts",
      columns=[
          col("computed_at", "timestamp"),
          col("trait_key", "text"),
          col("trait_value", "text"),
          col("is_long_tail", "bool", default=True),
          col("witness_count", "int64"),
          col("trait_key_count", "int64", default=True),
          col("audience_id", "text"),
          col("trait_key_hash", "text", generated="md5(\"trait_key\")"),
          col("trait_value_hash", "text", generated="md5(\"trait_value\")"),
      ],
      key=["audience_id", "trait_key_hash", "trait_value_hash"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="AudienceTraitInsightFacts"),
      ])
