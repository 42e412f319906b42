MERGE INTO `exports`.`processed_7` t
USING (
  SELECT batch_id, finished_at, error_message
  FROM VALUES (1, TIMESTAMP '2026-01-02 03:04:05', ''), (2, TIMESTAMP '2026-01-02 03:05:00', 'quota exceeded') AS v(batch_id, finished_at, error_message)
) s
ON t.batch_id = s.batch_id
WHEN MATCHED THEN
  UPDATE SET
    t.finished_at = current_timestamp(),
    t.error_message = s.error_message,
    t.retry_count = COALESCE(t.retry_count, 0) + 1
WHEN NOT MATCHED THEN
  INSERT (batch_id, finished_at, error_message, retry_count)
  VALUES (s.batch_id, s.finished_at, s.error_message, 0)
