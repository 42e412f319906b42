# Origins: the identity cookie and header, allowed HTTP origins, expiry and
# per-region timeouts of a site; linked to an integration and an edge split
# test, and pointed at by a source.

table("origins",
      columns=[
          col("number", "integer", default=IDENTITY),
          col("slug", "text"),
          col("identity_cookie_name", "text", default=True),
          col("allowed_http_origins", "text[]", null=True),
          col("identity_header_name", "text", default=True),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("identity_expiry", "int64", default=True),
          col("id", "text", default=UUID),
          col("skip_mutation_log", "bool", null=True),
          col("disabled_resolvers", "text[]", default=True),
          col("metadata", "json", default=True),
          col("region_endpoint_timeouts", "json", default=True),
          col("region_resolver_timeouts", "json", default=True),
          col("split_test_id", "text", null=True),
          col("integration_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Integration", "integration_id", "integrations", back="Origins"),
          to_one("SplitTest", "split_test_id", "edge_split_tests", back="SplitTestOrigins"),
          one_to_one("Source", "sources", "origin_id", back="Origin"),
      ])
