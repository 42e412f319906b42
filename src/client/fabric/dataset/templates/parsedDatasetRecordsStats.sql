{{- /* Record totals over parsed_dataset_stats_pre_agg. */ -}}
{{- $id := .IDCol -}}
SELECT
  IFNULL(SUM(IF(column = {{sqlInt $id.Index}} AND column_type = {{sqlInt $id.ColType}}, row_count, 0)), 0) AS record_count,
  IFNULL(SUM(IF(column = {{sqlInt $id.Index}} AND column_type = {{sqlInt $id.ColType}}
                AND error IN UNNEST(ARRAY<STRING>[{{range $i, $e := .FilteredProfileErrors}}{{if $i}}, {{end}}{{sqlString $e}}{{end}}]),
                row_count, 0)), 0) AS suppressed_count,
  IFNULL(SUM(IF(column = {{sqlInt $id.Index}} AND column_type = {{sqlInt $id.ColType}}, rejected_count, 0)), 0) AS rejected_count,
{{- with .NeighborCols}}
  IFNULL(SUM(IF(column = {{sqlInt (index . 0).Index}} AND column_type = {{sqlInt (index . 0).ColType}}, ingest_count, 0)), 0) > 0
    AS has_neighbors
{{- else}}
  FALSE AS has_neighbors
{{- end}}
FROM parsed_dataset_stats_pre_agg
