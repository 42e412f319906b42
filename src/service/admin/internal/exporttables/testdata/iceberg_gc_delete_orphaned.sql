DELETE FROM `exports`.`processed_7` p
WHERE NOT EXISTS (
  SELECT 1
  FROM `exports`.`waitlist_7` w
  WHERE w.batch_id = p.batch_id
)
