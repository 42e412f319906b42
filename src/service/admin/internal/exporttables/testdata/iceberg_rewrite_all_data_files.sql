CALL iceberg.system.rewrite_data_files(
  table => 'exports.waitlist_7',
  options => map(
    'rewrite-all', 'true',
    'remove-dangling-deletes', 'true',
    'max-concurrent-file-group-rewrites', '32'
  )
)
