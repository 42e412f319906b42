SELECT
  s.external_id AS id,
  COALESCE(m.audience_name, s.external_id) AS name,
  named_struct('default', named_struct('type', 'cpm', 'value', 0.0)) AS price,
  {{quoteLiteral .Owner}} AS owner,
  COALESCE(substring(m.audience_description, 1, 250), '') AS description
FROM (
  SELECT audience, external_id
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
) s
LEFT JOIN {{.MetadataTable}} m ON m.audience = s.audience
