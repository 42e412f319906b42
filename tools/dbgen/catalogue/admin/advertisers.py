# Links between advertisers and accounts. The relation to advertisers comes
# with the advertisers table.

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
      ])
