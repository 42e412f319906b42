CREATE TABLE IF NOT EXISTS {{.WaitlistTable}} (
  identifier STRING,
  prefix STRING,
  audience INT,
  expires_at TIMESTAMP,
  batch_id BIGINT
)
USING iceberg
PARTITIONED BY (bucket({{.BucketCount}}, identifier))
TBLPROPERTIES (
%TABLE_PROPERTIES%
)
