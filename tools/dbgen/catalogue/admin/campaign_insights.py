# Campaign insights of a destination: its configuration, the countries whose
# values it reports, and the cached responses to insight requests.

table("campaign_insight_configs",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("enabled", "bool", default=True),
          col("state", "text", default=True),
          col("last_error", "text", default=True),
          col("last_ingested_at", "timestamp", null=True),
          col("next_ingest_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("facts_committed_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="CampaignInsightConfig"),
      ])

table("campaign_insight_geo_values",
      columns=[
          col("destination_id", "text"),
          col("country_name", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["destination_id", "country_name"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="CampaignInsightGeoValues"),
      ])

# Responses by query kind and request hash, with the data version they were
# computed from.
table("campaign_insight_response_cache",
      record_only=True,
      columns=[
          col("query_kind", "text"),
          col("request_hash", "text"),
          col("data_version", "timestamp"),
          col("response", "json"),
          col("created_at", "timestamp", default=True),
      ],
      key=["query_kind", "request_hash"])
