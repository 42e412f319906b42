WITH requested_clusters AS (
  SELECT ms.cluster_id, collect_set(md.audience_targeting_key_value) AS audiences
  FROM {{.MaterializedAudienceMembershipTableName}} ms
  LEFT JOIN {{.MaterializedAudienceMembershipMetadataTableName}} md ON md.audience = ms.audience
  WHERE ms.audience IN ({{.SegmentsNumbers}})
  GROUP BY ms.cluster_id
)
SELECT
  {{- if .FileAttrs.ClusterFormatIncludeSources}}
  c.sources,
  {{- end}}
  {{- if .FileAttrs.ClusterFormatIncludeTraits}}
  c.traits,
  {{- end}}
  {{- if .FileAttrs.ClusterFormatIncludeTypedTraits}}
  c.typed_traits,
  {{- end}}
  r.audiences,
  filter(c.ids, x -> split(x.id, ':', 2)[0] IN ({{.IDPrefixesToIncludeStringified}})) AS ids
  {{- range .PartitioningColumns}}
  {{- if eq . "year"}},
  year(current_date()) AS year
  {{- else if eq . "month"}},
  month(current_date()) AS month
  {{- else if eq . "day"}},
  day(current_date()) AS day
  {{- end}}
  {{- end}}
FROM {{.MaterializedClustersTableName}} c
JOIN requested_clusters r ON r.cluster_id = c.cluster_id
WHERE exists(c.ids, x -> split(x.id, ':', 2)[0] IN ({{.IDPrefixesToIncludeStringified}}))
