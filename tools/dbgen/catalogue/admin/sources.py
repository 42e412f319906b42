# Sources. Only the columns that the label attachments' relation uses so far;
# the source tables complete it.

table("sources",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "source_id", back="Source"),
      ])
