{{- $kind := (index .NeighborCols 0).ColType -}}
SELECT
  row,
  CAST(NULL AS INT64) AS column,
  {{sqlInt $kind}} AS column_type,
  'neighbors' AS path,
  result_error("profile neighbors can't be greater than {{sqlInt .MaxNeighbors}}") AS result
FROM parsed_dataset
WHERE column_type = {{sqlInt $kind}} AND column IS NOT NULL
GROUP BY row
HAVING COUNT(*) > {{sqlInt .MaxNeighbors}}
