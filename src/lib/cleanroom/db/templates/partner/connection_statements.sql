set partner_dcr_db = '%PARTNER_BASE%_dcr_db'
---- statement ----
set partner_dcr_share = '{{.SnowflakePartnerAccountLocatorID}}.%PARTNER_BASE%_dcr_share'
---- statement ----
set partner_source_db = '%PARTNER_BASE%_source_db'
---- statement ----
set partner_source_share = '{{.SnowflakePartnerAccountLocatorID}}.%PARTNER_BASE%_source_share'
---- statement ----
set node_dcr_db = '%NODE_BASE%_dcr_db'
---- statement ----
set node_dcr_share = '%NODE_BASE%_dcr_share'
---- statement ----
set node_internal_schema = '%NODE_BASE%_dcr_db.internal_schema'
---- statement ----
set matches_stream = '%NODE_BASE%_dcr_db.internal_schema.matches_stream'
---- statement ----
set match_requests_stream = '%NODE_BASE%_dcr_db.internal_schema.match_requests_stream'
---- statement ----
set partner_matches = '%PARTNER_BASE%_dcr_db.shared_schema.matches'
---- statement ----
set partner_match_requests = '%PARTNER_BASE%_dcr_db.shared_schema.match_requests'
---- statement ----
set matches_task = '%NODE_BASE%_dcr_db.internal_schema.matches_task'
---- statement ----
set matches_nightly_task = '%NODE_BASE%_dcr_db.internal_schema.matches_nightly_task'
---- statement ----
set cleanup_nightly_task = '%NODE_BASE%_dcr_db.internal_schema.cleanup_nightly_task'
---- statement ----
set connected_signal = '%NODE_BASE%_dcr_db.shared_schema.connected_signal'
---- statement ----
create or replace database identifier($partner_dcr_db)
  from share {{.SnowflakePartnerAccountLocatorID}}.%PARTNER_BASE%_dcr_share
---- statement ----
grant imported privileges on database identifier($partner_dcr_db) to role {{.CorvaneSnowflakeCleanroomRole}}
---- statement ----
create or replace database identifier($partner_source_db)
  from share {{.SnowflakePartnerAccountLocatorID}}.%PARTNER_BASE%_source_share
---- statement ----
grant imported privileges on database identifier($partner_source_db) to role {{.CorvaneSnowflakeCleanroomRole}}
---- statement ----
create or replace stream identifier($matches_stream) on table identifier($partner_matches)
---- statement ----
create or replace stream identifier($match_requests_stream) on table identifier($partner_match_requests)
---- statement ----
create or replace procedure %NODE_BASE%_dcr_db.internal_schema.match_protocol()
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
%JS_SIGNAL%
var signals = '%NODE_BASE%_dcr_db.internal_schema.pending_signals';
// Reading a stream consumes it.
run('insert into ' + signals + " (uuid, kind) select match_id, 'matches' " +
    'from %NODE_BASE%_dcr_db.internal_schema.matches_stream', []);
run('insert into ' + signals + " (uuid, kind) select request_id, 'match_runs' " +
    'from %NODE_BASE%_dcr_db.internal_schema.match_requests_stream', []);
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
---- statement ----
create or replace task identifier($matches_task)
  schedule = 'USING CRON * * * * * UTC'
  suspend_task_after_num_failures = 0
  when system$stream_has_data('%NODE_BASE%_dcr_db.internal_schema.matches_stream')
    or system$stream_has_data('%NODE_BASE%_dcr_db.internal_schema.match_requests_stream')
as
  call %NODE_BASE%_dcr_db.internal_schema.match_protocol()
---- statement ----
alter task identifier($matches_task) resume
---- statement ----
create or replace task identifier($matches_nightly_task)
  schedule = 'USING CRON 0 1 * * * UTC'
  suspend_task_after_num_failures = 0
as
  call %NODE_BASE%_dcr_db.internal_schema.match_protocol()
---- statement ----
create or replace table identifier($connected_signal) (dummy varchar)
---- statement ----
grant select on table identifier($connected_signal) to share identifier($node_dcr_share)
