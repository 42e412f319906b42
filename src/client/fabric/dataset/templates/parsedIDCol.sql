{{- /* One row per input row for the identifier column; a parsed identifier
       that is suppressed, to be dropped or tertiary gets that error instead
       (first match wins). The suppressions and drop tables hold the
       identifiers in a column `id`. */ -}}
{{- with .IDCol -}}
SELECT
  row,
  {{sqlInt .Index}} AS column,
  {{sqlInt .ColType}} AS column_type,
  {{sqlString .Name}} AS path,
  CASE
    WHEN parsed.value IS NULL THEN parsed
{{- if $.SuppressionsTableFQN}}
    WHEN parsed.value IN (SELECT id FROM {{sqlIdent $.SuppressionsTableFQN}})
      THEN result_error({{sqlString $.SuppressedProfileError}})
{{- end}}
{{- if $.DROPKeysTableFQN}}
    WHEN LOWER(parsed.value) IN (SELECT id FROM {{sqlIdent $.DROPKeysTableFQN}})
      OR drop_device_id_hash_key(parsed.value) IN (SELECT id FROM {{sqlIdent $.DROPKeysTableFQN}})
      THEN result_error({{sqlString $.DROPProfileError}})
{{- end}}
{{- if $.TertiaryMatchPattern}}
    WHEN REGEXP_CONTAINS(parsed.value, {{sqlString $.TertiaryMatchPattern}})
      THEN result_error({{sqlString $.TertiaryProfileError}})
{{- end}}
    ELSE parsed
  END AS result
FROM (
  SELECT
    row,
    {{template "parseIdentifier" .}} AS parsed
  FROM (SELECT row, CAST({{sqlIdent .Name}} AS STRING) AS cell FROM dataset)
)
{{- end}}
