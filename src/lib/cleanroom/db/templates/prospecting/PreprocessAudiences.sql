CREATE TEMP FUNCTION filter_by_prefixes(ids ARRAY<STRUCT<id STRING, scope STRING>>, prefixes ARRAY<STRING>) AS (
  ARRAY(
    SELECT i
    FROM UNNEST(ids) AS i
    WHERE REGEXP_CONTAINS(i.id, CONCAT('^(', ARRAY_TO_STRING(prefixes, '|'), '):'))
  )
);

CREATE TEMP FUNCTION unpack_list_traits(key STRING, val STRING) AS (
{{- if .AudienceParameters.ListKeyDelimiters}}
  CASE
  {{- range .AudienceParameters.ListKeyDelimiters}}
    WHEN key = {{quoteLiteral .ListKey}} THEN SPLIT(val, {{quoteLiteral .Delimiter}})
  {{- end}}
    ELSE [val]
  END
{{- else}}
  [val]
{{- end}}
);

CREATE TEMP FUNCTION unwrap_list_traits(traits ARRAY<STRUCT<key STRING, value STRING>>) AS (
  ARRAY(
    SELECT AS STRUCT t.key AS key, v AS value
    FROM UNNEST(traits) AS t, UNNEST(unpack_list_traits(t.key, t.value)) AS v
  )
);
