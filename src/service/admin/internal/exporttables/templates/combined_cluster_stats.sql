WITH target_clusters AS (
  SELECT DISTINCT cluster_id
  FROM {{.MaterializedAudienceMembershipTableName}}
  WHERE audience IN ({{.SegmentsNumbers}})
),
matching_ids AS (
  SELECT c.cluster_id, x.id AS id, split(x.id, ':', 2)[0] AS prefix
  FROM {{.MaterializedClustersTableName}} c
  JOIN target_clusters t ON t.cluster_id = c.cluster_id
  LATERAL VIEW explode(c.ids) exploded AS x
  WHERE split(x.id, ':', 2)[0] IN ({{.IDPrefixesToIncludeStringified}})
),
prefix_counts AS (
  SELECT prefix, COUNT(DISTINCT id) AS count
  FROM matching_ids
  GROUP BY prefix
)
SELECT t.total_clusters_count, p.prefix_counts
FROM (
  SELECT COUNT(DISTINCT cluster_id) AS total_clusters_count
  FROM matching_ids
) t
CROSS JOIN (
  SELECT collect_list(named_struct('prefix', prefix, 'count', count)) AS prefix_counts
  FROM prefix_counts
) p
