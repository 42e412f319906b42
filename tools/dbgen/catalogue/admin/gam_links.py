# Ties between the ad server's objects and the node's own: an ad-server
# advertiser mapped to one of the node's advertisers, and the ad units and
# placements an ad product selects. The link tables hold every id in a plain
# column and are reached by key only.

# Keyed by the ad-server advertiser: it maps to at most one advertiser,
# whatever the destination.
table("advertiser_gam_mappings",
      columns=[
          col("gam_advertiser_id", "text"),
          col("enabled", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("destination_id", "text"),
          col("advertiser_id", "text"),
      ],
      key=["gam_advertiser_id"],
      relations=[
          to_one("Advertiser", "advertiser_id", "advertisers", back="AdvertiserGamMappings"),
      ])

table("ad_product_gam_ad_units",
      record_only=True,
      columns=[
          col("ad_product_id", "text"),
          col("ad_server_id", "text"),
          col("destination_id", "text"),
          col("gam_ad_unit_id", "text"),
          col("include_descendants", "bool", default=True),
          col("is_excluded", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["ad_product_id", "gam_ad_unit_id"])

table("ad_product_gam_placements",
      record_only=True,
      columns=[
          col("ad_product_id", "text"),
          col("ad_server_id", "text"),
          col("destination_id", "text"),
          col("gam_placement_id", "text"),
          col("created_at", "timestamp", default=True),
      ],
      key=["ad_product_id", "gam_placement_id"])
