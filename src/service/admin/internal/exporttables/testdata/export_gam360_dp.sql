SELECT DISTINCT
  SUBSTR(identifier, INSTR(identifier, ':') + 1) AS ppid,
  segment AS list_id,
  '' AS process_consent,
  CAST(batch_id AS STRING) AS batch_id
FROM `exports`.`dispatch_7`
LATERAL VIEW OUTER explode(segments) exploded AS segment
WHERE batch_id IN (1, 2)
