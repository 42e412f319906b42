# Sources. Only the columns that the relations of label attachments and
# schedules use so far; the source tables complete it.

table("sources",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
          col("deleted_at", "timestamp", null=True),
          node_id(),
          col("schedule_id", "text", null=True),
      ],
      key=["id"],
      relations=[
          to_many("LabelsResources", "labels_resources", "source_id", back="Source"),
          to_one("Schedule", "schedule_id", "schedules", back="Sources"),
      ])
