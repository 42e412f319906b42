{{- /* Per path and column (rows with a column only): populated rows, rows
       whose error counts as suppressed, and rows with any other error. */ -}}
{{- $filtered := .FilteredProfileErrors -}}
SELECT
  path,
  column,
  SUM(populated_count) AS populated_count,
  SUM(IF(error IN UNNEST(ARRAY<STRING>[{{range $i, $e := $filtered}}{{if $i}}, {{end}}{{sqlString $e}}{{end}}]), row_count, 0))
    AS suppressed_count,
  SUM(IF(error IS NOT NULL
         AND error NOT IN UNNEST(ARRAY<STRING>[{{range $i, $e := $filtered}}{{if $i}}, {{end}}{{sqlString $e}}{{end}}]),
         row_count, 0)) AS rejected_count
FROM parsed_dataset_stats_pre_agg
WHERE column IS NOT NULL
GROUP BY path, column
