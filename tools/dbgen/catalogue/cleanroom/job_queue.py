# The job queue and the operation schedules: reached by key only. The job
# number is the key; the database counts it up when an insert leaves it out.
# created_at and updated_at are stamped by the writes, never by the database.

table("gue_jobs",
      record_only=True,
      columns=[
          col("job_id", "int64", default=IDENTITY),
          col("priority", "int16"),
          col("run_at", "timestamp"),
          col("job_type", "text"),
          col("args", "json"),
          col("error_count", "integer", default=True),
          col("last_error", "text", null=True),
          col("queue", "text"),
          col("created_at", "timestamp"),
          col("updated_at", "timestamp"),
      ],
      key=["job_id"])

table("operation_schedules",
      record_only=True,
      columns=[
          col("name", "text"),
          col("cron", "text"),
          col("metadata", "json"),
      ],
      key=["name"])
