{{- /* A group is (audience, prefix), without the audience when segment
       partitioning is off and with the prefix only when asked for. */ -}}
{{- $group := "''" -}}
{{- if and (not .DisableSegmentPartitioning) .PartitionByPrefix -}}
{{- $group = "concat_ws('|', CAST(audience AS STRING), prefix)" -}}
{{- else if not .DisableSegmentPartitioning -}}
{{- $group = "CAST(audience AS STRING)" -}}
{{- else if .PartitionByPrefix -}}
{{- $group = "prefix" -}}
{{- end -}}
MERGE INTO {{.WaitlistTable}} t
USING (
  WITH next_batch AS (
    SELECT COALESCE(MAX(batch_id), 0) + 1 AS next_batch_id
    FROM {{.WaitlistTable}}
  ),
  staged AS (
    SELECT identifier, prefix, audience, {{$group}} AS grp
    FROM {{.StagingTable}}
  ),
  group_counts AS (
    SELECT grp, CAST(CEIL(COUNT(*) / {{.BatchSize}}) AS INT) AS n_batches
    FROM staged
    GROUP BY grp
  ),
  bucketed AS (
    SELECT /*+ BROADCAST(g) */
      s.identifier, s.prefix, s.audience, s.grp,
      pmod(hash(s.identifier), g.n_batches) AS partition_batch_id
    FROM staged s
    JOIN group_counts g ON g.grp = s.grp
  ),
  occupied_buckets AS (
    SELECT grp, partition_batch_id
    FROM bucketed
    GROUP BY grp, partition_batch_id
  ),
  batch_ids AS (
    SELECT
      o.grp, o.partition_batch_id,
      ROW_NUMBER() OVER (ORDER BY o.partition_batch_id) - 1 + n.next_batch_id AS batch_id
    FROM occupied_buckets o
    CROSS JOIN next_batch n
  )
  SELECT /*+ BROADCAST(b) */
    k.identifier,
    k.prefix,
    k.audience,
    current_timestamp() + INTERVAL {{.DestinationTTL}} DAYS AS expires_at,
    b.batch_id
  FROM bucketed k
  JOIN batch_ids b ON b.grp = k.grp AND b.partition_batch_id = k.partition_batch_id
) s
ON t.identifier = s.identifier AND t.audience = s.audience
WHEN MATCHED AND t.expires_at <= current_timestamp() + INTERVAL {{.RefreshThresholdMinutes}} MINUTES THEN
  UPDATE SET t.expires_at = s.expires_at, t.batch_id = s.batch_id
WHEN NOT MATCHED THEN
  INSERT (identifier, prefix, audience, expires_at, batch_id)
  VALUES (s.identifier, s.prefix, s.audience, s.expires_at, s.batch_id)
