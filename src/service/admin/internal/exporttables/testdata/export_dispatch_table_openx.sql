WITH segment_keys AS (
  SELECT s.external_id, m.audience_targeting_key_value
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
  LEFT JOIN `graph`.`audience_metadata` m ON m.audience = s.audience
)
SELECT
  d.value AS id,
  array_join(array_sort(collect_set(k.audience_targeting_key_value)), '|') AS audiences
FROM (
  SELECT DISTINCT split(identifier, ':', 2)[1] AS value, segment
  FROM `exports`.`dispatch_7`
  LATERAL VIEW explode(segments) exploded AS segment
  WHERE split(identifier, ':', 2)[0] IN ('a', 'g', 'i4')
) d
LEFT JOIN segment_keys k ON k.external_id = d.segment
GROUP BY d.value
