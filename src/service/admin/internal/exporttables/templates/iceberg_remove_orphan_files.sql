CALL iceberg.system.remove_orphan_files(
  table => '{{.Table}}',
  older_than => TIMESTAMP '{{.OlderThan}}'
)
