{{- $kind := (index .TraitCols 0).ColType -}}
SELECT
  row,
  CAST(NULL AS INT64) AS column,
  {{sqlInt $kind}} AS column_type,
  'traits' AS path,
  result_error("profile traits can't be greater than {{sqlInt .MaxTraits}}") AS result
FROM parsed_dataset
WHERE column_type = {{sqlInt $kind}} AND column IS NOT NULL
GROUP BY row
HAVING COUNT(*) > {{sqlInt .MaxTraits}}
