# Where a source reads its data, one table per kind: object stores (Azure,
# GCS, S3), warehouses (BigQuery, Databricks) and Snowflake. A source points
# at its attribute row through the kind's nullable key on sources.

table("source_azure_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("AzureSourceSources", "sources", "azure_source_id", back="AzureSource"),
      ])

table("source_gcs_attrs",
      record="SourceGCSAttr",
      starter="SourceGCSAttrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("GCSSourceSources", "sources", "gcs_source_id", back="GCSSource"),
      ])

table("source_s3_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("region", "text"),
      ],
      key=["id"],
      relations=[
          to_many("S3SourceSources", "sources", "s3_source_id", back="S3Source"),
      ])

table("source_bigquery_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("project", "text"),
          col("dataset", "text"),
          col("table_or_view", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("BigquerySourceSources", "sources", "bigquery_source_id", back="BigquerySource"),
      ])

# No timestamps. The column "table" gives the field Table.
table("source_databricks_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("share", "text"),
          col("schema", "text"),
          col("table", "text"),
      ],
      key=["id"],
      relations=[
          to_many("DatabricksSourceSources", "sources", "databricks_source_id", back="DatabricksSource"),
      ])

# The data source name may carry a password: a secret column.
table("source_snowflake_attrs",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("dsn", "text", secret=True, field="DSN"),
          col("table_or_view", "text"),
          col("database", "text"),
          col("schema", "text"),
          col("snowflake_account_id", "text", null=True),
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("SnowflakeAccount", "snowflake_account_id", "connector_snowflake_attrs",
                 back="SnowflakeAccountSourceSnowflakeAttrs"),
          one_to_one("SnowflakeSourceSource", "sources", "snowflake_source_id", back="SnowflakeSource"),
      ])
