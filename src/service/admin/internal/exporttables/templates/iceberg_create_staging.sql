CREATE OR REPLACE TABLE {{.StagingTable}}
USING iceberg
TBLPROPERTIES (
%TABLE_PROPERTIES%
)
AS
WITH requested_audiences AS (
  SELECT audience, segment_id
  FROM (VALUES {{.AudienceSegmentsValues}}) AS t(audience, segment_id)
),
cluster_audiences AS (
  SELECT m.cluster_id, CAST(m.audience AS INT) AS audience
  FROM {{.MaterializedAudienceMembershipTable}} m
  LEFT SEMI JOIN requested_audiences r ON r.audience = m.audience
),
profile_ids AS (
  SELECT c.cluster_id, filter(c.ids, x -> split(x.id, ':', 2)[0] IN ({{.IDPrefixesInList}})) AS ids
  FROM {{.MaterializedClustersTable}} c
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
  LEFT ANTI JOIN {{.WaitlistTable}} w
    ON w.identifier = c.identifier
    AND w.audience = c.audience
    AND w.expires_at > current_timestamp() + INTERVAL {{.RefreshThresholdMinutes}} MINUTES
)
SELECT identifier, split(identifier, ':', 2)[0] AS prefix, audience
FROM new_pairs
GROUP BY identifier, audience
