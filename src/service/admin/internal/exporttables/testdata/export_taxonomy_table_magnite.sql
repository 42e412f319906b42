SELECT
  'Acme' AS ClientName,
  'acct-5' AS AccountId,
  'private' AS DataShareSettings,
  s.segment_id AS SegmentId,
  COALESCE(m.audience_name, s.segment_id) AS SegmentName,
  COALESCE(substring(m.audience_description, 1, 250), '') AS SegmentDescription,
  CAST(NULL AS DOUBLE) AS SegmentCPM,
  'streaming' AS Platform,
  TRUE AS Active,
  current_timestamp() AS UpdateTimestamp
FROM (
  SELECT explode(array('seg-3', 'seg-12')) AS segment_id
) s
LEFT JOIN (
  SELECT audience_targeting_key_value, audience_name, audience_description
  FROM `graph`.`audience_metadata`
  WHERE audience IN (3, 12)
) m ON m.audience_targeting_key_value = s.segment_id
