SELECT
  to_json(collect_list(named_struct(
    'meta_version', '1.2',
    'audienceName', m.audience_name,
    'audienceID', s.external_id,
    'advertiserAccount_id', 'adv-1',
    'ownerAccount_id', 77,
    'exportTimestamp', date_format(current_timestamp(), 'yyyy-MM-dd HH:mm:ss')
  ))) AS metadata_json
FROM (
  SELECT audience, external_id
  FROM VALUES
    (3, 'seg-3'),
    (12, 'seg-12') AS s(audience, external_id)
) s
JOIN (
  SELECT DISTINCT audience, audience_name
  FROM `graph`.`audience_metadata`
) m ON m.audience = s.audience
