SELECT
  identifier,
  segment,
  segment AS external_id,
  batch_id
FROM `exports`.`dispatch_7`
LATERAL VIEW explode(segments) exploded AS segment
CLUSTER BY batch_id
