# Reference data: geographic locations by geoname id and locale.

table("geo_locations",
      columns=[
          col("geoname_id", "integer"),
          col("locale_code", "text"),
          col("continent_code", "text", null=True),
          col("continent_name", "text", null=True),
          col("country_iso_code", "text", null=True),
          col("country_name", "text", null=True),
          col("subdivision_1_iso_code", "text", null=True),
          col("subdivision_1_name", "text", null=True),
          col("subdivision_2_iso_code", "text", null=True),
          col("subdivision_2_name", "text", null=True),
          col("city_name", "text", null=True),
          col("metro_code", "integer", null=True),
          col("time_zone", "text", null=True),
          col("is_in_european_union", "bool"),
          # Computed by the database for searching.
          col("search_md", "text", null=True, field="SearchMD",
              generated="lower(coalesce(\"city_name\", '') || ' ' || coalesce(\"country_name\", ''))"),
          # A plain flag, not a soft-delete marker.
          col("deleted", "bool", default=True),
      ],
      key=["geoname_id"])
