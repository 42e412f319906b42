# The attribute rows of the destination kinds that write files into cloud
# storage (Azure Blob Storage, GCS, S3, Magnite S3). A destination names its
# row through its own nullable reference column; the Azure, GCS and S3 rows
# serve one destination each and name the file settings of their exports.
# Credentials (the GCS credentials blob, the S3 access id and secret key) are
# stored as given and masked in the debug trace.


def _stamps():
    return [col("created_at", "timestamp", default=True),
            col("updated_at", "timestamp", default=True)]


table("destination_azure_blob_storage_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
      ] + _stamps() + [
          col("file_attr_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("FileAttr", "file_attr_id", "file_export_attrs",
                 back="FileAttrDestinationAzureBlobStorageAttrs"),
          one_to_one("AzureAttrDestination", "destinations", "azure_attr_id", back="AzureAttr"),
      ])

# The key is the fourth column: the number leads.
table("destination_gcs_attrs",
      record="DestinationGCSAttr",
      starter="DestinationGCSAttrs",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("credentials_blob", "text", secret=True),
          col("bucket", "text"),
          col("id", "text", default=UUID),
          col("file_attr_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("FileAttr", "file_attr_id", "file_export_attrs", back="FileAttrDestinationGCSAttrs"),
          one_to_one("GCSAttrDestination", "destinations", "gcs_attr_id", back="GCSAttr"),
      ])

# Several destinations may share one row.
table("destination_magnite_s3_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("partner_identifier", "text"),
          col("owner", "text"),
      ] + _stamps(),
      key=["id"],
      relations=[
          to_many("MagniteS3AttrDestinations", "destinations", "magnite_s3_attr_id",
                  back="MagniteS3Attr"),
      ])

# The key is the eighth column; the number leads and is not part of it.
table("destination_s3_attrs",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("region", "text"),
          col("endpoint", "text", null=True),
          col("bucket", "text"),
          col("access_id", "text", secret=True),
          col("secret_key", "text", secret=True),
          col("force_path_style", "bool", default=True),
          col("id", "text", default=UUID),
          col("file_attr_id", "text", null=True),
          col("use_aws_role", "bool", default=True),
          col("metadata_fields", "json", default=True),
      ],
      key=["id"],
      relations=[
          to_one("FileAttr", "file_attr_id", "file_export_attrs", back="FileAttrDestinationS3Attrs"),
          one_to_one("S3AttrDestination", "destinations", "s3_attr_id", back="S3Attr"),
      ])
