CREATE TABLE IF NOT EXISTS `exports`.`waitlist_7` (
  identifier STRING,
  prefix STRING,
  audience INT,
  expires_at TIMESTAMP,
  batch_id BIGINT
)
USING iceberg
PARTITIONED BY (bucket(16, identifier))
TBLPROPERTIES (
  'write.merge.mode' = 'merge-on-read',
  'write.merge.isolation-level' = 'snapshot',
  'write.delete.mode' = 'merge-on-read',
  'write.delete.isolation-level' = 'snapshot',
  'write.metadata.delete-after-commit.enabled' = 'true',
  'write.metadata.previous-versions-max' = '25'
)
