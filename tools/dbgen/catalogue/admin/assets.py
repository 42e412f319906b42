# Uploaded files (icons among them) and the dimension tables loaded from them.

table("assets",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("file_name", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          node_id(),
          col("blob_key", "text"),
          col("public_uri", "text", null=True),
          col("asset_visibility", "text"),
      ],
      key=["id"],
      relations=[
          to_many("DimensionTables", "dimension_tables", "asset_id", back="Asset"),
          to_many("IconAssetTenantSettings", "tenant_settings", "icon_asset_id",
                  back="IconAsset"),
      ])

# Rows are deleted softly.
table("dimension_tables",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("latest_version", "int64", null=True),
          col("latest_load_time", "timestamp", null=True),
          col("asset_id", "text", null=True),
          col("schema", "json", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Asset", "asset_id", "assets", back="DimensionTables"),
      ])
