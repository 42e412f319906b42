CREATE OR REPLACE TABLE `exports`.`staging_7`
USING iceberg
TBLPROPERTIES (
  'write.metadata.delete-after-commit.enabled' = 'true',
  'write.metadata.previous-versions-max' = '25'
)
AS
WITH requested_audiences AS (
  SELECT audience, segment_id
  FROM (VALUES (3, 'seg-3'), (12, 'seg-12')) AS t(audience, segment_id)
),
cluster_audiences AS (
  SELECT m.cluster_id, CAST(m.audience AS INT) AS audience
  FROM `graph`.`audience_membership` m
  LEFT SEMI JOIN requested_audiences r ON r.audience = m.audience
),
profile_ids AS (
  SELECT c.cluster_id, filter(c.ids, x -> split(x.id, ':', 2)[0] IN ('a', 'g', 'i4')) AS ids
  FROM `graph`.`clusters` c
),
candidates AS (
  SELECT x.id AS identifier, ca.audience
  FROM cluster_audiences ca
  JOIN profile_ids p ON p.cluster_id = ca.cluster_id
  LATERAL VIEW explode(p.ids) exploded AS x
),
new_pairs AS (
  SELECT c.identifier, c.audience
  FROM candidates c
  LEFT ANTI JOIN `exports`.`waitlist_7` w
    ON w.identifier = c.identifier
    AND w.audience = c.audience
    AND w.expires_at > current_timestamp() + INTERVAL 1440 MINUTES
)
SELECT identifier, split(identifier, ':', 2)[0] AS prefix, audience
FROM new_pairs
GROUP BY identifier, audience
