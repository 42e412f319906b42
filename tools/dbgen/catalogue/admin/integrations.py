# Integrations of the edge into publishers' sites: their SDK builds and VAST
# configurations, and the split tests that send traffic to their variants.

table("integrations",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("display_name", "text"),
          col("slug", "text"),
          col("disabled_resolvers", "text[]", default=True),
          col("region_timeouts", "json", default=True),
          col("split_test_id", "text", null=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("kind", "text", null=True),
          col("default_origin_header", "text", null=True),
          col("rate_limit_requests_per_second", "float64", default=True),
      ],
      key=["id"],
      relations=[
          to_one("SplitTest", "split_test_id", "edge_split_tests", back="SplitTestIntegrations"),
          one_to_one("IntegrationVastConfig", "integration_vast_configs", "integration_id",
                     back="Integration"),
          to_many("IntegrationSDKBuilds", "integration_sdk_builds", "integration_id", back="Integration"),
          to_many("Origins", "origins", "integration_id", back="Integration"),
          to_many("SplitTestVariants", "split_test_variants", "integration_id", back="Integration"),
      ])

table("integration_sdk_builds",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("host", "text", default=True),
          col("timeout", "text", default=True),
          col("prebid_global", "text", default=True),
          col("enable_secure_signals", "bool", default=True),
          col("enable_bot_detection", "bool", default=True),
          col("enable_analytics", "bool", default=True),
          col("is_primary", "bool", default=True),
          col("geo_routing", "text", default=True),
          col("pub_bundle_version", "text", default=True),
          col("version", "text", default=True),
          col("versioned_url", "text", default=True),
          col("primary_url", "text", default=True),
          col("authored_by_account_id", "text", null=True),
          col("status", "text", default=True),
          col("error_message", "text", default=True),
          col("updated_at", "timestamp", default=True),
          col("created_at", "timestamp", default=True),
          col("integration_id", "text"),
          col("eid_delivery", "text", default=True),
          col("prebid_analytics_sample", "float64"),
          col("analytics_sample", "float64"),
          col("enable_source_check", "bool", default=True),
          col("enable_contextual", "bool", default=True),
          col("enable_split_test", "bool", default=True),
          col("enable_gam_reporting", "bool", default=True),
      ],
      key=["id"],
      relations=[
          to_one("AuthoredByAccount", "authored_by_account_id", "accounts",
                 back="AuthoredByAccountIntegrationSDKBuilds"),
          to_one("Integration", "integration_id", "integrations", back="IntegrationSDKBuilds"),
      ])

table("integration_vast_configs",
      columns=[
          col("id", "text", default=UUID),
          col("integration_id", "text"),
          col("ad_tag_url", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_one("Integration", "integration_id", "integrations", back="IntegrationVastConfig"),
      ])

table("split_tests",
      columns=[
          col("id", "text", default=UUID),
          col("slug", "text"),
          col("display_name", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          to_many("SplitTestVariants", "split_test_variants", "split_test_id", back="SplitTest"),
      ])

table("split_test_variants",
      columns=[
          col("id", "text", default=UUID),
          col("split_test_id", "text"),
          col("integration_id", "text"),
          col("weight", "float64"),
          col("label", "text"),
      ],
      key=["id"],
      relations=[
          to_one("Integration", "integration_id", "integrations", back="SplitTestVariants"),
          to_one("SplitTest", "split_test_id", "split_tests", back="SplitTestVariants"),
      ])

# The split of edge traffic between a variant and the rest; integrations and
# origins take part in one.
table("edge_split_tests",
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("split", "float64"),
          col("variant", "text"),
      ],
      key=["id"],
      relations=[
          to_many("SplitTestIntegrations", "integrations", "split_test_id", back="SplitTest"),
          to_many("SplitTestOrigins", "origins", "split_test_id", back="SplitTest"),
      ])
