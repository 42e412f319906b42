# The direct sales agent: its settings and ad servers, the buyers' creatives
# (deleted softly) with their display-tag and image attributes, the links of
# creatives to ad-server creatives and to media-buy packages, and each
# creative's status on the node. Buyer, creative and package ids of the link
# tables are plain columns.

table("sales_agent_direct_settings",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("enabled", "bool", default=True),
          # NULL stands for an absent list; a new row starts with none.
          col("publisher_domains", "text[]", null=True, default="'{}'"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("buyer_audience_targeting_enabled", "bool", default=True),
      ],
      key=["id"])

table("sales_agent_direct_ad_servers",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("platform", "text"),
          col("enabled", "bool", default=True),
          col("destination_id", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("name", "text"),
          col("publisher_domains", "text[]", default=True),
          col("display_name", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="SalesAgentDirectAdServers"),
          to_many("AdServerAdProducts", "ad_products", "ad_server_id", back="AdServer"),
          to_many("AdServerMediaBuys", "media_buys", "ad_server_id", back="AdServer"),
          to_many("AdServerSalesAgentDirectCreativeGamCreatives", "sales_agent_direct_creative_gam_creatives",
                  "ad_server_id", back="AdServer"),
      ])

table("sales_agent_direct_creatives",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("buyer_id", "text"),
          col("display_name", "text"),
          col("format_kind", "text"),
          col("buyer_assigned_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("display_tag_attrs_id", "text", null=True),
          col("image_attrs_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Buyer", "buyer_id", "buyers", back="SalesAgentDirectCreatives"),
          to_one("DisplayTagAttr", "display_tag_attrs_id", "sales_agent_direct_creative_display_tag_attrs",
                 back="DisplayTagAttrSalesAgentDirectCreative"),
          to_one("ImageAttr", "image_attrs_id", "sales_agent_direct_creative_image_attrs",
                 back="ImageAttrSalesAgentDirectCreative"),
      ])

table("sales_agent_direct_creative_display_tag_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("snippet", "text"),
      ],
      key=["id"],
      relations=[
          one_to_one("DisplayTagAttrSalesAgentDirectCreative", "sales_agent_direct_creatives",
                     "display_tag_attrs_id", back="DisplayTagAttr"),
      ])

table("sales_agent_direct_creative_image_attrs",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("image_url", "text"),
          col("width", "int64"),
          col("height", "int64"),
          col("alt_text", "text", null=True),
          col("landing_page_url", "text", null=True),
      ],
      key=["id"],
      relations=[
          one_to_one("ImageAttrSalesAgentDirectCreative", "sales_agent_direct_creatives",
                     "image_attrs_id", back="ImageAttr"),
      ])

# A creative's counterpart on an ad server, per ad-server advertiser. The ad
# server is a key column: moving a link to another ad server re-keys the row.
table("sales_agent_direct_creative_gam_creatives",
      columns=[
          col("buyer_id", "text"),
          col("creative_id", "text"),
          col("ad_server_id", "text"),
          col("external_gam_advertiser_id", "int64"),
          col("external_gam_creative_id", "int64"),
          col("created_at", "timestamp", default=True),
      ],
      key=["buyer_id", "creative_id", "ad_server_id", "external_gam_advertiser_id"],
      relations=[
          to_one("AdServer", "ad_server_id", "sales_agent_direct_ad_servers",
                 back="AdServerSalesAgentDirectCreativeGamCreatives"),
      ])

# A creative assigned to a media-buy package. The key takes the package before
# the creative, unlike the columns.
table("sales_agent_direct_creative_packages",
      cross_node=True,
      columns=[
          node_id(),
          col("buyer_id", "text"),
          col("creative_id", "text"),
          col("media_buy_package_id", "text"),
          col("created_at", "timestamp", default=True),
      ],
      key=["node_id", "buyer_id", "media_buy_package_id", "creative_id"])

table("sales_agent_direct_node_creatives",
      cross_node=True,
      columns=[
          node_id(),
          col("buyer_id", "text"),
          col("creative_id", "text"),
          col("status", "text", default="'pending'"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("format_option_id", "text"),
          col("status_reason", "text", default=True),
      ],
      key=["node_id", "buyer_id", "creative_id"])
