# The node's sales-agent integrations with outside platforms, and the
# audiences offered through them (one row per audience and platform).

table("sales_agent_integrations",
      columns=[
          col("id", "text", default=UUID),
          col("platform", "text"),
          col("enabled", "bool", default=True),
          col("destination_id", "text", null=True),
          col("destination_locked_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("target_external_buyer_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="SalesAgentIntegrations"),
      ])

table("sales_agent_integration_audiences",
      columns=[
          col("id", "text", default=UUID),
          col("audience_id", "text"),
          col("platform", "text"),
          col("enabled", "bool", default=True),
          col("cpm_price", "decimal", default=True, field="CPMPrice"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="SalesAgentIntegrationAudiences"),
      ])
