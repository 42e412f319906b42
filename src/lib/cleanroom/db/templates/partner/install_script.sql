use role accountadmin
---- statement ----
create database if not exists {{.DatabaseName}}
---- statement ----
create schema if not exists {{.DatabaseName}}.public
---- statement ----
create schema if not exists {{.DatabaseName}}.internal_schema
---- statement ----
create warehouse if not exists {{.DatabaseName}}_setup
  warehouse_size = xsmall
  auto_suspend = 60
---- statement ----
use warehouse {{.DatabaseName}}_setup
---- statement ----
create table if not exists {{.DatabaseName}}.public.yqw_partners (
  org varchar not null,
  partnership_slug varchar not null,
  yqw_account_locator_id varchar not null,
  snowflake_partner_role varchar not null,
  revision varchar not null
)
---- statement ----
create table if not exists {{.DatabaseName}}.public.version (
  version varchar not null
)
---- statement ----
delete from {{.DatabaseName}}.public.version
---- statement ----
insert into {{.DatabaseName}}.public.version (version) values (%VERSION%)
---- statement ----
create or replace procedure {{.DatabaseName}}.public.partner_disconnect(current_partnership_slug varchar)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
try {
  var s = checkName(CURRENT_PARTNERSHIP_SLUG);
  var p = checkName(scalar('select current_account()', []));
  var n = checkName(scalar('select yqw_account_locator_id from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ? limit 1', [s]) || 'dummy');
  var base = 'snowflake_partner_' + s + '_' + p + '_' + n;
  run('use role accountadmin', []);
  run('drop share if exists ' + base + '_source_share', []);
  run('drop share if exists ' + base + '_dcr_share', []);
  run('drop database if exists ' + base + '_source_db', []);
  run('drop database if exists ' + base + '_dcr_db', []);
  run('drop role if exists ' + base + '_role', []);
  run('drop database if exists yqw_partner_' + s + '_' + p + '_' + n + '_dcr_db', []);
  run('delete from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ?', [s]);
  return 'Partner ' + s + ' is disconnected';
} catch (err) {
  return 'Failed: Code: ' + err.code + '\n  State: ' + err.state + '\n  Message: ' + err.message +
      '\nStack Trace:\n' + err.stackTraceTxt;
}
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.partner_list()
returns table (
  organization_name varchar,
  partnership_slug varchar,
  yqw_account_locator_id varchar,
  snowflake_partner_role varchar,
  revision varchar,
  status varchar
)
language sql
execute as caller
as
$$
declare
  partners cursor for
    select org, partnership_slug, yqw_account_locator_id, snowflake_partner_role, revision
    from {{.DatabaseName}}.public.yqw_partners;
  account varchar;
  org varchar;
  slug varchar;
  locator varchar;
  partner_role varchar;
  revision varchar;
  partner_status varchar;
  res resultset;
begin
  create or replace temporary table partner_list_rows (
    organization_name varchar,
    partnership_slug varchar,
    yqw_account_locator_id varchar,
    snowflake_partner_role varchar,
    revision varchar,
    status varchar
  );
  select current_account() into :account;
  for partner in partners do
    org := partner.org;
    slug := partner.partnership_slug;
    locator := partner.yqw_account_locator_id;
    partner_role := partner.snowflake_partner_role;
    revision := partner.revision;
    call {{.DatabaseName}}.internal_schema.is_connected(:slug, :account, :locator);
    select $1 into :partner_status from table(result_scan(last_query_id()));
    insert into partner_list_rows
      values (:org, :slug, :locator, :partner_role, :revision, :partner_status);
  end for;
  res := (select * from partner_list_rows);
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.internal_schema.drop_disconnected_partners()
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
run('call {{.DatabaseName}}.public.partner_list()', []);
var rs = run('select partnership_slug from table(result_scan(last_query_id())) where status = ?', ['disconnected']);
var slugs = [];
while (rs.next()) {
  slugs.push(rs.getColumnValue(1));
}
for (var i = 0; i < slugs.length; i++) {
  run('call {{.DatabaseName}}.public.partner_disconnect(?)', [slugs[i]]);
}
return slugs.length + ' disconnected partners dropped';
$$
---- statement ----
create or replace task {{.DatabaseName}}.internal_schema.partnership_cleanup_task
  warehouse = {{.DatabaseName}}_setup
  schedule = 'USING CRON 0 1 * * * UTC'
  suspend_task_after_num_failures = 0
as
  call {{.DatabaseName}}.internal_schema.drop_disconnected_partners()
---- statement ----
alter task {{.DatabaseName}}.internal_schema.partnership_cleanup_task resume
---- statement ----
create or replace procedure {{.DatabaseName}}.internal_schema.is_connected(
  partnership_slug varchar,
  snowflake_account_locator_id varchar,
  yqw_account_locator_id varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var s = checkName(PARTNERSHIP_SLUG);
var p = checkName(SNOWFLAKE_ACCOUNT_LOCATOR_ID);
var n = checkName(YQW_ACCOUNT_LOCATOR_ID);
try {
  run('select 1 from yqw_partner_' + s + '_' + p + '_' + n + '_dcr_db.shared_schema.connected_signal limit 1', []);
  return 'connected';
} catch (err) {
  return scalar('call {{.DatabaseName}}.internal_schema.is_connecting(?, ?, ?)', [s, p, n]);
}
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.internal_schema.is_connecting(
  partnership_slug varchar,
  snowflake_account_locator_id varchar,
  yqw_account_locator_id varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var s = checkName(PARTNERSHIP_SLUG);
var p = checkName(SNOWFLAKE_ACCOUNT_LOCATOR_ID);
var n = checkName(YQW_ACCOUNT_LOCATOR_ID);
try {
  run('select 1 from yqw_partner_' + s + '_' + p + '_' + n + '_dcr_db.shared_schema.match_attempts limit 1', []);
  return 'connecting';
} catch (err) {
  return 'disconnected';
}
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.internal_schema.create_rap(
  snowflake_partner_role varchar,
  dcr_rap varchar,
  match_requests varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var role = checkName(SNOWFLAKE_PARTNER_ROLE);
var rap = checkPath(DCR_RAP);
var requests = checkPath(MATCH_REQUESTS);
run('use role ' + role, []);
run('create or replace row access policy ' + rap + ' as (identifier varchar, match_id varchar) returns boolean -> ' +
    "current_role() in ('ACCOUNTADMIN', '" + role.toUpperCase() + "') " +
    'or exists (select 1 from ' + requests + ' r ' +
    'where r.query_text = current_statement() or r.query_text = sha2(current_statement()))', []);
return 'RAP created';
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.partner_connect(
  org varchar,
  partnership_slug varchar,
  yqw_account_locator_id varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var MATCH_QUERY = %MATCH_QUERY%;
try {
  var s = checkName(PARTNERSHIP_SLUG);
  var n = checkName(YQW_ACCOUNT_LOCATOR_ID);
  var p = checkName(scalar('select current_account()', []));
  var user = '"' + scalar('select current_user()', []).replace(/"/g, '""') + '"';
  var base = 'snowflake_partner_' + s + '_' + p + '_' + n;
  var role = base + '_role';
  var sourceDb = base + '_source_db';
  var dcrDb = base + '_dcr_db';
  var sourceShare = base + '_source_share';
  var dcrShare = base + '_dcr_share';
  var node = 'yqw_partner_' + s + '_' + p + '_' + n;
  run('use warehouse {{.DatabaseName}}_setup', []);

  var status = scalar('call {{.DatabaseName}}.internal_schema.is_connected(?, ?, ?)', [s, p, n]);
  if (status == 'connected' || status == 'connecting') {
    return 'Partner ' + s + ' is already connected, you cannot reconnect';
  }
  run('delete from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ?', [s]);
  run('insert into {{.DatabaseName}}.public.yqw_partners ' +
      '(org, partnership_slug, yqw_account_locator_id, snowflake_partner_role, revision) values (?, ?, ?, ?, ?)',
      [ORG, s, n, role, '1']);

  run('use role securityadmin', []);
  run('create or replace role ' + role, []);
  run('grant role ' + role + ' to role sysadmin', []);
  run('grant role ' + role + ' to user ' + user, []);

  run('use role accountadmin', []);
  run('grant create database, create share, import share on account to role ' + role, []);
  run('grant usage on database {{.DatabaseName}} to role ' + role, []);
  run('grant usage on warehouse {{.DatabaseName}}_setup to role ' + role, []);
  run('grant usage on schema {{.DatabaseName}}.public to role ' + role, []);
  run('grant usage on schema {{.DatabaseName}}.internal_schema to role ' + role, []);
  run('grant all privileges on all procedures in database {{.DatabaseName}} to role ' + role, []);
  run('grant all privileges on future procedures in database {{.DatabaseName}} to role ' + role, []);
  run('grant all privileges on all functions in database {{.DatabaseName}} to role ' + role, []);
  run('grant all privileges on future functions in database {{.DatabaseName}} to role ' + role, []);
  run('grant select on all tables in database {{.DatabaseName}} to role ' + role, []);
  run('grant select on future tables in database {{.DatabaseName}} to role ' + role, []);

  run('use role ' + role, []);
  run('create or replace database ' + sourceDb, []);
  run('create or replace schema ' + sourceDb + '.source_schema', []);
  run('create or replace table ' + sourceDb + '.source_schema.profiles ' +
      '(identifier varchar not null, match_id varchar not null, request_id varchar not null)', []);
  run('create or replace database ' + dcrDb, []);
  run('create or replace schema ' + dcrDb + '.shared_schema', []);
  run('create or replace table ' + dcrDb + '.shared_schema.query_templates ' +
      '(query_template_name varchar, query_template_text varchar)', []);
  run('delete from ' + dcrDb + '.shared_schema.query_templates', []);
  run('insert into ' + dcrDb + '.shared_schema.query_templates (query_template_name, query_template_text) ' +
      'values (?, ?)', ['match_attempt', MATCH_QUERY]);
  run('create or replace table ' + dcrDb + '.shared_schema.match_requests ' +
      '(request_id varchar, match_id varchar, match_name varchar, version varchar, target_table_name varchar, ' +
      'query_text varchar, at_timestamp timestamp_tz, at_timestamp_text varchar) change_tracking = true', []);
  run('create or replace table ' + dcrDb + '.shared_schema.matches (match_id varchar, match_name varchar) ' +
      'change_tracking = true', []);
  run('create or replace schema ' + dcrDb + '.internal_schema', []);
  run('create or replace table ' + dcrDb + '.internal_schema.match_attempts ' +
      '(request_id varchar, match_id varchar, match_attempt_id varchar, match_result variant, ' +
      'attempt_ts timestamp_tz, status varchar)', []);

  run('call {{.DatabaseName}}.internal_schema.create_rap(?, ?, ?)',
      [role, sourceDb + '.source_schema.dcr_rap', dcrDb + '.shared_schema.match_requests']);
  run('use role ' + role, []);
  run('alter table ' + sourceDb + '.source_schema.profiles add row access policy ' + sourceDb +
      '.source_schema.dcr_rap on (identifier, match_id)', []);

  var shares = [
    'create or replace share ' + dcrShare,
    'create or replace share ' + sourceShare,
    'grant usage on database ' + dcrDb + ' to share ' + dcrShare,
    'grant usage on schema ' + dcrDb + '.shared_schema to share ' + dcrShare,
    'grant select on table ' + dcrDb + '.shared_schema.query_templates to share ' + dcrShare,
    'grant select on table ' + dcrDb + '.shared_schema.matches to share ' + dcrShare,
    'grant select on table ' + dcrDb + '.shared_schema.match_requests to share ' + dcrShare,
    'grant usage on database ' + sourceDb + ' to share ' + sourceShare,
    'grant usage on schema ' + sourceDb + '.source_schema to share ' + sourceShare,
    'grant reference_usage on database ' + dcrDb + ' to share ' + sourceShare,
    'grant select on table ' + sourceDb + '.source_schema.profiles to share ' + sourceShare,
    'use role accountadmin',
    'alter share ' + dcrShare + ' add accounts = ' + n + ' share_restrictions = false',
    'alter share ' + sourceShare + ' add accounts = ' + n + ' share_restrictions = false',
    'create or replace database ' + node + '_dcr_db from share ' + n + '.' + node + '_dcr_share',
    'grant imported privileges on database ' + node + '_dcr_db to role ' + role
  ];
  for (var i = 0; i < shares.length; i++) {
    run(shares[i].replace(/"/g, ''), []);
  }
  run('use role accountadmin', []);
  return 'Partner ' + s + ' is successfully connected.';
} catch (err) {
  return 'An error occurred, please make sure that you have entered the correct Account Locator ID, and that you ' +
      'are authorized to call the partner_connect function. Actual error message: ' + err.message;
}
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.match_run(
  partnership_slug varchar,
  match_id varchar,
  source_table varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var s = checkName(PARTNERSHIP_SLUG);
var p = checkName(scalar('select current_account()', []));
var n = checkName(scalar('select yqw_account_locator_id from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ? limit 1', [s]) || 'dummy');
var status = scalar('call {{.DatabaseName}}.internal_schema.is_connected(?, ?, ?)', [s, p, n]);
if (status == 'disconnected' || status == 'connecting') {
  fail(-50008, 'Partner ' + s + ' is no longer connected');
}
var base = 'snowflake_partner_' + s + '_' + p + '_' + n;
var node = 'yqw_partner_' + s + '_' + p + '_' + n;
var nodeProfiles = node + '_source_db.source_schema.profiles';
var partnerProfiles = base + '_source_db.source_schema.profiles';
var dcrDb = base + '_dcr_db';
// A match id is a UUID text; any other is not found.
var uuidPattern = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
var matchId = MATCH_ID;
var targetTable = (nodeProfiles + '_' + matchId).replace(/-/g, '_');
var requestId = scalar('select uuid_string()', []);

run('use role ' + base + '_role', []);
run('use warehouse {{.DatabaseName}}_setup', []);
scalar('select count(*) from identifier(?)', [SOURCE_TABLE]);
run('call {{.DatabaseName}}.public.cleanup_profiles(?)', [s]);

if (!uuidPattern.test(matchId) ||
    scalar('select count(*) from ' + dcrDb + '.shared_schema.matches where match_id = ?', [matchId]) == 0) {
  fail(-50002, 'Match ' + matchId + ' is not found');
}
if (scalar('select count(*) from ' + partnerProfiles + ' where match_id = ?', [matchId]) > 0) {
  fail(-50001, 'You cannot schedule the same match more than once at a time. Match ' + matchId + ' is already running');
}

run('begin transaction', []);
try {
  run('call {{.DatabaseName}}.internal_schema.show_columns(?)', [SOURCE_TABLE]);
  var columns = run(
      "select column_name, case " +
      "when column_name ilike 'id_e%' then 'parse_email' " +
      "when column_name ilike 'id_p%' then 'parse_phone' " +
      "when column_name ilike 'id_i4%' then 'parse_ipv4' " +
      "when column_name ilike 'id_i6%' then 'parse_ipv6' " +
      "when column_name ilike 'id_a%' then 'parse_apple' " +
      "when column_name ilike 'id_g%' then 'parse_google' " +
      "when column_name ilike 'id_r%' then 'parse_roku' " +
      "when column_name ilike 'id_s%' then 'parse_samsung' " +
      "when column_name ilike 'id_f%' then 'parse_amazon' " +
      "when column_name ilike 'id_n%' then 'parse_net_id' " +
      "when column_name ilike 'id_z%' then 'parse_postal_code' " +
      "when column_name ilike 'id_id5%' then 'parse_id5' " +
      "when column_name ilike 'id_utiq%' then 'parse_utiq' " +
      "when column_name ilike 'id%' then 'parse_id' " +
      "end from table(result_scan(last_query_id()))", []);
  var parsers = [];
  while (columns.next()) {
    if (columns.getColumnValue(2) !== null) {
      parsers.push([columns.getColumnValue(1), columns.getColumnValue(2)]);
    }
  }
  for (var i = 0; i < parsers.length; i++) {
    var column = '"' + parsers[i][0].replace(/"/g, '""') + '"';
    run('insert into ' + partnerProfiles + ' (identifier, match_id, request_id) ' +
        'select {{.DatabaseName}}.internal_schema.' + parsers[i][1] + '(' + column + '), ?, ? ' +
        'from identifier(?) where ' + column + ' is not null', [matchId, requestId, SOURCE_TABLE]);
  }
  run("alter session set timezone = 'UTC'", []);
  var version = scalar('select version from {{.DatabaseName}}.public.version limit 1', []) || 'dummy';
  var attemptTs = scalar('select to_varchar(current_timestamp())', []);
  var template = scalar('select query_template_text from ' + dcrDb + '.shared_schema.query_templates ' +
      'where query_template_name = ?', ['match_attempt']);
  var queryText = 'INSERT INTO ' + targetTable + ' ' + template
      .split('@yqw_partner_source_source_schema_profiles').join(nodeProfiles)
      .split('@snowflake_partner_source_source_schema_profiles').join(partnerProfiles)
      .split('@match_id').join(matchId)
      .split('@yqw_partner_source_information_schema_tables').join(node + '_source_db.information_schema.tables');
  run('insert into ' + dcrDb + '.shared_schema.match_requests ' +
      '(request_id, match_id, match_name, version, target_table_name, query_text, at_timestamp, at_timestamp_text) ' +
      'select ?, match_id, match_name, ?, ?, ?, ?::timestamp_tz, ? from ' + dcrDb + '.shared_schema.matches ' +
      'where match_id = ? limit 1',
      [requestId, version, targetTable, queryText, attemptTs, attemptTs, matchId]);
  run('insert into ' + dcrDb + '.internal_schema.match_attempts ' +
      '(request_id, match_id, match_attempt_id, match_result, attempt_ts, status) ' +
      "select ?, ?, '', parse_json('{}'), ?::timestamp_tz, 'establishing connection'",
      [requestId, matchId, attemptTs]);
  run('commit', []);
} catch (err) {
  run('rollback', []);
  throw err;
}
return 'A match attempt is successfully scheduled';
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.match_get_results(partnership_slug varchar, match_id varchar)
returns table (
  match_id varchar,
  match_run_id varchar,
  match_result variant,
  run_time timestamp_tz,
  status varchar
)
language sql
execute as caller
as
$$
%SQL_DECLARE%
  node_attempts varchar;
  partner_attempts varchar;
  res resultset;
begin
%SQL_NAMES%
  node_attempts := node_base || '_dcr_db.shared_schema.match_attempts';
  partner_attempts := partner_base || '_dcr_db.internal_schema.match_attempts';
  res := (
    select match_id, match_run_id, match_result, run_time, status
    from (
      select a.match_id, a.request_id as match_run_id, a.match_result, a.attempt_ts as run_time, a.status
      from identifier(:node_attempts) a
      where a.match_id = :match_id
      union all
      select a.match_id, a.request_id, a.match_result, a.attempt_ts, a.status
      from identifier(:partner_attempts) a
      where a.match_id = :match_id
        and not exists (
          select 1 from identifier(:node_attempts) r where r.request_id = a.request_id
        )
    )
    order by run_time desc
  );
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.cleanup_profiles(partnership_slug varchar)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var s = checkName(PARTNERSHIP_SLUG);
var p = checkName(scalar('select current_account()', []));
var n = checkName(scalar('select yqw_account_locator_id from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ? limit 1', [s]) || 'dummy');
var base = 'snowflake_partner_' + s + '_' + p + '_' + n;
var node = 'yqw_partner_' + s + '_' + p + '_' + n;
var rs = run('delete from ' + base + '_source_db.source_schema.profiles where lower(request_id) in (' +
    'select lower(request_id) from ' + node + '_dcr_db.shared_schema.match_attempts ' +
    "where status in ('errored', 'completed'))", []);
rs.next();
return rs.getColumnValue(1) + ' profiles deleted';
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.version()
returns table (version varchar)
language sql
execute as caller
as
$$
declare
  res resultset default (select version from {{.DatabaseName}}.public.version);
begin
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.help()
returns varchar
language sql
execute as caller
as
$$
begin
  return %HELP_TEXT%;
end;
$$
---- statement ----
%PARSE_EMAIL%
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_apple(id varchar)
returns varchar
as
$$
  'a:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_google(id varchar)
returns varchar
as
$$
  'g:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_ipv4(id varchar)
returns varchar
as
$$
  'i4:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_ipv6(id varchar)
returns varchar
as
$$
  'i6:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_samsung(id varchar)
returns varchar
as
$$
  's:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_roku(id varchar)
returns varchar
as
$$
  'r:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_amazon(id varchar)
returns varchar
as
$$
  'f:' || id
$$
---- statement ----
%PARSE_PHONE%
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_net_id(id varchar)
returns varchar
as
$$
  'n:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_postal_code(id varchar)
returns varchar
as
$$
  'z:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_id5(id varchar)
returns varchar
as
$$
  'id5:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_utiq(id varchar)
returns varchar
as
$$
  'utiq:' || id
$$
---- statement ----
create or replace function {{.DatabaseName}}.internal_schema.parse_id(id varchar)
returns varchar
as
$$
  case
    when %MATCHABLE_ID_CONDITIONS% then
      case
        when startswith(id, 'e:') then {{.DatabaseName}}.internal_schema.parse_email(id)
        when startswith(id, 'p:') then {{.DatabaseName}}.internal_schema.parse_phone(id)
        else id
      end
    when contains(id, '@') then 'e:' || sha2(trim(id), 256)
    else 'p:' || sha2(trim(id), 256)
  end
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.match_create(partnership_slug varchar, match_name varchar)
returns table (match_id varchar)
language sql
execute as caller
as
$$
%SQL_DECLARE%
  partner_status varchar;
  matches varchar;
  new_match_id varchar default uuid_string();
  not_connected exception (-20008, 'Partner is no longer connected');
  res resultset;
begin
%SQL_NAMES%
  call {{.DatabaseName}}.internal_schema.is_connected(:partnership_slug, :account, :locator);
  select $1 into :partner_status from table(result_scan(last_query_id()));
  if (partner_status in ('disconnected', 'connecting')) then
    raise not_connected;
  end if;
  matches := partner_base || '_dcr_db.shared_schema.matches';
  insert into identifier(:matches) (match_id, match_name) values (:new_match_id, :match_name);
  res := (select :new_match_id as match_id);
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.match_list(partnership_slug varchar)
returns table (match_id varchar, match_name varchar)
language sql
execute as caller
as
$$
%SQL_DECLARE%
  matches varchar;
  res resultset;
begin
%SQL_NAMES%
  matches := partner_base || '_dcr_db.shared_schema.matches';
  res := (select match_id, match_name from identifier(:matches));
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.internal_schema.show_columns(source_table varchar)
returns table (column_name varchar)
language sql
execute as caller
as
$$
declare
  res resultset;
begin
  describe table identifier(:source_table);
  res := (select "name" as column_name from table(result_scan(last_query_id())));
  return table(res);
end;
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.grant_permission(
  partnership_slug varchar,
  database_name varchar,
  schema_name varchar
)
returns varchar
language javascript
execute as caller
as
$$
%JS_HELPERS%
var s = checkName(PARTNERSHIP_SLUG);
var database = checkName(DATABASE_NAME);
var schema = checkName(SCHEMA_NAME);
var p = checkName(scalar('select current_account()', []));
var n = checkName(scalar('select yqw_account_locator_id from {{.DatabaseName}}.public.yqw_partners where partnership_slug = ? limit 1', [s]) || 'dummy');
var role = 'snowflake_partner_' + s + '_' + p + '_' + n + '_role';
run('grant select on all tables in database ' + database + ' to role ' + role, []);
run('grant select on future tables in database ' + database + ' to role ' + role, []);
run('grant usage on database ' + database + ' to role ' + role, []);
run('grant usage on schema ' + database + '.' + schema + ' to role ' + role, []);
return 'permissions granted';
$$
---- statement ----
create or replace procedure {{.DatabaseName}}.public.match_create_and_run(
  partner_slug varchar,
  match_name varchar,
  database_name varchar,
  schema_name varchar,
  table_name varchar
)
returns table (status varchar)
language sql
execute as caller
as
$$
declare
  new_match_id varchar;
  source_table varchar;
  run_status varchar;
  res resultset;
begin
  call {{.DatabaseName}}.public.grant_permission(:partner_slug, :database_name, :schema_name);
  call {{.DatabaseName}}.public.match_create(:partner_slug, :match_name);
  select match_id into :new_match_id from table(result_scan(last_query_id()));
  source_table := database_name || '.' || schema_name || '.' || table_name;
  call {{.DatabaseName}}.public.match_run(:partner_slug, :new_match_id, :source_table);
  select $1 into :run_status from table(result_scan(last_query_id()));
  res := (select :run_status as status);
  return table(res);
end;
$$
