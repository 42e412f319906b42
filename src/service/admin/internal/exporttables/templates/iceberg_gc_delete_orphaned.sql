DELETE FROM {{.ProcessedTable}} p
WHERE NOT EXISTS (
  SELECT 1
  FROM {{.WaitlistTable}} w
  WHERE w.batch_id = p.batch_id
)
