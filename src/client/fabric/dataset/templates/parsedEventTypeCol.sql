{{- with .EventTypeCol -}}
SELECT
  row,
  {{sqlInt .Index}} AS column,
  {{sqlInt .ColType}} AS column_type,
  {{sqlString .Name}} AS path,
  parse_event_type(CAST({{sqlIdent .Name}} AS STRING)) AS result
FROM dataset
{{- end}}
