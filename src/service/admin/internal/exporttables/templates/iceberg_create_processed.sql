CREATE TABLE IF NOT EXISTS {{.ProcessedTable}} (
  batch_id BIGINT,
  finished_at TIMESTAMP,
  error_message STRING,
  retry_count BIGINT
)
USING iceberg
TBLPROPERTIES (
%TABLE_PROPERTIES%
)
