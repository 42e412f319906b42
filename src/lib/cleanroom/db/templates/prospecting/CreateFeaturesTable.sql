BEGIN
  DECLARE total_clusters_count INT64;
  DECLARE match_clusters_count INT64;
  DECLARE training_clusters_count INT64;
  DECLARE use_percentile_buckets BOOL;

  SET total_clusters_count = (SELECT COUNT(*) FROM {{.SeedAudience}});
  SET match_clusters_count = (SELECT COUNT(*) FROM {{.MatchClustersTable}});
  -- Percentiles are taken over the top half: at least 3,000 clusters a bucket.
  SET use_percentile_buckets = total_clusters_count > 600000;

  ASSERT match_clusters_count / total_clusters_count < 1.0
    AS 'privacy-leaking: Match rate is too high to run a prospecting cleanroom.';

  SET training_clusters_count = match_clusters_count * 4;

  CREATE TEMP TABLE {{.FeaturesTable}} AS
  WITH trait_occurrences AS (
    SELECT t.key, t.value, m.cluster_id IS NOT NULL AS in_match
    FROM {{.SeedAudience}} s
    CROSS JOIN UNNEST(s.traits) AS t
    LEFT JOIN {{.MatchClustersTable}} m ON m.cluster_id = s.cluster_id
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

  ASSERT EXISTS(SELECT 1 FROM {{.FeaturesTable}} WHERE importance_value > 0.0)
    AS 'privacy-leaking: Not enough features for the model to work.';
