{{- /* Empty event ids give no row. */ -}}
{{- with .EventIDCol -}}
SELECT row, column, column_type, path, result
FROM (
  SELECT
    row,
    {{sqlInt .Index}} AS column,
    {{sqlInt .ColType}} AS column_type,
    {{sqlString .Name}} AS path,
    parse_event_id(CAST({{sqlIdent .Name}} AS STRING)) AS result
  FROM dataset
)
WHERE result IS NOT NULL
{{- end}}
