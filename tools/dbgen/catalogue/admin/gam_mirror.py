# The node's copy of the ad server behind a GAM360 destination: advertisers,
# orders, line items, creatives, ad units, placements, custom targeting keys
# and values, the import attempts that fill them, and the results of
# identifier exports with their rejection lines. Mirror rows name each other
# only by the ad server's numeric ids, in plain columns.

table("gam_export_results",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("id_type", "text"),
          col("result_state", "text"),
          col("total_ids", "int64"),
          col("rejected_ids", "int64"),
          col("error_type", "text", null=True),
          col("gam_processed_at", "timestamp"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamExportResults"),
          to_many("GamExportRejectionLines", "gam_export_rejection_lines", "gam_export_result_id",
                  back="GamExportResult"),
      ])

table("gam_export_rejection_lines",
      columns=[
          col("id", "text", default=UUID),
          col("gam_export_result_id", "text"),
          col("segment_id", "int64"),
          col("id_type", "text"),
          col("error_type", "text"),
          col("rejected_count", "int64"),
          col("created_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("GamExportResult", "gam_export_result_id", "gam_export_results",
                 back="GamExportRejectionLines"),
      ])

table("gam_orders",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_order_id", "int64"),
          col("external_gam_advertiser_id", "int64"),
          col("display_name", "text", default=True),
          col("status", "text", default=True),
          col("is_archived", "bool", default=True),
          col("start_at", "timestamp", null=True),
          col("end_at", "timestamp", null=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamOrders"),
      ])

table("gam_line_items",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_line_item_id", "int64"),
          col("external_gam_order_id", "int64"),
          col("display_name", "text", default=True),
          col("status", "text", default=True),
          col("line_item_type", "text", default=True),
          col("start_at", "timestamp", null=True),
          col("end_at", "timestamp", null=True),
          col("targeting_json", "json", default=True),
          col("is_corvane_targeted", "bool", default=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("goal_type", "text", default=True),
          col("goal_unit_type", "text", default=True),
          col("goal_units", "int64", default=True),
          col("cost_type", "text", default=True),
          col("delivery_rate_type", "text", default=True),
          col("cost_per_unit_micros", "int64", default=True),
          col("cost_per_unit_currency", "text", default=True),
          col("unlimited_end_at", "bool", default=True),
          col("priority", "integer", default=True),
          col("is_archived", "bool", default=True),
          col("expected_delivery_percentage", "float64", default=True),
          col("actual_delivery_percentage", "float64", default=True),
          col("targeted_audience_ids", "text[]", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamLineItems"),
      ])

table("gam_advertisers",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_advertiser_id", "int64"),
          col("display_name", "text", default=True),
          col("type", "text", default=True),
          col("external_id", "text", default=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamAdvertisers"),
      ])

table("gam_creatives",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_creative_id", "int64"),
          col("external_gam_advertiser_id", "int64"),
          col("display_name", "text", default=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamCreatives"),
      ])

# The array columns admit NULL (an absent list) beside the empty array; a new
# row starts with the empty one.
table("gam_ad_units",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_ad_unit_id", "int64"),
          col("external_gam_parent_id", "int64", null=True),
          col("name", "text", default=True),
          col("description", "text", default=True),
          col("ad_unit_code", "text", default=True),
          col("status", "text", default=True),
          col("target_window", "text", default=True),
          col("ad_unit_sizes", "json", default="'[]'"),
          col("explicitly_targeted", "bool", default=True),
          col("has_children", "bool", default=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("is_native", "bool", default=True),
          col("is_fluid", "bool", default=True),
          col("smart_size_mode", "text", default=True),
          col("parent_path", "int64[]", null=True, default="'{}'"),
          col("is_interstitial", "bool", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamAdUnits"),
      ])

table("gam_placements",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("external_gam_placement_id", "int64"),
          col("name", "text", default=True),
          col("description", "text", default=True),
          col("status", "text", default=True),
          col("last_modified_at", "timestamp", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("targeted_ad_unit_ids", "int64[]", null=True, default="'{}'"),
          col("placement_code", "text", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamPlacements"),
      ])

table("gam_custom_targeting_keys",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("name", "text"),
          col("display_name", "text"),
          col("type", "text"),
          col("status", "text", default=True),
          col("reportable_type", "text"),
          col("external_id", "int64"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamCustomTargetingKeys"),
      ])

table("gam_custom_targeting_values",
      columns=[
          col("id", "text", default=UUID),
          col("destination_id", "text"),
          col("key_id", "text"),
          col("name", "text"),
          col("display_name", "text"),
          col("match_type", "text", default=True),
          col("status", "text", default=True),
          col("external_id", "int64"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamCustomTargetingValues"),
      ])

# The key is chosen by the writer: it has no database default.
table("gam_import_attempts",
      columns=[
          col("id", "text"),
          col("destination_id", "text"),
          col("state", "text", default=True),
          col("start_time", "timestamp"),
          col("end_time", "timestamp", null=True),
          col("error_message", "text", default=True),
          col("advertisers_count", "integer", default=True),
          col("orders_count", "integer", default=True),
          col("orders_refreshed_count", "integer", default=True),
          col("line_items_count", "integer", default=True),
          col("line_items_refreshed_count", "integer", default=True),
          col("creatives_count", "integer", default=True),
          col("ad_units_count", "integer", default=True),
          col("placements_count", "integer", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("custom_targeting_keys_count", "integer", default=True),
          col("custom_targeting_values_count", "integer", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Destination", "destination_id", "destinations", back="GamImportAttempts"),
      ])
