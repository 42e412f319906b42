{{- $attrs := .FileAttrs -}}
{{- $id := "p.value" -}}{{- if $attrs.IDFormatTypePrefix -}}{{- $id = "p.identifier" -}}{{- end -}}
{{- $external := false -}}{{- range .PartitioningColumns -}}{{- if eq . "external_id" -}}{{- $external = true -}}{{- end -}}{{- end -}}
WITH processed AS (
  SELECT DISTINCT identifier, prefix, value, segments_string, segment
  FROM (
    SELECT
      identifier,
      split(identifier, ':', 2)[0] AS prefix,
      split(identifier, ':', 2)[1] AS value,
      segments,
      array_join(segments, '|') AS segments_string
    FROM {{.QuotedDispatchTableName}}
    WHERE split(identifier, ':', 2)[0] IN ({{.IDPrefixesToIncludeStringified}})
  )
  LATERAL VIEW explode(segments) exploded AS segment
),
segment_keys AS (
  SELECT s.external_id, m.audience_targeting_key_value
  FROM VALUES
    {{- range $i, $s := .AudienceSegments}}{{if $i}},{{end}}
    ({{$s.AudienceNum}}, {{quoteLiteral $s.ExternalID}})
    {{- end}} AS s(audience, external_id)
  LEFT JOIN {{.MaterializedAudienceMembershipMetadataTableName}} m ON m.audience = s.audience
)
{{- if $attrs.IDFormatTypeColumn}},
id_types AS (
  SELECT prefix, label
  FROM VALUES {{.IDTypeJoinValues}} AS t(prefix, label)
)
{{- end}}
SELECT
  {{$id}} AS id
  {{- if $attrs.IDFormatIncludeAudiences}},
  {{if $attrs.SegmentAggregation}}array_join(array_sort(collect_set(k.audience_targeting_key_value)), '|'){{else}}k.audience_targeting_key_value{{end}} AS audiences
  {{- end}}
  {{- if $attrs.IDFormatTypeColumn}},
  t.label AS type
  {{- end}}
  {{- range .PartitioningColumns}}
  {{- if eq . "audience_key_value"}},
  k.audience_targeting_key_value AS audience_key_value
  {{- else if eq . "external_id"}},
  p.segments_string AS external_id
  {{- else if eq . "year"}},
  year(current_date()) AS year
  {{- else if eq . "month"}},
  month(current_date()) AS month
  {{- else if eq . "day"}},
  day(current_date()) AS day
  {{- end}}
  {{- end}}
FROM processed p
JOIN segment_keys k ON k.external_id = p.segment
{{- if $attrs.IDFormatTypeColumn}}
JOIN id_types t ON t.prefix = p.prefix
{{- end}}
{{- if $attrs.SegmentAggregation}}
GROUP BY {{$id}}
  {{- if $attrs.IDFormatTypeColumn}}, t.label{{end}}
  {{- if $external}}, p.segments_string{{end}}
{{- end}}
