# Billing plans and the reports submitted against them.

table("billings",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("pricing", "int64"),
          col("reporting_id", "text"),
          col("due_day", "int64"),
          col("effective_date", "timestamp"),
          col("is_active", "bool"),
      ],
      key=["id"],
      relations=[
          to_many("BillingReports", "billing_reports", "billing_id", back="Billing"),
      ])

# Stamped at creation only: the table has no updated_at.
table("billing_reports",
      columns=[
          col("id", "text", default=UUID),
          col("name", "text"),
          col("billing_id", "text"),
          col("submitted_pricing", "int64"),
          col("created_at", "timestamp", default=True),
          col("processed_at", "timestamp", null=True),
          col("status", "text", default=True),
          col("message", "text", null=True),
          col("period_start_at", "timestamp"),
          col("period_end_at", "timestamp"),
      ],
      key=["id"],
      relations=[
          to_one("Billing", "billing_id", "billings", back="BillingReports"),
      ])
