WITH requested_clusters AS (
  SELECT ms.cluster_id, collect_set(md.audience_targeting_key_value) AS audiences
  FROM `graph`.`audience_membership` ms
  LEFT JOIN `graph`.`audience_metadata` md ON md.audience = ms.audience
  WHERE ms.audience IN (3, 12)
  GROUP BY ms.cluster_id
)
SELECT
  c.typed_traits,
  r.audiences,
  filter(c.ids, x -> split(x.id, ':', 2)[0] IN ('a', 'g', 'i4')) AS ids
FROM `graph`.`clusters` c
JOIN requested_clusters r ON r.cluster_id = c.cluster_id
WHERE exists(c.ids, x -> split(x.id, ':', 2)[0] IN ('a', 'g', 'i4'))
