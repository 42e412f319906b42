{{- /* At most n batches of the largest size stay within 1,000,000,000 rows. */ -}}
WITH batch_sizes AS (
  SELECT batch_id, COUNT(*) AS cnt
  FROM {{.DispatchTable}}
  GROUP BY batch_id
),
batch_cap AS (
  SELECT CAST(1000000000 DIV MAX(cnt) AS BIGINT) AS n
  FROM batch_sizes
),
numbered_batches AS (
  SELECT batch_id, ROW_NUMBER() OVER (ORDER BY batch_id) AS batch_number
  FROM batch_sizes
)
SELECT
  d.identifier,
  CAST(d.batch_id AS STRING) AS batch_id,
  split(d.identifier, ':', 2)[0] AS prefix,
  d.segments
FROM {{.DispatchTable}} d
JOIN numbered_batches b ON b.batch_id = d.batch_id
CROSS JOIN batch_cap c
WHERE b.batch_number <= c.n
CLUSTER BY batch_id, prefix
