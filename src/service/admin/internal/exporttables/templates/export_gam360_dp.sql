SELECT DISTINCT
  SUBSTR(identifier, INSTR(identifier, ':') + 1) AS {{.IDType.Header}},
  segment AS list_id,
  '' AS process_consent,
  CAST(batch_id AS STRING) AS batch_id
FROM {{.DispatchTable}}
LATERAL VIEW OUTER explode(segments) exploded AS segment
WHERE batch_id IN ({{.BatchIDsSQL}})
