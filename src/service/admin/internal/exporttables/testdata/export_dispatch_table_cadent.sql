SELECT
  concat(value, ',', array_join(array_sort(collect_set(CAST(segment AS STRING))), ',')) AS line
FROM (
  SELECT split(identifier, ':', 2)[1] AS value, segment
  FROM `exports`.`dispatch_7`
  LATERAL VIEW explode(segments) exploded AS segment
  WHERE split(identifier, ':', 2)[0] IN ('a', 'g', 'i4')
)
GROUP BY value
