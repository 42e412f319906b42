# Run schedules, referred to by a match, export configurations and sources.

table("schedules",
      cross_node=True,
      columns=[
          col("id", "text", default=UUID),
          col("start_time", "timestamp"),
          col("end_time", "timestamp", null=True),
          col("next_run_time", "timestamp", null=True),
          col("period", "text", null=True),
          col("paused", "bool", default=True),
          node_id(),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"],
      relations=[
          one_to_one("Match", "matches", "schedule_id", back="Schedule"),
          to_many("ExportScheduleExportConfigurations", "export_configurations",
                  "export_schedule_id", back="ExportSchedule"),
          to_many("Sources", "sources", "schedule_id", back="Schedule"),
      ])
