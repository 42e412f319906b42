SELECT
  s.external_id AS `Segment ID`,
  COALESCE(m.audience_name, s.external_id) AS `Segment Name`,
  COALESCE(m.audience_description, '') AS `Description`
FROM (
  SELECT audience, external_id
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
) s
LEFT JOIN {{.MetadataTable}} m ON m.audience = s.audience
