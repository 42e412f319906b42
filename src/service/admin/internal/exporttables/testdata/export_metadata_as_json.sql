SELECT
  audience_targeting_key_value AS audience,
  audience AS audience_id,
  audience_name,
  audience_description,
  audience_labels,
  audience_clusters AS audience_size,
  'Acme Data' AS provider,
  'emea' AS region
FROM `graph`.`audience_metadata`
WHERE audience IN (3, 12)
ORDER BY audience_id ASC
