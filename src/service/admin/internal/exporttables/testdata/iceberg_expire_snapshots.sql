CALL iceberg.system.expire_snapshots(
  table => 'exports.waitlist_7',
  older_than => TIMESTAMP '2026-01-01 00:00:00',
  retain_last => 1,
  stream_results => true
)
