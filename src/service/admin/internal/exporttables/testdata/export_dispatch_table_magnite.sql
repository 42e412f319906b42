SELECT DISTINCT
  split(identifier, ':', 2)[1] AS StorageId,
  CASE split(identifier, ':', 2)[0]
    WHEN 'a' THEN 'IDFA'
    WHEN 'g' THEN 'AAID / GAID'
    WHEN 'i4' THEN 'IP'
    WHEN 'i6' THEN 'IP'
    WHEN 's' THEN 'TIFA'
    WHEN 'r' THEN 'RIDA'
    ELSE 'First Party ID'
  END AS IdType,
  segment AS SegmentId,
  TRUE AS Active,
  current_timestamp() AS UpdateTimestamp
FROM `exports`.`dispatch_7`
LATERAL VIEW explode(segments) exploded AS segment
