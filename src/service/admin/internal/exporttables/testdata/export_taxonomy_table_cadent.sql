SELECT
  s.external_id AS `Segment ID`,
  COALESCE(m.audience_name, s.external_id) AS `Segment Name`,
  COALESCE(m.audience_description, '') AS `Description`
FROM (
  SELECT audience, external_id
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
) s
LEFT JOIN `graph`.`audience_metadata` m ON m.audience = s.audience
