# Buyers that may deal with the node, and the agent features switched on for
# each; buyers are deleted softly.

table("buyers",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("slug", "text"),
          col("name", "text"),
          col("display_name", "text", default=True),
          col("description", "text", default=True),
          col("token_id", "text"),
          col("hashed_token", "text"),
          col("enabled", "bool", default="true"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("buyer_dsp", "text", null=True),
          col("seat_id", "text", null=True),
          # Always written; a null list is stored as NULL, apart from the empty list.
          col("capabilities", "text[]", ddl_null=True),
          # A buyer may belong to no node.
          node_id(null=True),
      ],
      key=["id"],
      relations=[
          to_many("Advertisers", "advertisers", "buyer_id", back="Buyer"),
          to_many("AuthorizedBuyers", "authorized_buyers", "buyer_id", back="Buyer"),
          to_many("Briefs", "briefs", "buyer_id", back="Buyer"),
          to_many("DealDiscoveryRequests", "deal_discovery_requests", "buyer_id", back="Buyer"),
          to_many("Deals", "deals", "buyer_id", back="Buyer"),
          to_many("MediaBuys", "media_buys", "buyer_id", back="Buyer"),
          to_many("SalesAgentDirectCreatives", "sales_agent_direct_creatives", "buyer_id",
                  back="Buyer"),
      ])

# One row per buyer, keyed by the buyer itself: setting the buyer moves the
# row. No soft delete.
table("authorized_buyers",
      columns=[
          col("buyer_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deals_agent_enabled", "bool", default=True),
          col("global_audience_agent_enabled", "bool", default=True),
          col("sales_agent_direct_enabled", "bool", default=True),
          col("sales_agent_direct_audience_targeting_enabled", "bool", default=True),
      ],
      key=["buyer_id"],
      relations=[
          to_one("Buyer", "buyer_id", "buyers", back="AuthorizedBuyers"),
      ])
