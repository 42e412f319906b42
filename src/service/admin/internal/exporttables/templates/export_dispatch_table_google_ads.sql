SELECT
  identifier,
  segment,
  segment AS external_id,
  batch_id
FROM {{.DispatchTable}}
LATERAL VIEW explode(segments) exploded AS segment
CLUSTER BY batch_id
