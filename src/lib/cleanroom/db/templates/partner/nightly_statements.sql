set node_dcr_db = '%NODE_BASE%_dcr_db'
---- statement ----
set matches_nightly_task = '%NODE_BASE%_dcr_db.internal_schema.matches_nightly_task'
---- statement ----
set cleanup_nightly_task = '%NODE_BASE%_dcr_db.internal_schema.cleanup_nightly_task'
---- statement ----
alter task identifier($matches_nightly_task) resume
---- statement ----
create or replace procedure %NODE_BASE%_dcr_db.internal_schema.is_connected()
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
%JS_SIGNAL%
try {
  run('select 1 from %PARTNER_BASE%_dcr_db.shared_schema.match_requests limit 1', []);
  return 'connected';
} catch (err) {
  signal('partnership/disconnected');
  return 'disconnected';
}
$$
---- statement ----
create or replace task identifier($cleanup_nightly_task)
  schedule = 'USING CRON 0 1 * * * UTC'
  suspend_task_after_num_failures = 0
as
  call %NODE_BASE%_dcr_db.internal_schema.is_connected()
---- statement ----
alter task identifier($cleanup_nightly_task) resume
