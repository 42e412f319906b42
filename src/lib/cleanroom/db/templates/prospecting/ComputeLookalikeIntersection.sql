{{- $graph := .AudienceParameters.GraphDatasetFQDN -}}
-- The whole universe is kept: training needs every identifier kind.
CREATE TEMP TABLE {{.SeedAudience}} AS
SELECT ids, traits, cluster_id
FROM (
  SELECT
    ids,
    unwrap_list_traits({{$graph}}.filter_by_trait_keys(traits, @selected_trait_keys)) AS traits,
    cluster_id
  FROM {{.AudienceParameters.ProfileClustersTable}}
)
WHERE ARRAY_LENGTH(traits) > 0;

CREATE TEMP TABLE {{.MatchClustersTable}} AS
SELECT DISTINCT m.cluster_id
FROM {{.AudienceParameters.AudienceMembershipTable}} m
JOIN {{.SeedAudience}} s ON s.cluster_id = m.cluster_id
WHERE m.audience = {{.AudienceParameters.AudienceNumber}}
{{- if .AudienceParameters.SelectedIDS}}
  AND ARRAY_LENGTH({{$graph}}.filter_by_prefixes(s.ids, @prefix_filter)) > 0
{{- end}};

ASSERT (SELECT COUNT(*) FROM {{.MatchClustersTable}}) > 0
  AS 'Seed audience produced no matching clusters in the universe.';
