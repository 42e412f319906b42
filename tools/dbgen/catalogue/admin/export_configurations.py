# Export configurations: which audience an export takes, to which
# destination, on which schedule, and the per-platform or file settings that
# the export writes with, each kind in a table of its own.

table("export_configurations",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("identifiers_filter", "text[]", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          col("cleanroom_schema_id", "int64", null=True),
          col("cleanroom_member_name", "text", null=True),
          col("trigger_on_match_success", "bool", default=True),
          col("audience_id", "text"),
          col("destination_id", "text", null=True),
          col("dv360_attr_id", "text", null=True, field="DV360AttrID"),
          col("id", "text", default=UUID),
          col("file_attr_id", "text", null=True),
          col("tiktok_attr_id", "text", null=True),
          col("ttd_attr_id", "text", null=True, field="TTDAttrID"),
          col("export_schedule_id", "text", null=True),
          col("amazon_dsp_attr_id", "text", null=True),
          col("meta_ads_attr_id", "text", null=True),
          col("google_ads_attr_id", "text", null=True),
          col("display_name", "text", default=True),
          col("description", "text", default=True),
          col("cm360_attr_id", "text", null=True, field="CM360AttrID"),
      ],
      key=["id"],
      relations=[
          to_one("AmazonDSPAttr", "amazon_dsp_attr_id", "export_configuration_amazon_dsp_attrs",
                 back="AmazonDSPAttrExportConfigurations"),
          to_one("Audience", "audience_id", "audiences", back="ExportConfigurations"),
          to_one("CM360Attr", "cm360_attr_id", "export_configuration_cm360_attrs",
                 back="CM360AttrExportConfigurations"),
          to_one("Destination", "destination_id", "destinations", back="ExportConfigurations"),
          to_one("DV360Attr", "dv360_attr_id", "dv360_export_attrs",
                 back="DV360AttrExportConfiguration"),
          to_one("FileAttr", "file_attr_id", "file_export_attrs", back="FileAttrExportConfiguration"),
          to_one("GoogleAdsAttr", "google_ads_attr_id", "export_configuration_google_ads_attrs",
                 back="GoogleAdsAttrExportConfigurations"),
          to_one("MetaAdsAttr", "meta_ads_attr_id", "export_configuration_meta_ads_attrs",
                 back="MetaAdsAttrExportConfigurations"),
          to_one("TiktokAttr", "tiktok_attr_id", "tiktok_export_attrs",
                 back="TiktokAttrExportConfiguration"),
          to_one("TTDAttr", "ttd_attr_id", "ttd_export_attrs", back="TTDAttrExportConfiguration"),
          to_one("ExportSchedule", "export_schedule_id", "schedules",
                 back="ExportScheduleExportConfigurations"),
          to_many("Exports", "exports", "export_configuration_id", back="ExportConfiguration"),
      ])

# One configuration at most per row (the configuration's key is unique).
table("dv360_export_attrs",
      record="DV360ExportAttr",
      starter="DV360ExportAttrs",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("customer_match_audience_id", "text"),
          col("ttl_days", "int64"),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          one_to_one("DV360AttrExportConfiguration", "export_configurations", "dv360_attr_id",
                     back="DV360Attr"),
      ])

table("tiktok_export_attrs",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("custom_audience_id", "text"),
          col("export_action", "text", default=True),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          one_to_one("TiktokAttrExportConfiguration", "export_configurations", "tiktok_attr_id",
                     back="TiktokAttr"),
      ])

table("ttd_export_attrs",
      record="TTDExportAttr",
      starter="TTDExportAttrs",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("segment", "text"),
          col("ttl_days", "integer"),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          one_to_one("TTDAttrExportConfiguration", "export_configurations", "ttd_attr_id",
                     back="TTDAttr"),
      ])

# The attribute tables below may serve several configurations.
table("export_configuration_amazon_dsp_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("audience_metadata_id", "text"),
          col("region", "text"),
      ],
      key=["id"],
      relations=[
          to_many("AmazonDSPAttrExportConfigurations", "export_configurations",
                  "amazon_dsp_attr_id", back="AmazonDSPAttr"),
      ])

table("export_configuration_cm360_attrs",
      record="ExportConfigurationCM360Attr",
      starter="ExportConfigurationCM360Attrs",
      columns=[
          col("ttl_days", "int64"),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          to_many("CM360AttrExportConfigurations", "export_configurations", "cm360_attr_id",
                  back="CM360Attr"),
      ])

# Every column has a default: an inferred insert writes the fields that are set.
table("export_configuration_google_ads_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("customer_match_audience_id", "text", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("ttl_days", "int64", default=True),
      ],
      key=["id"],
      relations=[
          to_many("GoogleAdsAttrExportConfigurations", "export_configurations",
                  "google_ads_attr_id", back="GoogleAdsAttr"),
      ])

table("export_configuration_meta_ads_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("custom_audience_id", "text", null=True),
          col("ad_account_id", "text"),
      ],
      key=["id"],
      relations=[
          to_many("MetaAdsAttrExportConfigurations", "export_configurations", "meta_ads_attr_id",
                  back="MetaAdsAttr"),
      ])

# File settings of an export into cloud storage, shared with the storage
# destinations' attributes.
table("file_export_attrs",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("file_name", "text"),
          col("format", "text"),
          col("id_format_kind", "text", default=True),
          col("id_format_type_prefix", "bool", default=True),
          col("id_format_type_column", "bool", default=True),
          col("id_format_include_header", "bool", default=True),
          col("cluster_format_include_traits", "bool", default=True),
          col("cluster_format_include_sources", "bool", default=True),
          col("override_existing", "bool", default=True),
          col("export_metadata", "bool", default=True),
          col("id", "text", default=UUID),
          col("cluster_format_kind", "text", default=True),
          col("cluster_format_include_typed_traits", "bool", default=True),
          col("segment_aggregation", "bool", default=True),
          col("use_gzip_compression", "bool", default=True),
          col("id_format_include_audiences", "bool", default=True),
          col("partition_by_date", "bool", default=True),
          col("partition_by_audience_key_value", "bool", default=True),
          col("partition_by_external_id", "bool", default=True),
      ],
      key=["id"],
      relations=[
          one_to_one("FileAttrExportConfiguration", "export_configurations", "file_attr_id",
                     back="FileAttr"),
          to_many("FileAttrDestinationAzureBlobStorageAttrs", "destination_azure_blob_storage_attrs",
                  "file_attr_id", back="FileAttr"),
          to_many("FileAttrDestinationGCSAttrs", "destination_gcs_attrs", "file_attr_id",
                  back="FileAttr"),
          to_many("FileAttrDestinationS3Attrs", "destination_s3_attrs", "file_attr_id",
                  back="FileAttr"),
      ])
