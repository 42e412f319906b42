SELECT
  identifier AS id,
  segment,
  batch_id,
  split(identifier, ':', 2)[0] AS prefix
FROM {{.DispatchTable}}
LATERAL VIEW explode(segments) exploded AS segment
CLUSTER BY batch_id
