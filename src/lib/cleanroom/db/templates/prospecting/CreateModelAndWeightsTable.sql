{{- $r := .ResultParameters -}}
{{- $sep := quoteLiteral .GroupSeparator -}}
  CREATE OR REPLACE MODEL {{$r.ModelNameID}}
  OPTIONS (
    model_type = 'LOGISTIC_REG',
    auto_class_weights = TRUE,
    data_split_method = 'RANDOM',
    enable_global_explain = TRUE
  ) AS
  SELECT
    ARRAY(SELECT CONCAT(t.key, {{$sep}}, t.value) FROM UNNEST(traits) AS t) AS features,
    label
  FROM {{.TrainingClustersTable}};

  CREATE OR REPLACE TABLE {{$r.ContributingFeaturesTable}} AS
  SELECT
    w.processed_input AS feature,
    SPLIT(cw.category, {{$sep}})[SAFE_OFFSET(0)] AS trait_key,
    SPLIT(cw.category, {{$sep}})[SAFE_OFFSET(1)] AS trait_value,
    cw.weight
  FROM ML.WEIGHTS(MODEL {{$r.ModelNameID}}) AS w, UNNEST(w.category_weights) AS cw
  ORDER BY ABS(cw.weight) DESC
  LIMIT 10;

  -- Buckets 1 to 10, 15, 20, 25, 50, 75 and 100.
  CREATE TEMP FUNCTION map_rank(k INT64) AS (
    CASE
      WHEN k <= 10 THEN k
      WHEN k <= 15 THEN 15
      WHEN k <= 20 THEN 20
      WHEN k <= 25 THEN 25
      WHEN k <= 50 THEN 50
      WHEN k <= 75 THEN 75
      WHEN k <= 100 THEN 100
    END
  );

  CREATE TEMP FUNCTION map_decile_rank(k INT64) AS (
    CASE WHEN k <= 10 THEN k * 10 ELSE k END
  );

  CREATE OR REPLACE TABLE {{$r.ProspectingScoringTable}} AS
  SELECT
    (SELECT p.prob FROM UNNEST(predicted_label_probs) AS p WHERE p.label) AS positive_probability,
    cluster_id,
    in_match,
    features AS traits
  FROM ML.PREDICT(MODEL {{$r.ModelNameID}}, (
    SELECT
      s.cluster_id,
      m.cluster_id IS NOT NULL AS in_match,
      ARRAY(
        SELECT CONCAT(t.key, {{$sep}}, t.value)
        FROM UNNEST(s.traits) AS t
        JOIN {{.FeaturesTable}} f ON f.key = t.key AND f.value = t.value
        WHERE f.importance_value > 0.0
      ) AS features
    FROM {{.SeedAudience}} s
    LEFT JOIN {{.MatchClustersTable}} m ON m.cluster_id = s.cluster_id
  ));

  CREATE TEMP TABLE {{$r.PercentileClusterScoresTable}} AS
  SELECT
    cluster_id,
    IF(use_percentile_buckets, map_rank(percentile), map_decile_rank(percentile)) AS percentile
  FROM (
    SELECT
      cluster_id,
      IF(use_percentile_buckets,
         NTILE(100) OVER (ORDER BY positive_probability DESC),
         NTILE(10) OVER (ORDER BY positive_probability DESC)) AS percentile
    FROM (
      SELECT cluster_id, positive_probability
      FROM {{$r.ProspectingScoringTable}}
      WHERE TRUE
      QUALIFY ROW_NUMBER() OVER (ORDER BY positive_probability DESC) <= total_clusters_count / 2
    )
  );

  CREATE OR REPLACE TABLE {{$r.PercentileClusterDistTable}} AS
  SELECT percentile, MAX(cumulative_count) AS cumulative_count
  FROM (
    SELECT percentile, COUNT(*) OVER (ORDER BY percentile ASC) AS cumulative_count
    FROM {{$r.PercentileClusterScoresTable}}
  )
  GROUP BY percentile
  ORDER BY percentile;

  CREATE OR REPLACE TABLE {{$r.PercentileProfileDistTable}}
  OPTIONS (expiration_timestamp = TIMESTAMP_ADD(CURRENT_TIMESTAMP(), INTERVAL 7 DAY)) AS
  SELECT id, percentile
  FROM (
    SELECT
      i.id AS id,
      p.percentile,
      ROW_NUMBER() OVER (PARTITION BY s.cluster_id) AS id_number
    FROM {{.SeedAudience}} s
    JOIN {{$r.PercentileClusterScoresTable}} p ON p.cluster_id = s.cluster_id
    CROSS JOIN UNNEST(s.ids) AS i
  )
  {{- if gt .MaxIDsPerCluster 0}}
  WHERE id_number <= {{.MaxIDsPerCluster}}
  {{- end}}
  GROUP BY id, percentile;

  ALTER MODEL {{$r.ModelNameID}}
  SET OPTIONS (expiration_timestamp = TIMESTAMP_ADD(CURRENT_TIMESTAMP(), INTERVAL 30 DAY));
END;
