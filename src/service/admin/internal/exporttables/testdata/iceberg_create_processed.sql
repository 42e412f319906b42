CREATE TABLE IF NOT EXISTS `exports`.`processed_7` (
  batch_id BIGINT,
  finished_at TIMESTAMP,
  error_message STRING,
  retry_count BIGINT
)
USING iceberg
TBLPROPERTIES (
  'write.merge.mode' = 'merge-on-read',
  'write.merge.isolation-level' = 'snapshot',
  'write.delete.mode' = 'merge-on-read',
  'write.delete.isolation-level' = 'snapshot',
  'write.metadata.delete-after-commit.enabled' = 'true',
  'write.metadata.previous-versions-max' = '25'
)
