CALL iceberg.system.rewrite_manifests(table => '{{.Table}}')
