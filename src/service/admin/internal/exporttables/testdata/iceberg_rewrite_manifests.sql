CALL iceberg.system.rewrite_manifests(table => 'exports.waitlist_7')
