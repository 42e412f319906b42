# Event and trait schemas. Only the columns that the label attachments'
# relations use so far; the schema tables complete them.

table("event_schemas",
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "event_schema_id", back="EventSchema"),
      ])

# Made at create_time (an ordinary column here); updated_at is nullable.
table("trait_schemas",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("create_time", "timestamp", default=True),
          col("updated_at", "timestamp", null=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "trait_schema_id", back="TraitSchema"),
      ])
