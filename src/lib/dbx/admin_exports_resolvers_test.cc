// The export, run-and-queue, ID5 and Hadron, identifier-type and token-resolver
// tables of the per-node admin layer against a real server: the statements
// they send, byte for byte, and what they do beyond the record family
// (composite keys with a timestamp, a job number read back, record-only
// tables, soft-deleted configurations left out of the back-side loaders, a
// table whose every column has a default, credentials kept out of the trace).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/admin/models/models.h"

namespace corvane::lib::dbx {
namespace {

namespace am = service::admin::models;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The record-only tables have no list type and no query starter: were the
// generator to write them, the names below would meet the generated ones
// and no longer resolve to these stand-ins.
namespace stand_in {
struct Absent {};
inline Absent GueJobs(...) { return {}; }
inline Absent DropAuditLogs(...) { return {}; }
inline Absent EventBusInboxes(...) { return {}; }
}  // namespace stand_in
namespace record_only {
using namespace am;        // NOLINT: the check needs both namespaces
using namespace stand_in;  // NOLINT
static_assert(std::is_same_v<decltype(GueJobs()), stand_in::Absent>);
static_assert(std::is_same_v<decltype(DropAuditLogs()), stand_in::Absent>);
static_assert(std::is_same_v<decltype(EventBusInboxes()), stand_in::Absent>);
}  // namespace record_only
static_assert(std::is_same_v<decltype(am::GueJob::Priority), std::int16_t>);
static_assert(std::is_same_v<decltype(am::GueJob::JobID), std::int64_t>);

class AdminExportsResolversTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  std::string One(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    std::string out;
    if (rows && rows->size() == 1) {
      EXPECT_FALSE(Scan(rows->Get(0, 0), &out));
    }
    return out;
  }

  template <typename T>
  static bool IsNoRows(const Result<T>& r) {
    return !r.has_value() && r.error() == ErrNoRows();
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  std::shared_ptr<am::ExportConfiguration> NewConfiguration() {
    auto audience = std::make_shared<am::Audience>();
    static int expressions = 0;
    audience->ExpressionID = "expression-" + std::to_string(++expressions);  // one audience an expression
    auto a = Inserted(audience);
    auto c = std::make_shared<am::ExportConfiguration>();
    c->AudienceID = a->ID;
    return c;
  }
};

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class AdminExportsResolversGoldenTest : public AdminExportsResolversTest {
 protected:
  void SetUp() override {
    AdminExportsResolversTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }
};

struct GoldenCase {
  const char* name;
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

TEST_F(AdminExportsResolversGoldenTest, StatementsAsSent) {
  const Context plain;
  const Time t0 = Time::FromUnixMicros(1700000000123456);
  const std::vector<GoldenCase> cases = {
      {"export configuration insert and update",
       [&](const Context& ctx) {
         am::ExportConfiguration c;
         c.AudienceID = "aud-1";
         ASSERT_FALSE(c.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(c.ID.empty());
         EXPECT_GT(c.Number, 0);
         ASSERT_EQ(c.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(c.Delete(ctx, conn(), false).value(), 1);
         EXPECT_TRUE(IsNoRows(am::FindExportConfiguration(ctx, conn(), c.ID)));
       },
       {R"(INSERT INTO "export_configurations" ("created_at","updated_at","audience_id") VALUES ($1,$2,$3) RETURNING "number","identifiers_filter","deleted_at","cleanroom_schema_id","cleanroom_member_name","trigger_on_match_success","destination_id","dv360_attr_id","id","file_attr_id","tiktok_attr_id","ttd_attr_id","export_schedule_id","amazon_dsp_attr_id","meta_ads_attr_id","google_ads_attr_id","display_name","description","cm360_attr_id")",
        R"(UPDATE "export_configurations" SET "number"=$1,"identifiers_filter"=$2,"updated_at"=$3,"deleted_at"=$4,"cleanroom_schema_id"=$5,"cleanroom_member_name"=$6,"trigger_on_match_success"=$7,"audience_id"=$8,"destination_id"=$9,"dv360_attr_id"=$10,"file_attr_id"=$11,"tiktok_attr_id"=$12,"ttd_attr_id"=$13,"export_schedule_id"=$14,"amazon_dsp_attr_id"=$15,"meta_ads_attr_id"=$16,"google_ads_attr_id"=$17,"display_name"=$18,"description"=$19,"cm360_attr_id"=$20 WHERE "id"=$21)",
        R"(UPDATE "export_configurations" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(select * from "export_configurations" where "id"=$1 and "deleted_at" is null)"}},
      {"export configuration relation setters",
       [&](const Context& ctx) {
         auto c = std::make_shared<am::ExportConfiguration>();
         c->ID = "cfg-1";
         auto dv = std::make_shared<am::DV360ExportAttr>();
         dv->ID = "dv-1";
         ASSERT_FALSE(c->SetDV360Attr(ctx, conn(), false, dv));
         EXPECT_EQ(c->DV360AttrID, NullString("dv-1"));
         EXPECT_EQ(dv->GetDV360AttrExportConfiguration(), c);
         auto e = std::make_shared<am::Export>();
         e->ID = "exp-1";
         ASSERT_FALSE(c->AddExports(ctx, conn(), false, {e}));
         EXPECT_EQ(e->ExportConfigurationID, "cfg-1");
         ASSERT_FALSE(c->RemoveTTDAttr(ctx, conn(), nullptr));
         auto dsp = std::make_shared<am::ExportConfigurationAmazonDSPAttr>();
         dsp->ID = "dsp-1";
         ASSERT_FALSE(dsp->SetAmazonDSPAttrExportConfigurations(ctx, conn(), false, {}));
       },
       {R"(UPDATE "export_configurations" SET "dv360_attr_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "exports" SET "export_configuration_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "export_configurations" SET "ttd_attr_id"=$1 WHERE "id"=$2)",
        R"(update "export_configurations" set "amazon_dsp_attr_id" = null where "amazon_dsp_attr_id" = $1)"}},
      {"platform attribute inserts",
       [&](const Context& ctx) {
         am::DV360ExportAttr dv;
         dv.CustomerMatchAudienceID = "cma";
         ASSERT_FALSE(dv.Insert(ctx, conn(), Columns::Infer()));
         am::TiktokExportAttr tt;
         tt.CustomAudienceID = "ca";
         tt.ID = "tt-1";
         ASSERT_FALSE(tt.Insert(ctx, conn(), Columns::Infer()));
         am::TTDExportAttr ttd;
         ASSERT_FALSE(ttd.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(ttd.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ExportConfigurationCM360Attr cm;
         ASSERT_FALSE(cm.Insert(ctx, conn(), Columns::Infer()));
         am::ExportConfigurationMetaAdsAttr meta;
         meta.AdAccountID = "";
         ASSERT_FALSE(meta.Insert(ctx, conn(), Columns::Infer()));
         am::ExportConfigurationMetaAdsAttr meta2;
         meta2.AdAccountID = "acct";
         ASSERT_FALSE(meta2.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "dv360_export_attrs" ("customer_match_audience_id","ttl_days") VALUES ($1,$2) RETURNING "number","id")",
        R"(INSERT INTO "tiktok_export_attrs" ("custom_audience_id","id") VALUES ($1,$2) RETURNING "number","export_action")",
        R"(INSERT INTO "ttd_export_attrs" ("segment","ttl_days") VALUES ($1,$2) RETURNING "number","id")",
        R"(UPDATE "ttd_export_attrs" SET "number"=$1,"segment"=$2,"ttl_days"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "export_configuration_cm360_attrs" ("ttl_days") VALUES ($1) RETURNING "id")",
        R"(INSERT INTO "export_configuration_meta_ads_attrs" ("ad_account_id") VALUES ($1) RETURNING "id","custom_audience_id")",
        R"(INSERT INTO "export_configuration_meta_ads_attrs" ("ad_account_id") VALUES ($1) ON CONFLICT ("id") DO UPDATE SET "custom_audience_id" = EXCLUDED."custom_audience_id","ad_account_id" = EXCLUDED."ad_account_id" RETURNING "id", "custom_audience_id")"}},
      {"google ads attributes: every column has a default",
       [&](const Context& ctx) {
         am::ExportConfigurationGoogleAdsAttr g;
         ASSERT_FALSE(g.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(g.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ExportConfigurationGoogleAdsAttr skipped;
         ASSERT_FALSE(skipped.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(skipped.ID.empty());
         EXPECT_FALSE(skipped.CreatedAt.IsZero());  // the database's value, read back
         am::ExportConfigurationGoogleAdsAttr none;
         ASSERT_FALSE(none.Insert(ctx, conn(), Columns::None()));
         EXPECT_TRUE(none.ID.empty());
         // The creation time survives a conflict: the upsert reads it back.
         am::ExportConfigurationGoogleAdsAttr up;
         ASSERT_FALSE(up.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "export_configuration_google_ads_attrs" ("created_at","updated_at") VALUES ($1,$2) RETURNING "id","customer_match_audience_id","ttl_days")",
        R"(UPDATE "export_configuration_google_ads_attrs" SET "customer_match_audience_id"=$1,"updated_at"=$2,"ttl_days"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "export_configuration_google_ads_attrs" DEFAULT VALUES RETURNING "id","customer_match_audience_id","created_at","updated_at","ttl_days")",
        R"(INSERT INTO "export_configuration_google_ads_attrs" DEFAULT VALUES)",
        R"(INSERT INTO "export_configuration_google_ads_attrs" ("created_at", "updated_at") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "customer_match_audience_id" = EXCLUDED."customer_match_audience_id","updated_at" = EXCLUDED."updated_at","ttl_days" = EXCLUDED."ttl_days" RETURNING "id", "customer_match_audience_id", "created_at", "ttl_days")"}},
      {"file export attributes",
       [&](const Context& ctx) {
         am::FileExportAttr f;
         f.FileName = "out.csv";
         f.Format = "id";
         ASSERT_FALSE(f.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "file_export_attrs" ("file_name","format") VALUES ($1,$2) RETURNING "number","id_format_kind","id_format_type_prefix","id_format_type_column","id_format_include_header","cluster_format_include_traits","cluster_format_include_sources","override_existing","export_metadata","id","cluster_format_kind","cluster_format_include_typed_traits","segment_aggregation","use_gzip_compression","id_format_include_audiences","partition_by_date","partition_by_audience_key_value","partition_by_external_id")",
        R"(UPDATE "file_export_attrs" SET "number"=$1,"file_name"=$2,"format"=$3,"id_format_kind"=$4,"id_format_type_prefix"=$5,"id_format_type_column"=$6,"id_format_include_header"=$7,"cluster_format_include_traits"=$8,"cluster_format_include_sources"=$9,"override_existing"=$10,"export_metadata"=$11,"cluster_format_kind"=$12,"cluster_format_include_typed_traits"=$13,"segment_aggregation"=$14,"use_gzip_compression"=$15,"id_format_include_audiences"=$16,"partition_by_date"=$17,"partition_by_audience_key_value"=$18,"partition_by_external_id"=$19 WHERE "id"=$20)"}},
      {"exports and attempts",
       [&](const Context& ctx) {
         am::Export e;
         e.State = "queued";
         e.ExportConfigurationID = "cfg-1";
         ASSERT_FALSE(e.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(e.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ExportAttempt a;
         a.Name = "try";
         a.DestinationID = "dst-1";
         a.TriggerSource = "manual";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         auto attempt = std::make_shared<am::ExportAttempt>(a);
         auto d = std::make_shared<am::Destination>();
         d->ID = "dst-2";
         ASSERT_FALSE(attempt->SetDestination(ctx, conn(), false, d));
       },
       {R"(INSERT INTO "exports" ("state","created_at","updated_at","export_configuration_id") VALUES ($1,$2,$3,$4) RETURNING "number","last_error","export_filename","trigger","cached_insight_id","id","ads_offline_job_ids")",
        R"(UPDATE "exports" SET "number"=$1,"state"=$2,"last_error"=$3,"updated_at"=$4,"export_filename"=$5,"trigger"=$6,"cached_insight_id"=$7,"export_configuration_id"=$8,"ads_offline_job_ids"=$9 WHERE "id"=$10)",
        R"(INSERT INTO "export_attempts" ("name","destination_id","created_at","updated_at","trigger_source") VALUES ($1,$2,$3,$4,$5) RETURNING "id","cached_insights_id","start_time","end_time","state","error_message","attempt_count","audiences","metadata","internal_error_message","kind")",
        R"(UPDATE "export_attempts" SET "destination_id"=$1 WHERE "id"=$2)"}},
      {"schedules",
       [&](const Context& ctx) {
         auto s = std::make_shared<am::Schedule>();
         s->StartTime = t0;
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(s->SetExportScheduleExportConfigurations(ctx, conn(), false, {}));
       },
       {R"(INSERT INTO "schedules" ("start_time","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","end_time","next_run_time","period","paused")",
        R"(UPDATE "schedules" SET "start_time"=$1,"end_time"=$2,"next_run_time"=$3,"period"=$4,"paused"=$5,"updated_at"=$6 WHERE "id"=$7)",
        R"(update "export_configurations" set "export_schedule_id" = null where "export_schedule_id" = $1)"}},
      {"operations, runs and operation schedules",
       [&](const Context& ctx) {
         auto op = std::make_shared<am::Operation>();
         op->Name = "op-1";
         op->CreateTime = t0;
         ASSERT_FALSE(op->Insert(ctx, conn(), Columns::Infer()));
         auto run = std::make_shared<am::OperationRun>();
         run->Name = "run-1";
         ASSERT_FALSE(run->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(run->SetOperationNameOperation(ctx, conn(), false, op));
         ASSERT_FALSE(run->RemoveOperationNameOperation(ctx, conn(), op));
         am::OperationSchedule os;
         os.Name = "nightly";
         os.Cron = "0 3 * * *";
         os.Metadata.Text = "{}";
         ASSERT_FALSE(os.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(os.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "operations" ("name","create_time") VALUES ($1,$2) RETURNING "metadata","response","error_code","error_msg","finish_time","dedup_key","execution_handle")",
        R"(INSERT INTO "operation_runs" ("name","create_time","finish_time") VALUES ($1,$2,$3) RETURNING "operation_name","error_code","error_msg")",
        R"(UPDATE "operation_runs" SET "operation_name"=$1 WHERE "name"=$2)",
        R"(UPDATE "operation_runs" SET "operation_name"=$1 WHERE "name"=$2)",
        R"(INSERT INTO "operation_schedules" ("name","cron","metadata") VALUES ($1,$2,$3))",
        R"(INSERT INTO "operation_schedules" ("name", "cron", "metadata") VALUES ($1,$2,$3) ON CONFLICT ("name") DO UPDATE SET "cron" = EXCLUDED."cron","metadata" = EXCLUDED."metadata" RETURNING "name")"}},
      {"event bus inbox: three key columns",
       [&](const Context& ctx) {
         am::EventBusInbox m;
         m.ID = "msg-1";
         m.ConsumerName = "c";
         m.HookID = "h";
         m.Attributes.Text = "{}";
         ASSERT_FALSE(m.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(m.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_TRUE(am::FindEventBusInbox(ctx, conn(), "msg-1", "c", "h").has_value());
         ASSERT_TRUE(am::EventBusInboxExists(ctx, conn(), "msg-1", "c", "h").value());
         ASSERT_EQ(m.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "event_bus_inbox" ("id","consumer_name","hook_id","publisher_id","attributes","payload","create_time") VALUES ($1,$2,$3,$4,$5,$6,$7))",
        R"(UPDATE "event_bus_inbox" SET "publisher_id"=$1,"attributes"=$2,"payload"=$3,"create_time"=$4 WHERE "id"=$5 AND "consumer_name"=$6 AND "hook_id"=$7)",
        R"(INSERT INTO "event_bus_inbox" ("id", "consumer_name", "hook_id", "publisher_id", "attributes", "payload", "create_time") VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT ("id", "consumer_name", "hook_id") DO UPDATE SET "publisher_id" = EXCLUDED."publisher_id","attributes" = EXCLUDED."attributes","payload" = EXCLUDED."payload","create_time" = EXCLUDED."create_time" RETURNING "id", "consumer_name", "hook_id")",
        R"(select * from "event_bus_inbox" where "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3)",
        R"(select exists(select 1 from "event_bus_inbox" where "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3 limit 1))",
        R"(DELETE FROM "event_bus_inbox" WHERE "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3)"}},
      {"drop audit log: four key columns, one a time",
       [&](const Context& ctx) {
         am::DropAuditLog d;
         d.DataBrokerID = "b";
         d.ListType = "l";
         d.DropID = "d";
         d.DownloadedAt = t0;
         ASSERT_FALSE(d.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(d.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(d.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(d.Reload(ctx, conn()));
         ASSERT_TRUE(d.Exists(ctx, conn()).value());
         ASSERT_EQ(d.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "drop_audit_log" ("data_broker_id","list_type","drop_id","downloaded_at","hash","downloaded_filename","download_workflow_id","created_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "status_reported","status_reported_at","response_filename","upload_workflow_id","matched_provider_node_ids","is_exempt")",
        R"(UPDATE "drop_audit_log" SET "hash"=$1,"downloaded_filename"=$2,"download_workflow_id"=$3,"status_reported"=$4,"status_reported_at"=$5,"response_filename"=$6,"upload_workflow_id"=$7,"matched_provider_node_ids"=$8,"is_exempt"=$9 WHERE "data_broker_id"=$10 AND "list_type"=$11 AND "drop_id"=$12 AND "downloaded_at"=$13)",
        R"(INSERT INTO "drop_audit_log" ("data_broker_id", "list_type", "drop_id", "downloaded_at", "hash", "downloaded_filename", "download_workflow_id", "created_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT ("data_broker_id", "list_type", "drop_id", "downloaded_at") DO UPDATE SET "hash" = EXCLUDED."hash","downloaded_filename" = EXCLUDED."downloaded_filename","download_workflow_id" = EXCLUDED."download_workflow_id","status_reported" = EXCLUDED."status_reported","status_reported_at" = EXCLUDED."status_reported_at","response_filename" = EXCLUDED."response_filename","upload_workflow_id" = EXCLUDED."upload_workflow_id","matched_provider_node_ids" = EXCLUDED."matched_provider_node_ids","is_exempt" = EXCLUDED."is_exempt" RETURNING "data_broker_id", "list_type", "drop_id", "downloaded_at", "status_reported", "status_reported_at", "response_filename", "upload_workflow_id", "matched_provider_node_ids", "is_exempt", "created_at")",
        R"(select * from "drop_audit_log" where "data_broker_id"=$1 AND "list_type"=$2 AND "drop_id"=$3 AND "downloaded_at"=$4)",
        R"(select exists(select 1 from "drop_audit_log" where "data_broker_id"=$1 AND "list_type"=$2 AND "drop_id"=$3 AND "downloaded_at"=$4 limit 1))",
        R"(DELETE FROM "drop_audit_log" WHERE "data_broker_id"=$1 AND "list_type"=$2 AND "drop_id"=$3 AND "downloaded_at"=$4)"}},
      {"data-subject requests and the job queue",
       [&](const Context& ctx) {
         am::DSRRequest r;
         r.SubjectIdentities.Text = "[]";
         r.Extensions.Text = "{}";
         ASSERT_FALSE(r.Insert(ctx, conn(), Columns::Infer()));
         am::PrivacyDataSubjectRequest p;
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::GueJob j;
         j.Args.Text = "{}";
         ASSERT_FALSE(j.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(j.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindGueJob(ctx, conn(), j.JobID).has_value());
       },
       {R"(INSERT INTO "dsr_requests" ("regulation","subject_request_id","subject_request_type","submitted_time","received_time","expected_completion_time","controller_id","subject_identities","extensions","encoded_request","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12) RETURNING "id","received_cancellation_time","status","results_url","results_count")",
        R"(INSERT INTO "privacy_data_subject_request" ("kind","created_at","operator","profile_id") VALUES ($1,$2,$3,$4) RETURNING "number","id")",
        R"(UPDATE "privacy_data_subject_request" SET "number"=$1,"kind"=$2,"operator"=$3,"profile_id"=$4 WHERE "id"=$5)",
        R"(INSERT INTO "gue_jobs" ("priority","run_at","job_type","args","queue","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "job_id","error_count","last_error")",
        R"(UPDATE "gue_jobs" SET "priority"=$1,"run_at"=$2,"job_type"=$3,"args"=$4,"error_count"=$5,"last_error"=$6,"queue"=$7,"updated_at"=$8 WHERE "job_id"=$9)",
        R"(select * from "gue_jobs" where "job_id"=$1)"}},
      {"ID5 configuration and keysets",
       [&](const Context& ctx) {
         am::ID5Config c;
         ASSERT_FALSE(c.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(c.ID.empty());
         ASSERT_EQ(c.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ID5Keyset k;
         ASSERT_FALSE(k.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(k.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "id5_config" DEFAULT VALUES RETURNING "id","last_successful_login_timestamp","partner_id")",
        R"(UPDATE "id5_config" SET "last_successful_login_timestamp"=$1,"partner_id"=$2 WHERE "id"=$3)",
        R"(INSERT INTO "id5_keysets" ("key_id","key1","key2","expiry","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id")",
        R"(UPDATE "id5_keysets" SET "key_id"=$1,"key1"=$2,"key2"=$3,"expiry"=$4,"updated_at"=$5 WHERE "id"=$6)"}},
      {"targeting configurations",
       [&](const Context& ctx) {
         auto w = std::make_shared<am::ID5WebTargetingConfig>();
         ASSERT_FALSE(w->Insert(ctx, conn(), Columns::Infer()));
         auto it = std::make_shared<am::IdentifierType>();
         it->ID = "it-1";
         ASSERT_FALSE(w->SetPuidIdentifier(ctx, conn(), false, it));
         ASSERT_FALSE(w->SetID5WebConfigEidTokenResolvers(ctx, conn(), false, {}));
         am::HadronTargetingConfig h;
         ASSERT_FALSE(h.Insert(ctx, conn(), Columns::Infer()));
         am::ID5CTVTargetingConfig ctv;
         ASSERT_FALSE(ctv.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(it->SetPuidIdentifierHadronTargetingConfigs(ctx, conn(), false, {}));
       },
       {R"(INSERT INTO "id5_web_targeting_configs" DEFAULT VALUES RETURNING "id","puid_identifier_id")",
        R"(UPDATE "id5_web_targeting_configs" SET "puid_identifier_id"=$1 WHERE "id"=$2)",
        R"(update "eid_token_resolvers" set "id5_web_config_id" = null where "id5_web_config_id" = $1)",
        R"(INSERT INTO "hadron_targeting_configs" ("partner_id") VALUES ($1) RETURNING "id","idfv_identifier_id","puid_identifier_id")",
        R"(INSERT INTO "id5_ctv_targeting_configs" DEFAULT VALUES RETURNING "id","idfv_identifier_id","puid_identifier_id","last_successful_login_timestamp")",
        R"(update "hadron_targeting_configs" set "puid_identifier_id" = null where "puid_identifier_id" = $1)"}},
      {"identifier types and their ID5 attributes",
       [&](const Context& ctx) {
         auto it = std::make_shared<am::IdentifierType>();
         ASSERT_FALSE(it->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(it->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto attr = std::make_shared<am::IdentifierTypeID5Attr>();
         ASSERT_FALSE(attr->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(it->SetID5Attr(ctx, conn(), false, attr));
         EXPECT_EQ(attr->GetID5AttrIdentifierType(), it);
         ASSERT_FALSE(attr->RemoveID5AttrIdentifierType(ctx, conn(), it));
         EXPECT_FALSE(it->ID5AttrID.Valid);
       },
       {R"(INSERT INTO "identifier_types" ("long_name","slug","created_at","updated_at","name") VALUES ($1,$2,$3,$4,$5) RETURNING "number","id","description","id5_attr_id","scope")",
        R"(UPDATE "identifier_types" SET "number"=$1,"long_name"=$2,"slug"=$3,"updated_at"=$4,"description"=$5,"name"=$6,"id5_attr_id"=$7,"scope"=$8 WHERE "id"=$9)",
        R"(INSERT INTO "identifier_type_id5_attrs" DEFAULT VALUES RETURNING "id","enable_decryption","mutual_client_partner_id","last_successful_login_timestamp")",
        R"(UPDATE "identifier_types" SET "id5_attr_id"=$1 WHERE "id"=$2)",
        // Unlinks the row only while it still names this record.
        R"(UPDATE "identifier_types" SET "id5_attr_id"=$1 WHERE "id"=$2 AND "id5_attr_id"=$3)"}},
      {"token resolvers and provider configurations",
       [&](const Context& ctx) {
         am::EidTokenResolver r;
         r.ResolverKind = "uid2";
         r.DisplayName = "UID2";
         ASSERT_FALSE(r.Insert(ctx, conn(), Columns::Infer()));
         am::UID2TokenConfig u;
         ASSERT_FALSE(u.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(u.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::UID2TokenConfig fresh;
         ASSERT_FALSE(fresh.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         am::YahooConnectIDTokenConfig y;
         y.ClientID = "client";
         y.PublisherID = 7;
         ASSERT_FALSE(y.Insert(ctx, conn(), Columns::Infer()));
         am::EpsilonPublinkIDTokenConfig ep;
         ASSERT_FALSE(ep.Insert(ctx, conn(), Columns::Infer()));
         auto lr = std::make_shared<am::LiverampAtsTargetingConfig>();
         ASSERT_FALSE(lr->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(lr->SetLiverampAtsConfigEidTokenResolvers(ctx, conn(), false, {}));
         am::CorvaneResolverConfig cr;
         cr.TargetableIdentifierTypes = StringArray{"a", "b\"c"};
         ASSERT_FALSE(cr.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "eid_token_resolvers" ("resolver_kind","display_name","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","description","enabled","uid2_config_id","yahoo_config_id","epsilon_config_id","corvane_config_id","hadron_config_id","liveramp_ats_config_id","id5_config_id","id5_ctv_config_id","first_party_limit","third_party_limit","last_enable_updated_at","last_enable_updated_by","id5_web_config_id")",
        R"(INSERT INTO "uid2_token_configs" DEFAULT VALUES RETURNING "number","publisher_key","publisher_secret","id")",
        R"(UPDATE "uid2_token_configs" SET "number"=$1,"publisher_key"=$2,"publisher_secret"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "uid2_token_configs" DEFAULT VALUES ON CONFLICT ("id") DO UPDATE SET "number" = EXCLUDED."number","publisher_key" = EXCLUDED."publisher_key","publisher_secret" = EXCLUDED."publisher_secret" RETURNING "number", "publisher_key", "publisher_secret", "id")",
        R"(INSERT INTO "yahoo_connect_id_token_configs" ("client_id","publisher_id") VALUES ($1,$2) RETURNING "id","last_successful_login_timestamp","private_key","key_id")",
        R"(INSERT INTO "epsilon_publink_id_token_configs" ("api_key") VALUES ($1) RETURNING "id")",
        R"(INSERT INTO "liveramp_ats_targeting_configs" ("placement_id") VALUES ($1) RETURNING "id")",
        R"(update "eid_token_resolvers" set "liveramp_ats_config_id" = null where "liveramp_ats_config_id" = $1)",
        R"(INSERT INTO "corvane_resolver_configs" ("targetable_identifier_types") VALUES ($1) RETURNING "id")"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- composite keys ----------------------------------------------------------------

TEST_F(AdminExportsResolversTest, InboxRowsSharingAnIDAreDistinct) {
  std::vector<am::EventBusInbox> rows(3);
  const char* hooks[] = {"h1", "h2", "h1"};
  const char* consumers[] = {"c", "c", "d"};
  for (int i = 0; i < 3; ++i) {
    rows[i].ID = "msg";
    rows[i].ConsumerName = consumers[i];
    rows[i].HookID = hooks[i];
    rows[i].PublisherID = "p";
    rows[i].Attributes.Text = "{}";
    rows[i].Payload = Bytes::From("x");
    ASSERT_FALSE(rows[i].Insert(Context(), conn(), Columns::Infer()));
  }
  rows[1].PublisherID = "changed";
  ASSERT_EQ(rows[1].Update(Context(), conn(), Columns::Infer()).value(), 1);
  EXPECT_EQ(am::FindEventBusInbox(Context(), conn(), "msg", "c", "h1").value()->PublisherID, "p");
  EXPECT_EQ(am::FindEventBusInbox(Context(), conn(), "msg", "c", "h2").value()->PublisherID, "changed");
  EXPECT_TRUE(IsNoRows(am::FindEventBusInbox(Context(), conn(), "msg", "c", "h3")));

  ASSERT_EQ(rows[0].Delete(Context(), conn()).value(), 1);
  EXPECT_FALSE(am::EventBusInboxExists(Context(), conn(), "msg", "c", "h1").value());
  EXPECT_TRUE(am::EventBusInboxExists(Context(), conn(), "msg", "c", "h2").value());
  EXPECT_TRUE(am::EventBusInboxExists(Context(), conn(), "msg", "d", "h1").value());
}

TEST_F(AdminExportsResolversTest, DropKeyedByATimeFromTheClockIsFoundAgain) {
  am::DropAuditLog first;
  first.DataBrokerID = "broker";
  first.ListType = "list";
  first.DropID = "drop";
  first.DownloadedAt = Time::Now();
  first.Hash = "h1";
  am::DropAuditLog second = first;
  second.DownloadedAt = Time::FromUnixMicros(first.DownloadedAt.UnixMicros() + 1);
  second.Hash = "h2";
  ASSERT_FALSE(first.Insert(Context(), conn(), Columns::Infer()));
  ASSERT_FALSE(second.Insert(Context(), conn(), Columns::Infer()));

  auto found = am::FindDropAuditLog(Context(), conn(), "broker", "list", "drop", first.DownloadedAt);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->Hash, "h1");
  EXPECT_EQ((*found)->DownloadedAt, first.DownloadedAt);

  first.StatusReported = NullString("reported");
  ASSERT_EQ(first.Update(Context(), conn(), Columns::Infer()).value(), 1);
  ASSERT_FALSE(first.Reload(Context(), conn()));
  EXPECT_EQ(first.StatusReported, NullString("reported"));
  ASSERT_FALSE(second.Reload(Context(), conn()));
  EXPECT_FALSE(second.StatusReported.Valid);

  ASSERT_EQ(first.Delete(Context(), conn()).value(), 1);
  EXPECT_FALSE(am::DropAuditLogExists(Context(), conn(), "broker", "list", "drop", first.DownloadedAt).value());
  EXPECT_TRUE(second.Exists(Context(), conn()).value());
  EXPECT_TRUE(IsNoRows(am::FindDropAuditLog(Context(), conn(), "broker", "list", "drop", first.DownloadedAt)));
}

// --- the job queue ---------------------------------------------------------------------

TEST_F(AdminExportsResolversTest, JobNumberComesBackAndPriorityIsASmallint) {
  am::GueJob a;
  a.Priority = -32768;
  a.Args.Text = R"({"k": 1})";
  a.Queue = "q";
  ASSERT_FALSE(a.Insert(Context(), conn(), Columns::Infer()));
  am::GueJob b = a;
  b.JobID = 0;
  b.Priority = 32767;
  ASSERT_FALSE(b.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_GT(a.JobID, 0);
  EXPECT_NE(a.JobID, b.JobID);
  EXPECT_EQ(a.ErrorCount, 0);
  EXPECT_FALSE(a.LastError.Valid);

  EXPECT_EQ(One("select pg_typeof(priority)::text from gue_jobs limit 1"), "smallint");
  auto found = am::FindGueJob(Context(), conn(), b.JobID);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->Priority, 32767);
  EXPECT_TRUE(IsNoRows(am::FindGueJob(Context(), conn(), b.JobID + 1000)));
  EXPECT_FALSE(am::GueJobExists(Context(), conn(), b.JobID + 1000).value());

  // A job number the caller gives is written and not read back.
  am::GueJob given = a;
  given.JobID = 900;
  ClearTrace();
  ASSERT_FALSE(given.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(), ElementsAre(
      R"(INSERT INTO "gue_jobs" ("job_id","priority","run_at","job_type","args","queue","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "error_count","last_error")"));
  EXPECT_EQ(given.JobID, 900);
}

// --- back-side loaders and the soft delete of export configurations ----------------------

TEST_F(AdminExportsResolversTest, SoftDeletedConfigurationIsLeftOutOfBackSideLoaders) {
  ASSERT_FALSE(DropForeignKeys());  // audiences name expressions that are not stored here
  auto dv = Inserted(std::make_shared<am::DV360ExportAttr>());
  auto dsp = std::make_shared<am::ExportConfigurationAmazonDSPAttr>();
  dsp->AudienceMetadataID = "meta";
  dsp->Region = "eu";
  Inserted(dsp);

  auto gone = Inserted(NewConfiguration());
  auto live = Inserted(NewConfiguration());
  ASSERT_FALSE(dv->SetDV360AttrExportConfiguration(Context(), conn(), false, gone));
  ASSERT_FALSE(dsp->AddAmazonDSPAttrExportConfigurations(Context(), conn(), false, {gone, live}));
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  // One-to-one: the soft-deleted configuration is not loaded.
  auto fresh_dv = am::FindDV360ExportAttr(Context(), conn(), dv->ID).value();
  ClearTrace();
  ASSERT_FALSE(fresh_dv->L.LoadDV360AttrExportConfiguration(Traced(), conn(), true, *fresh_dv));
  EXPECT_EQ(fresh_dv->GetDV360AttrExportConfiguration(), nullptr);
  EXPECT_EQ(fresh_dv->DV360AttrExportConfiguration().Count(Context(), conn()).value(), 0);

  // To-many: only the live one.
  am::ExportConfigurationAmazonDSPAttrSlice list{
      am::FindExportConfigurationAmazonDSPAttr(Context(), conn(), dsp->ID).value()};
  ASSERT_FALSE(list[0]->L.LoadAmazonDSPAttrExportConfigurations(Traced(), conn(), false, list));
  EXPECT_THAT(TracedSqls(), ElementsAre(
      R"(SELECT * FROM "export_configurations" WHERE ("export_configurations"."dv360_attr_id" IN ($1)) AND (export_configurations.deleted_at is null);)",
      R"(SELECT * FROM "export_configurations" WHERE ("export_configurations"."amazon_dsp_attr_id" IN ($1)) AND (export_configurations.deleted_at is null);)"));
  auto loaded = list[0]->GetAmazonDSPAttrExportConfigurations();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->ID, live->ID);
  EXPECT_EQ(loaded[0]->GetAmazonDSPAttr(), list[0]);
  EXPECT_EQ(list[0]->AmazonDSPAttrExportConfigurations().Count(Context(), conn()).value(), 1);

  // The Set of the to-many side still clears the deleted row's key.
  ASSERT_FALSE(dsp->SetAmazonDSPAttrExportConfigurations(Context(), conn(), false, {}));
  EXPECT_EQ(One("select count(*)::text from export_configurations where amazon_dsp_attr_id is not null"),
            "0");
}

// --- SetUID2Config and the credential columns --------------------------------------------

TEST_F(AdminExportsResolversTest, SetUID2ConfigWithInsertFollowsItsRoad) {
  auto resolver = std::make_shared<am::EidTokenResolver>();
  resolver->ResolverKind = "uid2";
  resolver->DisplayName = "UID2";
  Inserted(resolver);
  auto cfg = std::make_shared<am::UID2TokenConfig>();
  cfg->PublisherKey = NullString("PUBLISHER-KEY-TEXT");

  ClearTrace();
  ASSERT_FALSE(resolver->SetUID2Config(Traced(), conn(), true, cfg));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sql,
            R"(INSERT INTO "uid2_token_configs" ("publisher_key") VALUES ($1) RETURNING "number","publisher_secret","id")");
  EXPECT_EQ(sent[0].args, "[<redacted>]");
  EXPECT_EQ(sent[1].sql, R"(UPDATE "eid_token_resolvers" SET "uid2_config_id"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[1].args, "[" + cfg->ID + " " + resolver->ID + "]");

  EXPECT_FALSE(cfg->ID.empty());
  EXPECT_EQ(resolver->UID2ConfigID, NullString(cfg->ID));
  EXPECT_EQ(resolver->GetUID2Config(), cfg);
  EXPECT_THAT(cfg->GetUID2ConfigEidTokenResolvers(), ElementsAre(resolver));
  EXPECT_EQ(am::FindEidTokenResolver(Context(), conn(), resolver->ID).value()->UID2ConfigID,
            NullString(cfg->ID));

  // A failing insert is wrapped, and nothing is updated.
  auto taken = std::make_shared<am::UID2TokenConfig>();
  taken->ID = cfg->ID;
  taken->Number = cfg->Number;
  ClearTrace();
  Error err = resolver->SetUID2Config(Traced(), conn(), true, taken);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith(
                                 "failed to insert into foreign table: models: unable to insert into uid2_token_configs: "));
  EXPECT_EQ(TracedStatements().size(), 1u);
  EXPECT_EQ(resolver->GetUID2Config(), cfg);
}

TEST_F(AdminExportsResolversTest, CredentialsNeverReachTheTrace) {
  const std::vector<std::string> secrets = {"KEYSET-ONE", "KEYSET-TWO", "PUB-KEY", "PUB-SECRET",
                                            "PRIVATE-KEY", "API-KEY"};
  ClearTrace();
  const Context ctx = Traced();

  am::ID5Keyset k;
  k.KeyID = 1;
  k.Key1 = secrets[0];
  k.Key2 = secrets[1];
  ASSERT_FALSE(k.Insert(ctx, conn(), Columns::Infer()));
  ASSERT_EQ(k.Update(ctx, conn(), Columns::Infer()).value(), 1);
  ASSERT_FALSE(k.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));

  auto u = std::make_shared<am::UID2TokenConfig>();
  u->PublisherKey = NullString(secrets[2]);
  u->PublisherSecret = NullString(secrets[3]);
  ASSERT_FALSE(u->Insert(ctx, conn(), Columns::Infer()));
  ASSERT_EQ(u->Update(ctx, conn(), Columns::Infer()).value(), 1);
  am::UID2TokenConfigSlice us{u};
  ASSERT_EQ(us.UpdateAll(ctx, conn(), {{"publisher_secret", secrets[3]}}).value(), 1);
  ASSERT_EQ(am::UID2TokenConfigs({qm::Where("id = ?", u->ID)})
                .UpdateAll(ctx, conn(), {{"publisher_key", secrets[2]}})
                .value(),
            1);

  am::YahooConnectIDTokenConfig y;
  y.ClientID = "c";
  y.PrivateKey = secrets[4];
  ASSERT_FALSE(y.Insert(ctx, conn(), Columns::Infer()));
  ASSERT_FALSE(y.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));

  am::EpsilonPublinkIDTokenConfig e;
  e.APIKey = secrets[5];
  ASSERT_FALSE(e.Insert(ctx, conn(), Columns::Infer()));
  ASSERT_EQ(e.Update(ctx, conn(), Columns::Infer()).value(), 1);

  const std::string trace = this->trace();
  for (const std::string& s : secrets) EXPECT_THAT(trace, Not(HasSubstr(s))) << s;
  EXPECT_THAT(trace, HasSubstr("<redacted>"));
  // Stored as the caller gave them.
  EXPECT_EQ(One("select key1 || key2 from id5_keysets"), secrets[0] + secrets[1]);
  EXPECT_EQ(One("select api_key from epsilon_publink_id_token_configs"), secrets[5]);
}

}  // namespace
}  // namespace corvane::lib::dbx
