# The attribute catalogue: bundles, data sources, columns with their values,
# and the bundles the node holds (made at created_at; no update time).

table("corvane_attributes_bundles",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("label", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("BundleCorvaneAttributesColumns", "corvane_attributes_columns", "bundle",
                  back="BundleCorvaneAttributesBundle"),
          to_many("BundleCorvaneAttributesNodeBundles", "corvane_attributes_node_bundles", "bundle",
                  back="BundleCorvaneAttributesBundle"),
      ])

table("corvane_attributes_datasources",
      columns=[
          col("id", "text", default=UUID),
          col("label", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("DatasourceCorvaneAttributesColumns", "corvane_attributes_columns", "datasource",
                  back="DatasourceCorvaneAttributesDatasource"),
      ])

table("corvane_attributes_columns",
      columns=[
          col("id", "text", default=UUID),
          col("datasource", "text"),
          col("bundle", "text"),
          col("field_name", "text"),
          col("field_type", "text", default="'string'"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("is_list", "bool", default=True),
          col("display_name", "text", null=True),
          col("description", "text", null=True),
          col("deprecated", "bool", default=True),
          col("shard", "int64"),
      ],
      key=["id"],
      relations=[
          to_one("BundleCorvaneAttributesBundle", "bundle", "corvane_attributes_bundles",
                 back="BundleCorvaneAttributesColumns"),
          to_one("DatasourceCorvaneAttributesDatasource", "datasource",
                 "corvane_attributes_datasources", back="DatasourceCorvaneAttributesColumns"),
          to_many("ColumnCorvaneAttributesColumnValues", "corvane_attributes_column_values",
                  "column_id", back="Column"),
      ])

table("corvane_attributes_column_values",
      columns=[
          col("id", "text", default=UUID),
          col("column_id", "text"),
          col("value", "text"),
          col("display_name", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Column", "column_id", "corvane_attributes_columns",
                 back="ColumnCorvaneAttributesColumnValues"),
      ])

table("corvane_attributes_node_bundles",
      columns=[
          col("id", "text", default=UUID),
          col("bundle", "text"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("BundleCorvaneAttributesBundle", "bundle", "corvane_attributes_bundles",
                 back="BundleCorvaneAttributesNodeBundles"),
      ])
