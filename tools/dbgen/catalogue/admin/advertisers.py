# Advertisers of buyers (deleted softly) and their links to accounts.

table("advertisers",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("buyer_id", "text"),
          col("name", "text"),
          col("display_name", "text"),
          col("domain", "text", default=True),
          col("brand_id", "text", default=True),
          col("is_default", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Buyer", "buyer_id", "buyers", back="Advertisers"),
          to_many("AdvertiserAccounts", "advertiser_accounts", "advertiser_id", back="Advertiser"),
          to_many("AdvertiserGamMappings", "advertiser_gam_mappings", "advertiser_id",
                  back="Advertiser"),
      ])

# Keyed by the pair of foreign keys: setting either side moves the row.
table("advertiser_accounts",
      columns=[
          col("advertiser_id", "text"),
          col("account_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["advertiser_id", "account_id"],
      relations=[
          to_one("Account", "account_id", "accounts", back="AdvertiserAccounts"),
          to_one("Advertiser", "advertiser_id", "advertisers", back="AdvertiserAccounts"),
      ])
