SELECT
  to_json(collect_list(named_struct(
    'meta_version', '1.2',
    'audienceName', m.audience_name,
    'audienceID', s.external_id,
    'advertiserAccount_id', {{quoteLiteral .AdvertiserID}},
    'ownerAccount_id', {{.SeatID}},
    'exportTimestamp', date_format(current_timestamp(), 'yyyy-MM-dd HH:mm:ss')
  ))) AS metadata_json
FROM (
  SELECT audience, external_id
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
) s
JOIN (
  SELECT DISTINCT audience, audience_name
  FROM {{.QuotedMetadataTableName}}
) m ON m.audience = s.audience
