set partner_dcr_db = 'snowflake_partner_acme_media_PA12345_NA67890_dcr_db'

-- ----

set partner_dcr_share = 'PA12345.snowflake_partner_acme_media_PA12345_NA67890_dcr_share'

-- ----

set partner_source_db = 'snowflake_partner_acme_media_PA12345_NA67890_source_db'

-- ----

set partner_source_share = 'PA12345.snowflake_partner_acme_media_PA12345_NA67890_source_share'

-- ----

set node_dcr_db = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db'

-- ----

set node_dcr_share = 'yqw_partner_acme_media_PA12345_NA67890_dcr_share'

-- ----

set node_internal_schema = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema'

-- ----

set matches_stream = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_stream'

-- ----

set match_requests_stream = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_requests_stream'

-- ----

set partner_matches = 'snowflake_partner_acme_media_PA12345_NA67890_dcr_db.shared_schema.matches'

-- ----

set partner_match_requests = 'snowflake_partner_acme_media_PA12345_NA67890_dcr_db.shared_schema.match_requests'

-- ----

set matches_task = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_task'

-- ----

set matches_nightly_task = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_nightly_task'

-- ----

set cleanup_nightly_task = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.cleanup_nightly_task'

-- ----

set connected_signal = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.shared_schema.connected_signal'

-- ----

create or replace database identifier($partner_dcr_db)
  from share PA12345.snowflake_partner_acme_media_PA12345_NA67890_dcr_share

-- ----

grant imported privileges on database identifier($partner_dcr_db) to role CORVANE_CLEANROOM

-- ----

create or replace database identifier($partner_source_db)
  from share PA12345.snowflake_partner_acme_media_PA12345_NA67890_source_share

-- ----

grant imported privileges on database identifier($partner_source_db) to role CORVANE_CLEANROOM

-- ----

create or replace stream identifier($matches_stream) on table identifier($partner_matches)

-- ----

create or replace stream identifier($match_requests_stream) on table identifier($partner_match_requests)

-- ----

create or replace procedure yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_protocol()
returns varchar
language javascript
execute as caller
as
$$
function run(sql, binds) {
  return snowflake.createStatement({sqlText: sql, binds: binds}).execute();
}
function scalar(sql, binds) {
  var rs = run(sql, binds);
  return rs.next() ? rs.getColumnValue(1) : null;
}
function checkName(v) {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+$/.test(v)) {
    throw new Error('invalid name: ' + v);
  }
  return v;
}
function checkPath(v) {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*$/.test(v)) {
    throw new Error('invalid name: ' + v);
  }
  return v;
}
function fail(code, message) {
  var err = new Error(message);
  err.code = code;
  throw err;
}
function signal(path) {
  run("copy into 'gcs://corvane-mailbox/node-7/acme_media/" + path + "' from (select 1) " +
      'storage_integration = CORVANE_MAILBOX ' +
      'file_format = (type = csv compression = none) single = true overwrite = true', []);
}
var signals = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.pending_signals';
// Reading a stream consumes it.
run('insert into ' + signals + " (uuid, kind) select match_id, 'matches' " +
    'from yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_stream', []);
run('insert into ' + signals + " (uuid, kind) select request_id, 'match_runs' " +
    'from yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_requests_stream', []);
var uuidPattern = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
var rs = run('select uuid, kind from ' + signals, []);
var pending = [];
while (rs.next()) {
  pending.push([rs.getColumnValue(1), rs.getColumnValue(2)]);
}
for (var i = 0; i < pending.length; i++) {
  var uuid = pending[i][0];
  var kind = pending[i][1];
  if (uuid !== null && uuidPattern.test(uuid) && (kind == 'matches' || kind == 'match_runs')) {
    signal(kind + '/' + uuid);
  }
  run('delete from ' + signals + ' where equal_null(uuid, ?) and equal_null(kind, ?)', [uuid, kind]);
}
return pending.length + ' signals sent';
$$

-- ----

create or replace task identifier($matches_task)
  schedule = 'USING CRON * * * * * UTC'
  suspend_task_after_num_failures = 0
  when system$stream_has_data('yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_stream')
    or system$stream_has_data('yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_requests_stream')
as
  call yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_protocol()

-- ----

alter task identifier($matches_task) resume

-- ----

create or replace task identifier($matches_nightly_task)
  schedule = 'USING CRON 0 1 * * * UTC'
  suspend_task_after_num_failures = 0
as
  call yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.match_protocol()

-- ----

create or replace table identifier($connected_signal) (dummy varchar)

-- ----

grant select on table identifier($connected_signal) to share identifier($node_dcr_share)

-- ----

set node_dcr_db = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db'

-- ----

set matches_nightly_task = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.matches_nightly_task'

-- ----

set cleanup_nightly_task = 'yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.cleanup_nightly_task'

-- ----

alter task identifier($matches_nightly_task) resume

-- ----

create or replace procedure yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.is_connected()
returns varchar
language javascript
execute as caller
as
$$
function run(sql, binds) {
  return snowflake.createStatement({sqlText: sql, binds: binds}).execute();
}
function scalar(sql, binds) {
  var rs = run(sql, binds);
  return rs.next() ? rs.getColumnValue(1) : null;
}
function checkName(v) {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+$/.test(v)) {
    throw new Error('invalid name: ' + v);
  }
  return v;
}
function checkPath(v) {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*$/.test(v)) {
    throw new Error('invalid name: ' + v);
  }
  return v;
}
function fail(code, message) {
  var err = new Error(message);
  err.code = code;
  throw err;
}
function signal(path) {
  run("copy into 'gcs://corvane-mailbox/node-7/acme_media/" + path + "' from (select 1) " +
      'storage_integration = CORVANE_MAILBOX ' +
      'file_format = (type = csv compression = none) single = true overwrite = true', []);
}
try {
  run('select 1 from snowflake_partner_acme_media_PA12345_NA67890_dcr_db.shared_schema.match_requests limit 1', []);
  return 'connected';
} catch (err) {
  signal('partnership/disconnected');
  return 'disconnected';
}
$$

-- ----

create or replace task identifier($cleanup_nightly_task)
  schedule = 'USING CRON 0 1 * * * UTC'
  suspend_task_after_num_failures = 0
as
  call yqw_partner_acme_media_PA12345_NA67890_dcr_db.internal_schema.is_connected()

-- ----

alter task identifier($cleanup_nightly_task) resume
