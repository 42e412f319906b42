# Buyers' briefs and the ad products ranked for each. ad_product_id of a
# ranked entry is plain text: no relation is built on it.

table("briefs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("buyer_id", "text"),
          col("buying_mode", "text"),
          col("brief", "text"),
          col("delivery_type", "text", null=True),
          col("channels", "text[]", default=True),
          col("countries", "text[]", default=True),
          col("keywords", "text[]", default=True),
          col("searched_node_ids", "text[]", field="SearchedNodeIds"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Buyer", "buyer_id", "buyers", back="Briefs"),
          to_many("BriefAdProducts", "brief_ad_products", "brief_id", back="Brief"),
      ])

table("brief_ad_products",
      cross_node=True,
      columns=[
          col("brief_id", "text"),
          node_id(),
          col("ad_product_id", "text"),
          col("display_name", "text"),
          col("rank", "int64"),
          col("score", "float64"),
      ],
      key=["brief_id", "ad_product_id"],
      relations=[
          to_one("Brief", "brief_id", "briefs", back="BriefAdProducts"),
      ])
