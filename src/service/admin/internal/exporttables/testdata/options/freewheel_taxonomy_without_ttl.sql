SELECT
  COALESCE(m.audience_targeting_key_value, s.external_id) AS segment_id,
  COALESCE(m.audience_name, s.external_id) AS segment_name,
  'Acme Data' AS data_provider,
  COALESCE(m.audience_description, '') AS segment_description,
  '' AS use_restrictions,
  'TRUE' AS custom,
  '1.50' AS `price ($CPM)`,
  '' AS ttl,
  'N' AS spi_indicator,
  '0' AS federated,
  '' AS geo
FROM (
  SELECT audience, external_id
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
) s
LEFT JOIN `graph`.`audience_metadata` m ON m.audience = s.audience
