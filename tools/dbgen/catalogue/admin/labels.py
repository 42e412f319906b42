# Labels, and their attachments to audiences, event and trait schemas,
# partner settings and sources (one nullable column per kind of resource).

table("labels",
      cross_node=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("color", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("description", "text", default=True),
          col("display_name", "text"),
          node_id(),
          col("id", "text", default=UUID),
          col("name", "text"),
          # Stored like any other column: nothing here refuses a change for it.
          col("read_only", "bool", default=True),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "label_id", back="Label"),
      ])

table("labels_resources",
      columns=[
          col("id", "text", default=UUID),
          col("label_id", "text"),
          col("audience_id", "text", null=True),
          col("trait_schema_id", "text", null=True),
          col("source_id", "text", null=True),
          col("partner_setting_id", "text", null=True),
          col("event_schema_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_one("Audience", "audience_id", "audiences", back="LabelsResources"),
          to_one("EventSchema", "event_schema_id", "event_schemas", back="LabelsResources"),
          to_one("Label", "label_id", "labels", back="LabelsResources"),
          to_one("PartnerSetting", "partner_setting_id", "partner_settings",
                 back="LabelsResources"),
          to_one("Source", "source_id", "sources", back="LabelsResources"),
          to_one("TraitSchema", "trait_schema_id", "trait_schemas", back="LabelsResources"),
      ])
