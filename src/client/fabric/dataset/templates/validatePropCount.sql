{{- $kind := (index .PropCols 0).ColType -}}
SELECT
  row,
  CAST(NULL AS INT64) AS column,
  {{sqlInt $kind}} AS column_type,
  'properties' AS path,
  result_error("event properties can't be greater than {{sqlInt .MaxProps}}") AS result
FROM parsed_dataset
WHERE column_type = {{sqlInt $kind}} AND column IS NOT NULL
GROUP BY row
HAVING COUNT(*) > {{sqlInt .MaxProps}}
