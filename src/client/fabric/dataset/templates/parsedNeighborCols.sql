{{- /* One row per neighbour value (an array column gives one per element,
       path "name[position]"); suppressed, dropped and self-referencing
       neighbours get that error (first match wins); cells without a result
       give no row. All rows take the first neighbour column's kind. */ -}}
SELECT row, column, {{sqlInt (index .NeighborCols 0).ColType}} AS column_type, path, result
FROM (
{{- range $i, $col := .NeighborCols}}
{{- if $i}}
  UNION ALL
{{- end}}
  SELECT
    n.row,
    {{sqlInt $col.Index}} AS column,
    n.path,
    CASE
      WHEN n.parsed.value IS NULL THEN n.parsed
{{- if $.SuppressionsTableFQN}}
      WHEN n.parsed.value IN (SELECT id FROM {{sqlIdent $.SuppressionsTableFQN}})
        THEN result_error({{sqlString $.SuppressedProfileError}})
{{- end}}
{{- if $.DROPKeysTableFQN}}
      WHEN LOWER(n.parsed.value) IN (SELECT id FROM {{sqlIdent $.DROPKeysTableFQN}})
        OR drop_device_id_hash_key(n.parsed.value) IN (SELECT id FROM {{sqlIdent $.DROPKeysTableFQN}})
        THEN result_error({{sqlString $.DROPProfileError}})
{{- end}}
      WHEN n.parsed.value = ids.id THEN result_error("neighbor id can't be a self reference")
      ELSE n.parsed
    END AS result
  FROM (
    SELECT
      row,
      path,
      {{template "parseIdentifier" $col}} AS parsed
    FROM (
{{- if $col.Repeated}}
      SELECT row, CONCAT({{sqlString $col.Name}}, '[', CAST(pos AS STRING), ']') AS path, CAST(element AS STRING) AS cell
      FROM dataset, UNNEST({{sqlIdent $col.Name}}) AS element WITH OFFSET AS pos
{{- else}}
      SELECT row, {{sqlString $col.Name}} AS path, CAST({{sqlIdent $col.Name}} AS STRING) AS cell
      FROM dataset
{{- end}}
    )
  ) AS n
  LEFT JOIN (
    SELECT row, result.value AS id
    FROM parsed_dataset
    WHERE column = {{sqlInt $.IDCol.Index}} AND column_type = {{sqlInt $.IDCol.ColType}}
  ) AS ids USING (row)
{{- end}}
)
WHERE result IS NOT NULL
