CALL iceberg.system.rewrite_data_files(
  table => '{{.Table}}',
  options => map(
    'rewrite-all', 'true',
    'remove-dangling-deletes', 'true',
    'max-concurrent-file-group-rewrites', '32'
  )
)
