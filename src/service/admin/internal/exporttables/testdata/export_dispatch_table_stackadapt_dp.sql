SELECT
  identifier AS id,
  segment,
  segment AS audience,
  batch_id,
  batch_id AS batch,
  CASE split(identifier, ':', 2)[0]
    WHEN 'e' THEN 'crm'
    WHEN 'a' THEN 'device'
    WHEN 'g' THEN 'device'
    WHEN 'i4' THEN 'ip'
    WHEN 'i6' THEN 'ip'
  END AS segment_type
FROM `exports`.`dispatch_7`
LATERAL VIEW explode(segments) exploded AS segment
WHERE split(identifier, ':', 2)[0] IN ('e', 'a', 'g', 'i4', 'i6')
CLUSTER BY batch_id
