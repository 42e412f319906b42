SELECT batch_id, collect_set(prefix) AS prefixes, COUNT(*) AS batch_size
FROM `exports`.`dispatch_7`
GROUP BY batch_id
