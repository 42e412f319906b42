SELECT
  {{quoteLiteral .CustomerName}} AS ClientName,
  {{quoteLiteral .AccountID}} AS AccountId,
  {{quoteLiteral .DataShareSetting}} AS DataShareSettings,
  s.segment_id AS SegmentId,
  COALESCE(m.audience_name, s.segment_id) AS SegmentName,
  COALESCE(substring(m.audience_description, 1, 250), '') AS SegmentDescription,
  CAST(NULL AS DOUBLE) AS SegmentCPM,
  {{quoteLiteral .Platform}} AS Platform,
  TRUE AS Active,
  current_timestamp() AS UpdateTimestamp
FROM (
  SELECT explode(array({{.SegmentsIds}})) AS segment_id
) s
LEFT JOIN (
  SELECT audience_targeting_key_value, audience_name, audience_description
  FROM {{.MetadataTable}}
  WHERE audience IN ({{.SegmentsNumbers}})
) m ON m.audience_targeting_key_value = s.segment_id
