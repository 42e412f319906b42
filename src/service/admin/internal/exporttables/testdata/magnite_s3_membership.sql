SELECT
  array(named_struct(
    'id', value,
    'idType', CASE WHEN prefix = 'a' THEN 'IDFA' WHEN prefix = 'g' THEN 'AAID' END
  )) AS uuids,
  'partial' AS updateType,
  transform(array_sort(collect_set(CAST(segment AS STRING))), s -> named_struct('id', s)) AS segments
FROM (
  SELECT split(identifier, ':', 2)[0] AS prefix, split(identifier, ':', 2)[1] AS value, segment
  FROM `exports`.`dispatch_7`
  LATERAL VIEW explode(segments) exploded AS segment
  WHERE split(identifier, ':', 2)[0] IN ('a', 'g', 'i4')
)
GROUP BY prefix, value
