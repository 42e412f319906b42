# Deals offered to buyers, the templates they are made from, the prices of
# audiences under a template, the buyers' discovery requests, the activations
# of deals on destinations and the deal agent's settings. All of them are
# deleted softly.

table("deals",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          node_id(),
          col("buyer_id", "text"),
          col("deal_template_id", "text"),
          col("audience_id", "text"),
          col("deal_discovery_request_id", "text", null=True),
          col("fee", "decimal"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("display_name", "text"),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="Deals"),
          to_one("Buyer", "buyer_id", "buyers", back="Deals"),
          to_one("DealDiscoveryRequest", "deal_discovery_request_id", "deal_discovery_requests",
                 back="Deals"),
          to_one("DealTemplate", "deal_template_id", "deal_templates", back="Deals"),
          to_many("DealActivations", "deal_activations", "deal_id", back="Deal"),
      ])

table("deal_templates",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          node_id(),
          col("display_name", "text"),
          col("ad_format", "text"),
          col("channel", "text"),
          col("fee", "decimal"),
          col("status", "text", default="'draft'"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          # NULL by default: a null list stays apart from the empty list.
          col("device_types", "text[]", null=True, default=True),
      ],
      key=["id"],
      relations=[
          to_many("DealAudiencePricings", "deal_audience_pricings", "deal_template_id",
                  back="DealTemplate"),
          to_many("Deals", "deals", "deal_template_id", back="DealTemplate"),
      ])

# The price of an audience under a template; a NULL fee_override keeps the
# template's fee.
table("deal_audience_pricings",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("audience_id", "text"),
          col("deal_template_id", "text"),
          col("fee_override", "decimal", null=True),
          col("discovery_enabled", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="DealAudiencePricings"),
          to_one("DealTemplate", "deal_template_id", "deal_templates",
                 back="DealAudiencePricings"),
      ])

table("deal_discovery_requests",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("buyer_id", "text"),
          col("name", "text"),
          col("external_id", "text"),
          col("temporal_workflow_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Buyer", "buyer_id", "buyers", back="DealDiscoveryRequests"),
          to_many("Deals", "deals", "deal_discovery_request_id", back="DealDiscoveryRequest"),
      ])

table("deal_activations",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          node_id(),
          col("deal_id", "text"),
          col("external_deal_id", "text"),
          col("destination_id", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("ssp_deal_id", "text", field="SSPDealID"),
          col("start_date", "timestamp"),
          col("end_date", "timestamp"),
      ],
      key=["id"],
      relations=[
          to_one("Deal", "deal_id", "deals", back="DealActivations"),
          to_one("Destination", "destination_id", "destinations", back="DealActivations"),
      ])

# Every column has a database default; the table has no relations here.
table("deal_agent_settings",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("enabled", "bool", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
          col("display_name", "text", default=True),
      ],
      key=["id"])
