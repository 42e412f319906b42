# Data-subject requests, privacy data-subject requests, and the audit log of
# the data brokers' list drops.

table("dsr_requests",
      record="DSRRequest",
      record_only=True,
      columns=[
          col("id", "text", default=UUID),
          col("regulation", "text"),
          col("subject_request_id", "text"),
          col("subject_request_type", "text"),
          col("submitted_time", "timestamp"),
          col("received_time", "timestamp"),
          col("expected_completion_time", "timestamp"),
          col("received_cancellation_time", "timestamp", null=True),
          col("status", "text", default=True),
          col("results_url", "text", null=True),
          col("results_count", "int64", default=True),
          col("controller_id", "text"),
          col("subject_identities", "json"),
          col("extensions", "json"),
          col("encoded_request", "text"),
          col("created_at", "timestamp", default=True),
          col("updated_at", "timestamp", default=True),
      ],
      key=["id"])

# The key holds the download time: a time taken from the clock keeps its
# microseconds, so the row is found again by it.
table("drop_audit_log",
      record_only=True,
      columns=[
          col("data_broker_id", "text"),
          col("list_type", "text"),
          col("drop_id", "text"),
          col("downloaded_at", "timestamp"),
          col("hash", "text"),
          col("downloaded_filename", "text"),
          col("download_workflow_id", "text"),
          col("status_reported", "text", null=True),
          col("status_reported_at", "timestamp", null=True),
          col("response_filename", "text", null=True),
          col("upload_workflow_id", "text", null=True),
          col("matched_provider_node_ids", "json", null=True),
          col("is_exempt", "bool", null=True),
          col("created_at", "timestamp", default=True),
      ],
      key=["data_broker_id", "list_type", "drop_id", "downloaded_at"])

table("privacy_data_subject_request",
      record_only=True,
      columns=[
          col("number", "int64", default=IDENTITY),
          col("kind", "text"),
          col("created_at", "timestamp", default=True),
          col("operator", "text"),
          col("profile_id", "text"),
          col("id", "text", default=UUID),
      ],
      key=["id"])
