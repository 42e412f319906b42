CREATE TEMP FUNCTION filter_by_prefixes(ids ARRAY<STRUCT<id STRING, scope STRING>>, prefixes ARRAY<STRING>) AS (
  ARRAY(
    SELECT i
    FROM UNNEST(ids) AS i
    WHERE REGEXP_CONTAINS(i.id, CONCAT('^(', ARRAY_TO_STRING(prefixes, '|'), '):'))
  )
);

CREATE TEMP FUNCTION unpack_list_traits(key STRING, val STRING) AS (
  [val]
);

CREATE TEMP FUNCTION unwrap_list_traits(traits ARRAY<STRUCT<key STRING, value STRING>>) AS (
  ARRAY(
    SELECT AS STRUCT t.key AS key, v AS value
    FROM UNNEST(traits) AS t, UNNEST(unpack_list_traits(t.key, t.value)) AS v
  )
);

-- The whole universe is kept: training needs every identifier kind.
CREATE TEMP TABLE `seed_audience` AS
SELECT ids, traits, cluster_id
FROM (
  SELECT
    ids,
    unwrap_list_traits(`acme-prod`.`graph`.filter_by_trait_keys(traits, @selected_trait_keys)) AS traits,
    cluster_id
  FROM `acme-prod`.`graph`.`profile_clusters`
)
WHERE ARRAY_LENGTH(traits) > 0;

CREATE TEMP TABLE `match_clusters` AS
SELECT DISTINCT m.cluster_id
FROM `acme-prod`.`graph`.`audience_membership` m
JOIN `seed_audience` s ON s.cluster_id = m.cluster_id
WHERE m.audience = 42;

ASSERT (SELECT COUNT(*) FROM `match_clusters`) > 0
  AS 'Seed audience produced no matching clusters in the universe.';

-- Information value of a feature held by a share p of the match and a share q
-- of the universe ("A Sub-linear, Massive-scale Look-alike Audience Extension
-- System"); at p = 1 a 0.05 perturbation avoids a division by zero.
CREATE TEMP FUNCTION feature_information_value(p FLOAT64, q FLOAT64) AS (
  CASE
    WHEN q = 1 OR q = 0 THEN 0.0
    WHEN p = 1 THEN (p - q - 0.05) * LN(((p - 0.05) * (1 - q)) / (q * (1 - (p - 0.05))))
    WHEN p > 0 AND p < 1 THEN (p - q) * LN((p * (1 - q)) / (q * (1 - p)))
    ELSE 0.0
  END
);

BEGIN
  DECLARE total_clusters_count INT64;
  DECLARE match_clusters_count INT64;
  DECLARE training_clusters_count INT64;
  DECLARE use_percentile_buckets BOOL;

  SET total_clusters_count = (SELECT COUNT(*) FROM `seed_audience`);
  SET match_clusters_count = (SELECT COUNT(*) FROM `match_clusters`);
  -- Percentiles are taken over the top half: at least 3,000 clusters a bucket.
  SET use_percentile_buckets = total_clusters_count > 600000;

  ASSERT match_clusters_count / total_clusters_count < 1.0
    AS 'privacy-leaking: Match rate is too high to run a prospecting cleanroom.';

  SET training_clusters_count = match_clusters_count * 4;

  CREATE TEMP TABLE `features` AS
  WITH trait_occurrences AS (
    SELECT t.key, t.value, m.cluster_id IS NOT NULL AS in_match
    FROM `seed_audience` s
    CROSS JOIN UNNEST(s.traits) AS t
    LEFT JOIN `match_clusters` m ON m.cluster_id = s.cluster_id
  ),
  feature_counts AS (
    SELECT key, value, COUNTIF(in_match) AS match_count, COUNT(*) AS total_count
    FROM trait_occurrences
    GROUP BY key, value
  ),
  feature_rates AS (
    SELECT
      key,
      value,
      match_count / match_clusters_count AS match_rate,
      total_count / total_clusters_count AS total_rate
    FROM feature_counts
    -- No kept feature can single out an individual.
    WHERE match_count > 10
  )
  SELECT
    key,
    value,
    feature_information_value(match_rate, total_rate) AS importance_value,
    IF(match_rate - total_rate < 0, 'under', 'over') AS representation,
    IF(match_rate - total_rate < 0, -1, 1) * feature_information_value(match_rate, total_rate) AS weight,
    match_rate,
    total_rate
  FROM feature_rates;

  ASSERT EXISTS(SELECT 1 FROM `features` WHERE importance_value > 0.0)
    AS 'privacy-leaking: Not enough features for the model to work.';

-- All positives first, then the negatives of lowest score plus noise, which
  -- leans the negatives towards traits the match under-represents.
  CREATE TEMP TABLE `training_clusters` AS
  WITH target_features AS (
    SELECT key, value, weight
    FROM `features`
    WHERE importance_value > 0.0
  ),
  cluster_features AS (
    SELECT
      s.cluster_id,
      ARRAY_AGG(STRUCT(t.key AS key, t.value AS value)) AS traits,
      SUM(f.weight) AS score
    FROM `seed_audience` s
    CROSS JOIN UNNEST(s.traits) AS t
    JOIN target_features f ON f.key = t.key AND f.value = t.value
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
    LEFT JOIN `match_clusters` m ON m.cluster_id = c.cluster_id
  )
  WHERE TRUE
  QUALIFY ROW_NUMBER() OVER (ORDER BY label DESC, random + score ASC NULLS LAST) <= training_clusters_count;

CREATE OR REPLACE MODEL `acme-prod`.`models`.`model_7`
  OPTIONS (
    model_type = 'LOGISTIC_REG',
    auto_class_weights = TRUE,
    data_split_method = 'RANDOM',
    enable_global_explain = TRUE
  ) AS
  SELECT
    ARRAY(SELECT CONCAT(t.key, '::', t.value) FROM UNNEST(traits) AS t) AS features,
    label
  FROM `training_clusters`;

  CREATE OR REPLACE TABLE `acme-prod`.`models`.`contributing_features_7` AS
  SELECT
    w.processed_input AS feature,
    SPLIT(cw.category, '::')[SAFE_OFFSET(0)] AS trait_key,
    SPLIT(cw.category, '::')[SAFE_OFFSET(1)] AS trait_value,
    cw.weight
  FROM ML.WEIGHTS(MODEL `acme-prod`.`models`.`model_7`) AS w, UNNEST(w.category_weights) AS cw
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

  CREATE OR REPLACE TABLE `acme-prod`.`models`.`scoring_7` AS
  SELECT
    (SELECT p.prob FROM UNNEST(predicted_label_probs) AS p WHERE p.label) AS positive_probability,
    cluster_id,
    in_match,
    features AS traits
  FROM ML.PREDICT(MODEL `acme-prod`.`models`.`model_7`, (
    SELECT
      s.cluster_id,
      m.cluster_id IS NOT NULL AS in_match,
      ARRAY(
        SELECT CONCAT(t.key, '::', t.value)
        FROM UNNEST(s.traits) AS t
        JOIN `features` f ON f.key = t.key AND f.value = t.value
        WHERE f.importance_value > 0.0
      ) AS features
    FROM `seed_audience` s
    LEFT JOIN `match_clusters` m ON m.cluster_id = s.cluster_id
  ));

  CREATE TEMP TABLE `percentile_cluster_scores` AS
  SELECT
    cluster_id,
    map_rank(NTILE(100) OVER (ORDER BY positive_probability DESC)) AS percentile
  FROM `acme-prod`.`models`.`scoring_7`;

  CREATE OR REPLACE TABLE `acme-prod`.`models`.`cluster_dist_7` AS
  SELECT percentile, MAX(cumulative_count) AS cumulative_count
  FROM (
    SELECT percentile, COUNT(*) OVER (ORDER BY percentile ASC) AS cumulative_count
    FROM `percentile_cluster_scores`
  )
  GROUP BY percentile
  ORDER BY percentile;

  CREATE OR REPLACE TABLE `acme-prod`.`models`.`profile_dist_7`
  OPTIONS (expiration_timestamp = TIMESTAMP_ADD(CURRENT_TIMESTAMP(), INTERVAL 7 DAY)) AS
  SELECT id, percentile
  FROM (
    SELECT
      i.id AS id,
      p.percentile,
      ROW_NUMBER() OVER (PARTITION BY s.cluster_id) AS id_number
    FROM `seed_audience` s
    JOIN `percentile_cluster_scores` p ON p.cluster_id = s.cluster_id
    CROSS JOIN UNNEST(s.ids) AS i
  )
  GROUP BY id, percentile;

  ALTER MODEL `acme-prod`.`models`.`model_7`
  SET OPTIONS (expiration_timestamp = TIMESTAMP_ADD(CURRENT_TIMESTAMP(), INTERVAL 30 DAY));

  -- Kept to compare later graphs with this run.
  CREATE OR REPLACE TABLE `acme-prod`.`models`.`universe_7` AS
  SELECT DISTINCT i.id AS id
  FROM `seed_audience` s, UNNEST(s.ids) AS i;

  CREATE OR REPLACE TABLE `acme-prod`.`models`.`learned_traits_7` AS
  SELECT * FROM `features`;
END;
