WITH ids AS (
  SELECT identifier, split(identifier, ':', 2)[0] AS prefix, batch_id
  FROM {{.DispatchTable}}
  WHERE split(identifier, ':', 2)[0] IN ({{.IDPrefixesStringified}})
),
prefix_counts AS (
  SELECT prefix, COUNT(DISTINCT identifier) AS count
  FROM ids
  GROUP BY prefix
)
SELECT t.total_count, t.batch_ids, p.prefix_counts
FROM (
  SELECT COUNT(DISTINCT identifier) AS total_count, collect_set(batch_id) AS batch_ids
  FROM ids
) t
CROSS JOIN (
  SELECT collect_list(named_struct('prefix', prefix, 'count', count)) AS prefix_counts
  FROM prefix_counts
) p
