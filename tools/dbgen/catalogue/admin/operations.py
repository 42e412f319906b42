# Long-running operations and their runs, keyed by name, and named cron
# schedules.

table("operations",
      columns=[
          col("name", "text"),
          col("metadata", "json", default=True),
          col("response", "json", null=True),
          col("error_code", "int64", null=True),
          col("error_msg", "text", null=True, field="ErrorMSG"),
          col("create_time", "timestamp"),
          col("finish_time", "timestamp", null=True),
          col("dedup_key", "text", null=True),
          col("execution_handle", "text", null=True),
      ],
      key=["name"],
      relations=[
          to_many("OperationNameOperationRuns", "operation_runs", "operation_name", local="name",
                  back="OperationNameOperation"),
      ])

table("operation_runs",
      columns=[
          col("name", "text"),
          col("operation_name", "text", null=True),
          col("create_time", "timestamp"),
          col("finish_time", "timestamp"),
          col("error_code", "int64", null=True),
          col("error_msg", "text", null=True, field="ErrorMSG"),
      ],
      key=["name"],
      relations=[
          to_one("OperationNameOperation", "operation_name", "operations", foreign="name",
                 back="OperationNameOperationRuns"),
      ])

table("operation_schedules",
      record_only=True,
      columns=[
          col("name", "text"),
          col("cron", "text"),
          col("metadata", "json"),
      ],
      key=["name"])
