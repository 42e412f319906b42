{{- /* One row per property: a column with a Key (the property name) gives
       its cells, an array column of name and value records one row per element (path
       "name[position]"). Empty values give no row; all rows take the first
       property column's kind. */ -}}
SELECT row, column, {{sqlInt (index .PropCols 0).ColType}} AS column_type, path, result
FROM (
{{- range $i, $col := .PropCols}}
{{- if $i}}
  UNION ALL
{{- end}}
{{- if $col.Key}}
  SELECT
    row,
    {{sqlInt $col.Index}} AS column,
    {{sqlString $col.Name}} AS path,
    parse_property({{sqlString $col.Key}}, CAST({{sqlIdent $col.Name}} AS STRING)) AS result
  FROM dataset
{{- else}}
  SELECT
    row,
    {{sqlInt $col.Index}} AS column,
    CONCAT({{sqlString $col.Name}}, '[', CAST(pos AS STRING), ']') AS path,
    parse_property(element.name, CAST(element.value AS STRING)) AS result
  FROM dataset, UNNEST({{sqlIdent $col.Name}}) AS element WITH OFFSET AS pos
{{- end}}
{{- end}}
)
WHERE result IS NOT NULL
