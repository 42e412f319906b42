SELECT
  identifier AS id,
  segment,
  batch_id,
  segment AS external_id,
  CASE split(identifier, ':', 2)[0]
    WHEN 'i4' THEN 'ip'
    WHEN 'i6' THEN 'ip'
    WHEN 'a' THEN 'maid'
    WHEN 'g' THEN 'maid'
    WHEN 'id5' THEN 'id5'
  END AS identifier_type
FROM {{.QuotedDispatchTableName}}
LATERAL VIEW explode(segments) exploded AS segment
WHERE split(identifier, ':', 2)[0] IN ('i4', 'i6', 'a', 'g', 'id5')
CLUSTER BY batch_id
