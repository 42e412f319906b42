SELECT
  array(named_struct(
    'id', value,
    'idType', {{if .IDTypeByPrefix}}CASE
    {{- range .IDTypeByPrefix}} WHEN prefix = '{{.Prefix}}' THEN '{{.IDType}}'{{end}} END
    {{- else}}CAST(NULL AS STRING){{end}}
  )) AS uuids,
  'partial' AS updateType,
  transform(array_sort(collect_set(CAST(segment AS STRING))), s -> named_struct('id', s)) AS segments
FROM (
  SELECT split(identifier, ':', 2)[0] AS prefix, split(identifier, ':', 2)[1] AS value, segment
  FROM {{.DispatchTable}}
  LATERAL VIEW explode(segments) exploded AS segment
  WHERE split(identifier, ':', 2)[0] IN ({{.PrefixesInList}})
)
GROUP BY prefix, value
