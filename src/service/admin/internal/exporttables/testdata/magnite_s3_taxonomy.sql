SELECT
  s.external_id AS id,
  COALESCE(m.audience_name, s.external_id) AS name,
  named_struct('default', named_struct('type', 'cpm', 'value', 0.0)) AS price,
  'acme' AS owner,
  COALESCE(substring(m.audience_description, 1, 250), '') AS description
FROM (
  SELECT audience, external_id
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
) s
LEFT JOIN `graph`.`audience_metadata` m ON m.audience = s.audience
