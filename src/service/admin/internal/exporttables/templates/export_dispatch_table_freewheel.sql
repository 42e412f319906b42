WITH segment_keys AS (
  SELECT s.external_id, m.audience_targeting_key_value
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
  LEFT JOIN {{.MaterializedAudienceMembershipMetadataTable}} m ON m.audience = s.audience
)
SELECT DISTINCT
  d.value AS user_id,
  k.audience_targeting_key_value AS segment_id
FROM (
  SELECT split(identifier, ':', 2)[1] AS value, segment
  FROM {{.DispatchTable}}
  LATERAL VIEW explode(segments) exploded AS segment
  WHERE split(identifier, ':', 2)[0] IN ({{.IDPrefixesStringified}})
) d
JOIN segment_keys k ON k.external_id = d.segment
WHERE k.audience_targeting_key_value IS NOT NULL
