CREATE OR REPLACE TABLE `exports`.`dispatch_7`
USING iceberg
PARTITIONED BY (batch_id)
TBLPROPERTIES (
  'write.metadata.delete-after-commit.enabled' = 'true',
  'write.metadata.previous-versions-max' = '25'
)
AS
WITH requested_audiences AS (
  SELECT audience, segment_id
  FROM (VALUES (3, 'seg-3'), (12, 'seg-12')) AS t(audience, segment_id)
),
eligible_batches AS (
  SELECT DISTINCT w.batch_id, w.audience
  FROM `exports`.`waitlist_7` w
  LEFT JOIN `exports`.`processed_7` p ON p.batch_id = w.batch_id
  WHERE p.batch_id IS NULL
    OR (p.error_message IS NOT NULL AND p.error_message <> ''
        AND p.retry_count IS NOT NULL AND p.retry_count < 3)
),
selected_batches AS (
  SELECT batch_id, audience
  FROM (
    SELECT batch_id, audience,
      ROW_NUMBER() OVER (ORDER BY segment_rank, segment_key) AS batch_number
    FROM (
      SELECT e.batch_id, e.audience, r.segment_id AS segment_key,
        ROW_NUMBER() OVER (PARTITION BY r.segment_id ORDER BY e.batch_id) AS segment_rank
      FROM eligible_batches e
      JOIN requested_audiences r ON r.audience = e.audience
    ) ranked_batches
  ) numbered_batches
  WHERE batch_number <= 2
)
SELECT
  w.identifier,
  array(r.segment_id) AS segments,
  w.batch_id,
  w.prefix
FROM `exports`.`waitlist_7` w
JOIN selected_batches s ON s.batch_id = w.batch_id AND s.audience = w.audience
JOIN requested_audiences r ON r.audience = w.audience
