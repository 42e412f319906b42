SELECT
  COALESCE(m.audience_targeting_key_value, s.external_id) AS segment_id,
  COALESCE(m.audience_name, s.external_id) AS segment_name,
  {{quoteLiteral .DataProvider}} AS data_provider,
  COALESCE(m.audience_description, '') AS segment_description,
  '' AS use_restrictions,
  'TRUE' AS custom,
  {{quoteLiteral .Price}} AS `price ($CPM)`,
  {{if gt .TTLDays 0}}'{{.TTLDays}}'{{else}}''{{end}} AS ttl,
  'N' AS spi_indicator,
  '0' AS federated,
  '' AS geo
FROM (
  SELECT audience, external_id
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
) s
LEFT JOIN {{.MetadataTable}} m ON m.audience = s.audience
