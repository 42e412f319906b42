# The attribute rows of the destination kinds that deliver to ad platforms and
# exchanges, one table per kind. A destination names its row through its own
# nullable reference column; the row holds nothing that points back. Several
# destinations may share a row, except for the Display & Video 360, TikTok
# and The Trade Desk kinds (one destination per row). Credentials (refresh
# tokens, the Trade Desk secrets) are stored as given and masked in the debug
# trace.


def _stamps():
    return [col("created_at", "timestamp", default=True),
            col("updated_at", "timestamp", default=True)]


def _destinations(name, column, back):
    return to_many(name, "destinations", column, back=back)


# Every column has a default: an inferred insert writes the fields that are set.
table("destination_amazon_dsp_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("refresh_token", "text", null=True, secret=True),
          col("advertiser_id", "text", null=True),
          col("advertiser_name", "text", null=True),
          col("region", "text", null=True),
          col("advertiser_options", "json", null=True),
          col("data_source_countries", "text[]", default=True),
          col("export_ttl_days", "integer", default=True),
      ],
      key=["id"],
      relations=[
          _destinations("AmazonDSPAttrDestinations", "amazon_dsp_attr_id", "AmazonDSPAttr"),
      ])

table("destination_cadent_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
      ] + _stamps(),
      key=["id"],
      relations=[
          _destinations("CadentAttrDestinations", "cadent_attr_id", "CadentAttr"),
      ])

table("destination_cm360_attrs",
      record="DestinationCM360Attr",
      starter="DestinationCM360Attrs",
      columns=[
          col("id", "text", default=UUID),
          col("advertiser_id", "int64", null=True),
          col("advertiser_options", "json", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("match_id", "text", null=True),
          col("enhanced_conversions", "bool", null=True),
          col("flood_light_activity_options", "json", default=True),
          col("flood_light_configuration_options", "json", default=True),
          col("hashed_email", "text", null=True),
          col("hashed_phone_number", "text", null=True),
      ],
      key=["id"],
      relations=[
          _destinations("CM360AttrDestinations", "cm360_attr_id", "CM360Attr"),
      ])

table("destination_freewheel_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("client_id", "int64"),
          col("export_ttl_days", "integer", default=True),
      ] + _stamps(),
      key=["id"],
      relations=[
          _destinations("FreewheelAttrDestinations", "freewheel_attr_id", "FreewheelAttr"),
      ])

table("destination_gam360_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("network_code", "text"),
          col("encrypted_identifiers_filter", "text[]", default=True),
      ] + _stamps() + [
          col("sync_activations", "bool", default=True),
          col("sync_audiences", "bool", default=True),
          col("corvane_key_id", "int64", null=True),
          col("line_item_types", "text[]", default=True),
          col("import_entities", "bool", default=True),
          col("network_time_zone", "text", null=True),
      ],
      key=["id"],
      relations=[
          _destinations("Gam360AttrDestinations", "gam360_attr_id", "Gam360Attr"),
      ])

table("destination_google_ads_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("customer_id", "text", default=True),
          col("customer_options", "json", default=True),
      ] + _stamps() + [
          col("app_id", "text", default=True),
          col("managers", "json", default="'[]'"),
          col("manager_id", "text", null=True),
          col("export_ttl_days", "integer", default=True),
      ],
      key=["id"],
      relations=[
          _destinations("GoogleAdsAttrDestinations", "google_ads_attr_id", "GoogleAdsAttr"),
      ])

table("destination_index_exchange_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("seat_id", "integer"),
          col("audience_scope", "text", default=True),
          col("publisher_id", "integer", null=True),
          col("advertiser_id", "text", default=True),
      ] + _stamps() + [
          col("path", "text", default=True),
      ],
      key=["id"],
      relations=[
          _destinations("IndexExchangeAttrDestinations", "index_exchange_attr_id", "IndexExchangeAttr"),
      ])

table("destination_magnite_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("account_id", "text"),
          col("customer_name", "text"),
          col("data_share_setting", "text", default=True),
          col("platform", "text", default=True),
          col("snowflake_account", "text", default=True),
          col("snowflake_region", "text", default=True),
          col("export_ttl_days", "integer", default=True),
      ] + _stamps(),
      key=["id"],
      relations=[
          _destinations("MagniteAttrDestinations", "magnite_attr_id", "MagniteAttr"),
      ])

table("destination_meta_ads_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("ad_account_id", "text", null=True),
          col("ad_account_options", "json", null=True),
          col("ad_account_name", "text", null=True),
          col("business_id", "text", null=True),
          col("business_name", "text", null=True),
          col("custom_audience_tos_accepted", "bool", null=True),
          col("export_ttl_days", "integer", default=True),
          col("dataset_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          _destinations("MetaAdsAttrDestinations", "meta_ads_attr_id", "MetaAdsAttr"),
      ])

# The row names the AWS connector it delivers through; that link is never null.
table("destination_microsoft_curate_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("aws_connector_id", "text"),
          col("aws_s3_region", "text"),
          col("custom_identifier", "text", null=True),
          col("export_ttl_days", "integer", default=True),
      ] + _stamps(),
      key=["id"],
      relations=[
          to_one("AwsConnector", "aws_connector_id", "connectors",
                 back="AwsConnectorDestinationMicrosoftCurateAttrs"),
          _destinations("MicrosoftCurateAttrDestinations", "microsoft_curate_attr_id", "MicrosoftCurateAttr"),
      ])

table("destination_openx_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("bucket", "text"),
          col("export_ttl_days", "integer", default=True),
      ] + _stamps(),
      key=["id"],
      relations=[
          _destinations("OpenxAttrDestinations", "openx_attr_id", "OpenxAttr"),
      ])

table("destination_pubmatic_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("data_provider_id", "text"),
          col("country", "text"),
          col("cookie_identifiers_filter", "text[]"),
          col("export_ttl_days", "int64", default=True),
      ] + _stamps() + [
          col("taxonomy_path", "text", default=True),
          col("audience_data_path", "text", default=True),
          col("account_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          _destinations("PubmaticAttrDestinations", "pubmatic_attr_id", "PubmaticAttr"),
      ])

table("destination_stackadapt_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("region", "text"),
      ] + _stamps() + [
          col("cross_device_targeting", "bool", default=True),
          col("restricted_advertiser_ids", "text[]", default=True),
      ],
      key=["id"],
      relations=[
          _destinations("StackadaptAttrDestinations", "stackadapt_attr_id", "StackadaptAttr"),
      ])

table("destination_yieldmo_attrs",
      columns=[
          col("id", "text", default=UUID),
          col("seat_id", "text"),
      ] + _stamps() + [
          col("client_identifier", "text"),
      ],
      key=["id"],
      relations=[
          _destinations("YieldmoAttrDestinations", "yieldmo_attr_id", "YieldmoAttr"),
      ])

# The three kinds below serve one destination per row; each has its number
# first and its key later, and every column has a default.
table("dv360_destination_attrs",
      record="DV360DestinationAttr",
      starter="DV360DestinationAttrs",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("advertiser_id", "int64", null=True),
          col("advertiser_options", "json", null=True),
          col("refresh_token", "text", null=True, secret=True),
          col("id", "text", default=UUID),
          col("app_id", "text", default=True),
          col("export_ttl_days", "int64", default=True),
      ],
      key=["id"],
      relations=[
          one_to_one("DV360AttrDestination", "destinations", "dv360_attr_id", back="DV360Attr"),
      ])

table("tiktok_destination_attrs",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("advertiser_id", "text", null=True),
          col("id", "text", default=UUID),
      ],
      key=["id"],
      relations=[
          one_to_one("TiktokAttrDestination", "destinations", "tiktok_attr_id", back="TiktokAttr"),
      ])

table("ttd_destination_attrs",
      record="TTDDestinationAttr",
      starter="TTDDestinationAttrs",
      columns=[
          col("number", "int64", default=IDENTITY),
          col("advertiser_id", "text"),
          col("advertiser_secret_key", "text", secret=True),
          col("id", "text", default=UUID),
          col("td_id", "text", null=True, field="TDID"),
          col("ramp_id", "text", null=True),
          col("export_ttl_days", "int64", default=True),
          col("data_provider_id", "text", default=True),
          col("data_provider_secret", "text", default=True, secret=True),
          col("integration", "text", default=True),
      ],
      key=["id"],
      relations=[
          one_to_one("TTDAttrDestination", "destinations", "ttd_attr_id", back="TTDAttr"),
      ])
