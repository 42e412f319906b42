# Data hub providers. Only the columns that the node's relation uses so far;
# the enrichment tables complete it.

table("datahub_providers",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("provider_node_id", "text"),
      ],
      key=["id"],
      relations=[
          to_one("ProviderNode", "provider_node_id", "tenants",
                 back="ProviderNodeDatahubProviders"),
      ])
