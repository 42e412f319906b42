WITH processed AS (
  SELECT DISTINCT identifier, prefix, value, segments_string, segment
  FROM (
    SELECT
      identifier,
      split(identifier, ':', 2)[0] AS prefix,
      split(identifier, ':', 2)[1] AS value,
      segments,
      array_join(segments, '|') AS segments_string
    FROM `exports`.`dispatch_7`
    WHERE split(identifier, ':', 2)[0] IN ('a', 'g', 'i4')
  )
  LATERAL VIEW explode(segments) exploded AS segment
),
segment_keys AS (
  SELECT s.external_id, m.audience_targeting_key_value
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
  LEFT JOIN `graph`.`audience_metadata` m ON m.audience = s.audience
),
id_types AS (
  SELECT prefix, label
  FROM VALUES ('a', 'idfa'), ('g', 'gaid') AS t(prefix, label)
)
SELECT
  p.value AS id,
  k.audience_targeting_key_value AS audiences,
  t.label AS type,
  year(current_date()) AS year,
  month(current_date()) AS month,
  day(current_date()) AS day
FROM processed p
JOIN segment_keys k ON k.external_id = p.segment
JOIN id_types t ON t.prefix = p.prefix
