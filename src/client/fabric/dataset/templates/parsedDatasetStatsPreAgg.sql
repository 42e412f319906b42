{{- /* Counts per column, path, error and identifier prefix (identifier and
       neighbour rows only): rows, rejected rows, populated rows (a result
       whose error is neither "missing value" nor "empty identifier") and
       rows to ingest (not rejected, no error, a value). */ -}}
SELECT
  p.column AS column,
  p.column_type AS column_type,
  p.path AS path,
  p.result.error AS error,
  IF(p.column_type IN ({{sqlInt .IDCol.ColType}}{{with .NeighborCols}}, {{sqlInt (index . 0).ColType}}{{end}}),
     NULLIF(get_prefix(p.result.value), ''), NULL) AS id_prefix,
  COUNT(*) AS row_count,
  COUNTIF(r.row IS NOT NULL) AS rejected_count,
  COUNTIF(p.result IS NOT NULL AND IFNULL(p.result.error, '') NOT IN ('missing value', 'empty identifier')) AS populated_count,
  COUNTIF(r.row IS NULL AND p.result.error IS NULL AND p.result.value IS NOT NULL) AS ingest_count
FROM parsed_dataset AS p
LEFT JOIN rejected_records AS r USING (row)
GROUP BY 1, 2, 3, 4, 5
