SELECT
  audience_targeting_key_value AS audience,
  audience AS audience_id,
  audience_name,
  audience_description,
  audience_labels,
  audience_clusters AS audience_size
  {{- range .MetadataFields}},
  {{quoteLiteral .Value}} AS {{.Name}}
  {{- end}}
FROM {{.QuotedMetadataTableName}}
WHERE audience IN ({{.SegmentsNumbers}})
ORDER BY audience_id ASC
