CALL iceberg.system.remove_orphan_files(
  table => 'exports.waitlist_7',
  older_than => TIMESTAMP '2026-01-01 00:00:00'
)
