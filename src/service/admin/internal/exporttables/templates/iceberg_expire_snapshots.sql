CALL iceberg.system.expire_snapshots(
  table => '{{.Table}}',
  older_than => TIMESTAMP '{{.OlderThan}}',
  retain_last => 1,
  stream_results => true
)
