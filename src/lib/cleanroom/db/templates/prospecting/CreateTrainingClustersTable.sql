  -- All positives first, then the negatives of lowest score plus noise, which
  -- leans the negatives towards traits the match under-represents.
  CREATE TEMP TABLE {{.TrainingClustersTable}} AS
  WITH target_features AS (
    SELECT key, value, weight
    FROM {{.FeaturesTable}}
    WHERE importance_value > 0.0
  ),
  cluster_features AS (
    SELECT
      s.cluster_id,
      ARRAY_AGG(STRUCT(t.key AS key, t.value AS value)) AS traits,
      SUM(f.weight) AS score
    FROM {{.SeedAudience}} s
    CROSS JOIN UNNEST(s.traits) AS t
    JOIN target_features f ON f.key = t.key AND f.value = t.value
    {{- if .AudienceParameters.SelectedIDS}}
    WHERE ARRAY_LENGTH(filter_by_prefixes(s.ids, @prefix_filter)) > 0
    {{- end}}
    GROUP BY s.cluster_id
  )
  SELECT cluster_id, traits, score, random, label
  FROM (
    SELECT
      c.cluster_id,
      c.traits,
      c.score,
      RAND() AS random,
      m.cluster_id IS NOT NULL AS label
    FROM cluster_features c
    LEFT JOIN {{.MatchClustersTable}} m ON m.cluster_id = c.cluster_id
  )
  WHERE TRUE
  QUALIFY ROW_NUMBER() OVER (ORDER BY label DESC, random + score ASC NULLS LAST) <= training_clusters_count;
