CREATE TEMP TABLE {{.SeedAudience}} AS
SELECT ids, traits, cluster_id
FROM (
  SELECT
    ids,
    unwrap_list_traits(traits) AS traits,
    ROW_NUMBER() OVER () AS cluster_id
  FROM {{.AudienceParameters.ReceiverAudience}}
)
WHERE ARRAY_LENGTH(traits) > 0;

CREATE TEMP TABLE {{.MatchClustersTable}} AS
SELECT DISTINCT s.cluster_id
FROM {{.SeedAudience}} s, UNNEST(s.ids) AS i
WHERE i.id IN (
  SELECT sender_id.id
  FROM {{.AudienceParameters.SenderAudience}} sender, UNNEST(sender.ids) AS sender_id
);

ASSERT (SELECT COUNT(*) FROM {{.MatchClustersTable}}) > 0
  AS 'privacy-leaking: PSI size is too small to run a prospecting cleanroom.';
