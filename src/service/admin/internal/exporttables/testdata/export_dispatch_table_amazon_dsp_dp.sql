SELECT
  identifier AS id,
  segment,
  batch_id,
  batch_id AS batch
FROM `exports`.`dispatch_7`
LATERAL VIEW explode(segments) exploded AS segment
CLUSTER BY batch_id
