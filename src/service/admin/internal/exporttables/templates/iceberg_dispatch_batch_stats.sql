SELECT batch_id, collect_set(prefix) AS prefixes, COUNT(*) AS batch_size
FROM {{.DispatchTable}}
GROUP BY batch_id
