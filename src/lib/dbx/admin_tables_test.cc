// The node registry, settings and reference tables of the per-node admin
// layer against a real server: the statements they send, byte for byte, and
// what each table does beyond the record family (name-keyed relations, a
// self relation, a key-only table, generated and secret columns, JSON
// documents, soft-deleted rows in loaders).
#include <functional>
#include <memory>
#include <string>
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
using ::testing::IsEmpty;
using ::testing::Not;

class AdminTablesTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  void Sql(const std::string& sql) {
    Error err = conn().ExecScript(Context(), sql);
    ASSERT_FALSE(err) << err.Message();
  }

  std::int64_t Count(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    std::int64_t n = -1;
    if (rows && rows->size() == 1) {
      EXPECT_FALSE(Scan(rows->Get(0, 0), &n));
    }
    return n;
  }

  static std::shared_ptr<am::Tenant> Node(const std::string& id) {
    auto t = std::make_shared<am::Tenant>();
    for (std::string* f : {&t->Auth0ClientID, &t->Auth0OrgID, &t->Host, &t->CertDer, &t->Auth0Audience,
                           &t->FabricGraphName, &t->BigqueryDataset, &t->BigquerySharedDataset,
                           &t->GraphBigtableTablePrefix, &t->InstanceServiceAccountEmail,
                           &t->NodeKind, &t->NodeTier}) {
      *f = id + "-x";
    }
    t->ID = id;
    t->CertPrivDer = "PRIVATE-KEY-" + id;
    return t;
  }

  std::shared_ptr<am::Tenant> NewNode(const std::string& id) {
    auto t = Node(id);
    Error err = t->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return t;
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static std::shared_ptr<am::Project> NewProjectRecord(const std::string& name) {
    auto p = std::make_shared<am::Project>();
    p->Name = name;
    p->GCPProjectID = name + "-gcp";
    p->GCPProjectNumber = 42;
    p->RootServiceAccountEmail = "root@" + name;
    p->GatewayServiceAccountEmail = "gw@" + name;
    return p;
  }
};

template <typename List>
std::vector<std::string> IDs(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->ID);
  return out;
}

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class AdminTablesGoldenTest : public AdminTablesTest {
 protected:
  void SetUp() override {
    AdminTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }
};

struct GoldenCase {
  const char* name;
  // Prepares with an untraced context, then runs the operation under `ctx`.
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

TEST_F(AdminTablesGoldenTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"tenant slice UpdateAll",
       [&](const Context& ctx) {
         am::TenantSlice list{NewNode("g1"), NewNode("g2")};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"state", "s"}, {"host", "h"}}).value(), 2);
       },
       {R"(UPDATE "tenants" SET "host"=$1,"state"=$2 WHERE ("id"=$3) OR ("id"=$4))"}},
      {"tenant find, exists, reload all, delete",
       [&](const Context& ctx) {
         am::TenantSlice list{NewNode("g3"), NewNode("g4")};
         ASSERT_TRUE(am::FindTenant(ctx, conn(), "g3").has_value());
         ASSERT_TRUE(am::TenantExists(ctx, conn(), "g3").value());
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list[0]->Delete(ctx, conn()).value(), 1);
       },
       {R"(select * from "tenants" where "id"=$1)",
        R"(select exists(select 1 from "tenants" where "id"=$1 limit 1))",
        R"(SELECT "tenants".* FROM "tenants" WHERE ("id"=$1) OR ("id"=$2))",
        R"(DELETE FROM "tenants" WHERE "id"=$1)"}},
      {"node relation setters",
       [&](const Context& ctx) {
         auto n = NewNode("g5");
         auto org = std::make_shared<am::Organization>();
         org->Name = "org-set";
         auto vault = std::make_shared<am::TenantVault>();
         vault->ID = "vault-set";
         ASSERT_FALSE(n->SetTenantOrganization(ctx, conn(), false, org));
         ASSERT_FALSE(n->SetTenantVault(ctx, conn(), false, vault));
         ASSERT_FALSE(n->RemoveTenantVault(ctx, conn(), vault));
         auto invite = std::make_shared<am::PartnershipInvite>();
         invite->Name = "invite-1";
         ASSERT_FALSE(n->AddInviterTenantPartnershipInvites(ctx, conn(), false, {invite}));
         ASSERT_FALSE(n->SetInviteeTenantPartnershipInvites(ctx, conn(), false, {invite}));
         auto provider = std::make_shared<am::DatahubProvider>();
         provider->ID = "provider-1";
         ASSERT_FALSE(n->AddProviderNodeDatahubProviders(ctx, conn(), false, {provider}));
         auto theme = std::make_shared<am::Theme>();
         theme->Name = "theme-set";
         ASSERT_FALSE(org->SetOrganizationTheme(ctx, conn(), false, theme));
         ASSERT_FALSE(org->SetProjects(ctx, conn(), false, {}));
         EXPECT_EQ(invite->InviterTenant, "g5");
         EXPECT_EQ(invite->InviteeTenant, NullString("g5"));
         EXPECT_EQ(provider->ProviderNodeID, "g5");
       },
       {R"(UPDATE "tenants" SET "organization"=$1 WHERE "id"=$2)",
        R"(UPDATE "tenants" SET "tenant_vaults_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "tenants" SET "tenant_vaults_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "partnership_invites" SET "inviter_tenant"=$1 WHERE "name"=$2)",
        R"(update "partnership_invites" set "invitee_tenant" = null where "invitee_tenant" = $1)",
        R"(UPDATE "partnership_invites" SET "invitee_tenant"=$1 WHERE "name"=$2)",
        R"(UPDATE "datahub_providers" SET "provider_node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "organizations" SET "theme"=$1 WHERE "name"=$2)",
        R"(update "projects" set "organization" = null where "organization" = $1)"}},
      {"tenant vault inserts",
       [&](const Context& ctx) {
         am::TenantVault v;
         ASSERT_FALSE(v.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(v.ID.empty());
         am::TenantVault none;
         ASSERT_FALSE(none.Insert(ctx, conn(), Columns::None()));
         EXPECT_TRUE(none.ID.empty());
       },
       {R"(INSERT INTO "tenant_vaults" DEFAULT VALUES RETURNING "id","vault_outputs","vault_outputs_updated_at","vault_workspace","vault_id")",
        R"(INSERT INTO "tenant_vaults" DEFAULT VALUES)"}},
      {"organization update",
       [&](const Context& ctx) {
         am::Organization o;
         o.Name = "org-g";
         ASSERT_FALSE(o.Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(o.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(UPDATE "organizations" SET "theme"=$1,"invite_zone"=$2,"register_host"=$3,"updated_at"=$4 WHERE "name"=$5)"}},
      {"project insert and update",
       [&](const Context& ctx) {
         auto p = NewProjectRecord("proj-g");
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "projects" ("name","gcp_project_id","gcp_project_number","root_service_account_email","gateway_service_account_email","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "organization")",
        R"(UPDATE "projects" SET "gcp_project_id"=$1,"gcp_project_number"=$2,"root_service_account_email"=$3,"gateway_service_account_email"=$4,"organization"=$5,"updated_at"=$6 WHERE "name"=$7)"}},
      {"theme insert and updates",
       [&](const Context& ctx) {
         am::Theme t;
         t.Name = "theme-g";
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(t.Colors.Text, "{}");  // the database default, read back
         ASSERT_EQ(t.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(t.Update(ctx, conn(), Columns::Whitelist({"colors"})).value(), 1);
       },
       {R"(INSERT INTO "themes" ("name","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "colors","images")",
        R"(UPDATE "themes" SET "colors"=$1,"images"=$2,"updated_at"=$3 WHERE "name"=$4)",
        R"(UPDATE "themes" SET "colors"=$1 WHERE "name"=$2)"}},
      {"announcement insert",
       [&](const Context& ctx) {
         am::Announcement a;
         a.Type = "maintenance";
         a.Message = "m";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(a.ID.empty());
       },
       {R"(INSERT INTO "announcements" ("type","message","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","eta","expires_at","created_by")"}},
      {"announcement node: the key is the only column",
       [&](const Context& ctx) {
         am::AnnouncementNode n;
         n.AnnouncementID = "ann-1";
         ASSERT_FALSE(n.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(n.Update(ctx, conn(), Columns::Whitelist({"announcement_id"})).value(), 1);
         ASSERT_FALSE(n.Upsert(ctx, conn(), true, {}, Columns::Whitelist({"announcement_id"}),
                               Columns::Infer()));
         auto ghost = std::make_shared<am::AnnouncementNode>();
         ghost->AnnouncementID = "ann-never-stored";
         am::AnnouncementNodeSlice both{std::make_shared<am::AnnouncementNode>(n), ghost};
         ASSERT_EQ(both.UpdateAll(ctx, conn(), {{"announcement_id", "ann-3"}}).value(), 1);
         EXPECT_EQ(n.AnnouncementID, "ann-1");  // the records in memory stay as they were
       },
       {R"(INSERT INTO "announcement_nodes" ("announcement_id") VALUES ($1))",
        R"(UPDATE "announcement_nodes" SET "announcement_id"=$1 WHERE "announcement_id"=$2)",
        R"(INSERT INTO "announcement_nodes" ("announcement_id") VALUES ($1) ON CONFLICT ("announcement_id") DO UPDATE SET "announcement_id" = EXCLUDED."announcement_id")",
        R"(UPDATE "announcement_nodes" SET "announcement_id"=$1 WHERE ("announcement_id"=$2) OR ("announcement_id"=$3))"}},
      {"announcement template insert and update",
       [&](const Context& ctx) {
         am::AnnouncementTemplate t;
         t.Name = "n";
         t.Type = "t";
         t.Message = "m";
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(t.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "announcement_templates" ("name","type","message","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","default_eta_hours","auto_expire_at_eta","created_by","updated_by")",
        R"(UPDATE "announcement_templates" SET "name"=$1,"type"=$2,"message"=$3,"default_eta_hours"=$4,"auto_expire_at_eta"=$5,"created_by"=$6,"updated_by"=$7,"updated_at"=$8 WHERE "id"=$9)"}},
      {"billings and reports",
       [&](const Context& ctx) {
         auto b = std::make_shared<am::Billing>();
         b->Name = "b";
         b->EffectiveDate = Time::FromUnixMicros(1);
         ASSERT_FALSE(b->Insert(ctx, conn(), Columns::Infer()));
         am::Billing keyed = *b;
         keyed.ID = "billing-2";
         ASSERT_FALSE(keyed.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(b->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto r = std::make_shared<am::BillingReport>();
         r->Name = "r";
         r->BillingID = "billing-2";
         r->PeriodStartAt = Time::FromUnixMicros(1);
         r->PeriodEndAt = Time::FromUnixMicros(2);
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(b->AddBillingReports(ctx, conn(), false, {r}));
         EXPECT_EQ(r->BillingID, b->ID);
       },
       {R"(INSERT INTO "billings" ("name","pricing","reporting_id","due_day","effective_date","is_active") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id")",
        R"(INSERT INTO "billings" ("id","name","pricing","reporting_id","due_day","effective_date","is_active") VALUES ($1,$2,$3,$4,$5,$6,$7))",
        R"(UPDATE "billings" SET "name"=$1,"pricing"=$2,"reporting_id"=$3,"due_day"=$4,"effective_date"=$5,"is_active"=$6 WHERE "id"=$7)",
        R"(INSERT INTO "billing_reports" ("name","billing_id","submitted_pricing","created_at","period_start_at","period_end_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","processed_at","status","message")",
        R"(UPDATE "billing_reports" SET "name"=$1,"billing_id"=$2,"submitted_pricing"=$3,"processed_at"=$4,"status"=$5,"message"=$6,"period_start_at"=$7,"period_end_at"=$8 WHERE "id"=$9)",
        R"(UPDATE "billing_reports" SET "billing_id"=$1 WHERE "id"=$2)"}},
      {"moved host insert, update and upsert",
       [&](const Context& ctx) {
         am::MovedHost h;
         h.Host = "old.example";
         h.MovedToHost = "new.example";
         ASSERT_FALSE(h.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(h.Update(ctx, conn(), Columns::Infer()).value(), 1);
         h.MovedToHost = "newer.example";
         ASSERT_FALSE(h.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         EXPECT_EQ(am::FindMovedHost(plain, conn(), "old.example").value()->MovedToHost,
                   "newer.example");
       },
       {R"(INSERT INTO "moved_hosts" ("host","moved_to_host") VALUES ($1,$2))",
        R"(UPDATE "moved_hosts" SET "moved_to_host"=$1 WHERE "host"=$2)",
        R"(INSERT INTO "moved_hosts" ("host", "moved_to_host") VALUES ($1,$2) ON CONFLICT ("host") DO UPDATE SET "moved_to_host" = EXCLUDED."moved_to_host" RETURNING "host")"}},
      {"slack installation insert",
       [&](const Context& ctx) {
         am::SlackInstallation s;
         s.TeamID = "T1";
         s.BotToken = Bytes::From("xoxb");
         s.BotUserID = "U1";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(s.CreatedAt, s.UpdatedAt);
         EXPECT_TRUE(s.Enabled);  // the database default
       },
       {R"(INSERT INTO "slack_installations" ("team_id","bot_token","bot_user_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","team_name","default_channel_id","installing_user_id","scopes","enabled")"}},
      {"tenant settings insert and update",
       [&](const Context& ctx) {
         am::TenantSetting s;
         s.CleanroomBigqueryDataset = "cr";
         s.AdminBigqueryDataset = "ad";
         s.TraitsConfigID = "tc";
         s.Organization = "org";
         s.IconAssetID = std::string("asset-1");
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Whitelist({"resolvers_timeout_ms", "organization"})).value(), 1);
         ASSERT_FALSE(s.RemoveIconAsset(ctx, conn(), nullptr));
       },
       {R"(INSERT INTO "tenant_settings" ("organization","cleanroom_bigquery_dataset","admin_bigquery_dataset","traits_config_id","icon_asset_id") VALUES ($1,$2,$3,$4,$5) RETURNING "activations_key_name","differential_privacy_default_threshold","number","accepted_tc_at","shared_dataset_grants","capabilities","id","currently_in_disaster_recovery","ttd_uid2_api_key","ttd_uid2_api_secret","ttd_uid2_operator_url","audience_snapshot_debounce_mn","edge_identify_access","edge_profile_access","edge_resolve_access","edge_targeting_access","edge_witness_access","edge_generate_uid_token_access","materialization_settings","edge_graph_walk_max_depth","edge_graph_walk_max_breadth","metadata","event_insights_settings","edge_tokenize_access","bucket_url","use_approx_distinct_count","edge_privacy_read_restrictions_enabled","edge_privacy_write_restrictions_enabled","edge_privacy_read_purposes","edge_privacy_write_purposes","resolve_events_topic_url","resolve_events_bigquery_table","open_rtb2_eid_matcher","resolve_event_destination_node_id","edge_default_request_timeout_ms","edge_targeting_allow_multiple_uids_per_resolver","daily_manual_sync_quota","node_data_min_staleness_minutes","resolvers_timeout_ms","node_data_max_staleness_minutes","last_materialization_cache_refresh_time","graph_clustering_profile_max_neighbors","graph_clustering_max_size","refresh_node_data_scheduling_policy","magnite_snowflake_database","magnite_snowflake_role","magnite_snowflake_share","magnite_snowflake_storage_integration","scheduler_pool","edge_sync_enabled","iceberg_waitlist_buckets")",
        R"(UPDATE "tenant_settings" SET "organization"=$1 WHERE "id"=$2)",
        R"(UPDATE "tenant_settings" SET "icon_asset_id"=$1 WHERE "id"=$2)"}},
      {"asset and dimension tables",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::Asset>();
         a->ID = "asset-g";
         a->Name = "n";
         a->FileName = "f.csv";
         a->BlobKey = "k";
         a->AssetVisibility = "private";
         ASSERT_FALSE(a->Insert(plain, conn(), Columns::Infer()));
         auto d = std::make_shared<am::DimensionTable>();
         d->Name = "dt";
         ASSERT_FALSE(d->Insert(plain, conn(), Columns::Infer()));
         ASSERT_FALSE(d->SetAsset(ctx, conn(), false, a));
         ASSERT_EQ(a->DimensionTables().Count(ctx, conn()).value(), 1);
         ASSERT_TRUE(d->Asset().One(ctx, conn()).has_value());
         ASSERT_FALSE(a->L.LoadDimensionTables(ctx, conn(), true, *a));
         ASSERT_FALSE(d->L.LoadAsset(ctx, conn(), true, *d));
         ASSERT_FALSE(a->SetDimensionTables(ctx, conn(), false, {d}));
         ASSERT_EQ(d->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(am::DimensionTables().Count(ctx, conn()).value(), 0);
       },
       {R"(UPDATE "dimension_tables" SET "asset_id"=$1 WHERE "id"=$2)",
        R"(SELECT COUNT(*) FROM "dimension_tables" WHERE ("dimension_tables"."asset_id"=$1) AND ("dimension_tables"."deleted_at" is null);)",
        R"(SELECT "assets".* FROM "assets" WHERE ("id" = $1) LIMIT 1;)",
        R"(SELECT * FROM "dimension_tables" WHERE ("dimension_tables"."asset_id" IN ($1)) AND (dimension_tables.deleted_at is null);)",
        R"(SELECT * FROM "assets" WHERE ("assets"."id" IN ($1));)",
        R"(update "dimension_tables" set "asset_id" = null where "asset_id" = $1)",
        R"(UPDATE "dimension_tables" SET "asset_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "dimension_tables" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(SELECT COUNT(*) FROM "dimension_tables" WHERE ("dimension_tables"."deleted_at" is null);)"}},
      {"activations",
       [&](const Context& ctx) {
         am::Activation a;
         a.Name = "act";
         a.AudienceID = "aud";
         a.DestinationID = "dst";
         a.ExternalID = "ext";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ActivationExternalSegment s;
         s.ActivationID = a.ID;
         s.SegmentType = "t";
         s.ExternalID = "e";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a.ActivationExternalSegments().Count(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "activations" ("name","audience_id","destination_id","external_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","enabled","last_sync","registered_at","last_error","application_id")",
        R"(UPDATE "activations" SET "name"=$1,"audience_id"=$2,"destination_id"=$3,"external_id"=$4,"enabled"=$5,"updated_at"=$6,"last_sync"=$7,"registered_at"=$8,"last_error"=$9,"application_id"=$10 WHERE "id"=$11)",
        R"(INSERT INTO "activation_external_segments" ("activation_id","segment_type","external_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id")",
        R"(SELECT COUNT(*) FROM "activation_external_segments" WHERE ("activation_external_segments"."activation_id"=$1);)"}},
      {"audience estimates and results",
       [&](const Context& ctx) {
         auto e = std::make_shared<am::AudienceEstimate>();
         e->Expression = JSON{"{}"};
         e->ExpressionHash = Bytes::From("h");
         e->CreatedBy = "acc";
         e->Name = "n";
         e->OperationName = "op";
         ASSERT_FALSE(e->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(e->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto r = std::make_shared<am::AudienceEstimateResult>();
         r->AudienceEstimateID = e->ID;
         r->IdentifierTypeID = "it";
         r->Count = 3;
         r->Coverage = 0.5;
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "audience_estimates" ("expression","expression_hash","cluster_count","created_by","name","operation_name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","audience_id","computed_at","graph_as_of_time","duration_ms","breakdown","breakdown_config_hash","results")",
        R"(UPDATE "audience_estimates" SET "audience_id"=$1,"expression"=$2,"expression_hash"=$3,"cluster_count"=$4,"computed_at"=$5,"graph_as_of_time"=$6,"created_by"=$7,"name"=$8,"operation_name"=$9,"duration_ms"=$10,"breakdown"=$11,"breakdown_config_hash"=$12,"results"=$13 WHERE "id"=$14)",
        R"(INSERT INTO "audience_estimate_results" ("audience_estimate_id","identifier_type_id","count","coverage") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(UPDATE "audience_estimate_results" SET "audience_estimate_id"=$1,"identifier_type_id"=$2,"count"=$3,"coverage"=$4 WHERE "id"=$5)"}},
      {"geo location inserts and updates",
       [&](const Context& ctx) {
         am::GeoLocation g;
         g.GeonameID = 2950159;
         g.LocaleCode = "en";
         g.IsInEuropeanUnion = true;
         ASSERT_FALSE(g.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(g.SearchMD, NullString(" "));  // computed by the database, read back
         am::GeoLocation h = g;
         h.GeonameID = 2643743;
         h.CountryName = std::string("United Kingdom");
         h.CityName = std::string("London");
         h.SearchMD = std::string("kept");
         ASSERT_FALSE(h.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(h.SearchMD, NullString("kept"));
         ASSERT_EQ(h.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(h.Update(ctx, conn(), Columns::Whitelist({"search_md", "city_name"})).value(), 1);
         EXPECT_EQ(am::FindGeoLocation(plain, conn(), 2643743).value()->SearchMD,
                   NullString("london united kingdom"));
       },
       {R"(INSERT INTO "geo_locations" ("geoname_id","locale_code","is_in_european_union") VALUES ($1,$2,$3) RETURNING "continent_code","continent_name","country_iso_code","country_name","subdivision_1_iso_code","subdivision_1_name","subdivision_2_iso_code","subdivision_2_name","city_name","metro_code","time_zone","search_md","deleted")",
        R"(INSERT INTO "geo_locations" ("geoname_id","locale_code","country_name","city_name","is_in_european_union") VALUES ($1,$2,$3,$4,$5) RETURNING "continent_code","continent_name","country_iso_code","subdivision_1_iso_code","subdivision_1_name","subdivision_2_iso_code","subdivision_2_name","metro_code","time_zone","deleted")",
        R"(UPDATE "geo_locations" SET "locale_code"=$1,"continent_code"=$2,"continent_name"=$3,"country_iso_code"=$4,"country_name"=$5,"subdivision_1_iso_code"=$6,"subdivision_1_name"=$7,"subdivision_2_iso_code"=$8,"subdivision_2_name"=$9,"city_name"=$10,"metro_code"=$11,"time_zone"=$12,"is_in_european_union"=$13,"deleted"=$14 WHERE "geoname_id"=$15)",
        R"(UPDATE "geo_locations" SET "city_name"=$1 WHERE "geoname_id"=$2)"}},
      {"tavrel settings: stamped on update only",
       [&](const Context& ctx) {
         am::TavrelSetting t;
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(t.UpdatedAt.IsZero());
         am::TavrelSetting skipped;
         ASSERT_FALSE(skipped.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         ASSERT_EQ(t.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::TavrelSetting u;
         ASSERT_FALSE(u.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_TRUE(am::FindTavrelSetting(ctx, conn(), t.ID, {"classifier_id", "updated_at"}).has_value());
       },
       {R"(INSERT INTO "tavrel_settings" ("updated_at") VALUES ($1) RETURNING "id","hit_count_per_hour_threshold","classifier_id","reclassify_after_ms")",
        R"(INSERT INTO "tavrel_settings" DEFAULT VALUES RETURNING "id","updated_at","hit_count_per_hour_threshold","classifier_id","reclassify_after_ms")",
        R"(UPDATE "tavrel_settings" SET "updated_at"=$1,"hit_count_per_hour_threshold"=$2,"classifier_id"=$3,"reclassify_after_ms"=$4 WHERE "id"=$5)",
        R"(INSERT INTO "tavrel_settings" ("updated_at") VALUES ($1) ON CONFLICT ("id") DO UPDATE SET "updated_at" = EXCLUDED."updated_at","hit_count_per_hour_threshold" = EXCLUDED."hit_count_per_hour_threshold","classifier_id" = EXCLUDED."classifier_id","reclassify_after_ms" = EXCLUDED."reclassify_after_ms" RETURNING "id", "hit_count_per_hour_threshold", "classifier_id", "reclassify_after_ms")",
        R"(select "classifier_id","updated_at" from "tavrel_settings" where "id"=$1)"}},
      {"traits configuration: every column defaulted",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::TraitsConfig>();
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto b = std::make_shared<am::TraitsConfig>();
         b->MaxDisplayableValues = 20;
         ASSERT_FALSE(b->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::TraitsConfig c;
         ASSERT_FALSE(c.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         am::TraitsConfig d;
         ASSERT_FALSE(d.Upsert(ctx, conn(), false, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_EQ(am::TraitsConfigSlice({a, b}).DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "traits_config" DEFAULT VALUES RETURNING "id","num_values_computed","value_count_threshold","max_displayable_values")",
        R"(INSERT INTO "traits_config" ("max_displayable_values") VALUES ($1) RETURNING "id","num_values_computed","value_count_threshold")",
        R"(UPDATE "traits_config" SET "num_values_computed"=$1,"value_count_threshold"=$2,"max_displayable_values"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "traits_config" DEFAULT VALUES ON CONFLICT ("id") DO UPDATE SET "num_values_computed" = EXCLUDED."num_values_computed","value_count_threshold" = EXCLUDED."value_count_threshold","max_displayable_values" = EXCLUDED."max_displayable_values" RETURNING "id", "num_values_computed", "value_count_threshold", "max_displayable_values")",
        R"(INSERT INTO "traits_config" DEFAULT VALUES ON CONFLICT  DO NOTHING RETURNING "id", "num_values_computed", "value_count_threshold", "max_displayable_values")",
        R"(DELETE FROM "traits_config" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"capability requests: requested_at is an ordinary column",
       [&](const Context& ctx) {
         am::CapabilitiesRequest r;
         r.CapabilityRequest = "cleanrooms";
         r.TenantSettingID = "ts";
         ASSERT_FALSE(r.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(r.RequestedAt.IsZero());  // the database default
         ASSERT_EQ(r.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::CapabilitiesRequest u;
         u.CapabilityRequest = "edge";
         u.TenantSettingID = "ts";
         ASSERT_FALSE(u.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         auto s = std::make_shared<am::TenantSetting>();
         s->ID = "ts";
         ASSERT_FALSE(s->AddCapabilitiesRequests(ctx, conn(), false, {std::make_shared<am::CapabilitiesRequest>(r)}));
       },
       {R"(INSERT INTO "capabilities_requests" ("capability_request","tenant_setting_id") VALUES ($1,$2) RETURNING "requested_at","id")",
        R"(UPDATE "capabilities_requests" SET "capability_request"=$1,"requested_at"=$2,"tenant_setting_id"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "capabilities_requests" ("capability_request", "tenant_setting_id") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "capability_request" = EXCLUDED."capability_request","requested_at" = EXCLUDED."requested_at","tenant_setting_id" = EXCLUDED."tenant_setting_id" RETURNING "requested_at", "id")",
        R"(UPDATE "capabilities_requests" SET "tenant_setting_id"=$1 WHERE "id"=$2)"}},
      {"labels and their attachments",
       [&](const Context& ctx) {
         auto l = std::make_shared<am::Label>();
         l->Color = "c";
         l->DisplayName = "d";
         l->Name = "n";
         ASSERT_FALSE(l->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(l->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto r = std::make_shared<am::LabelsResource>();
         r->LabelID = l->ID;
         r->AudienceID = std::string("aud");
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(r->SetLabel(ctx, conn(), false, l));
       },
       {R"(INSERT INTO "labels" ("color","created_at","updated_at","display_name","name") VALUES ($1,$2,$3,$4,$5) RETURNING "number","description","id","read_only")",
        R"(UPDATE "labels" SET "number"=$1,"color"=$2,"updated_at"=$3,"description"=$4,"display_name"=$5,"name"=$6,"read_only"=$7 WHERE "id"=$8)",
        R"(INSERT INTO "labels_resources" ("label_id","audience_id") VALUES ($1,$2) RETURNING "id","trait_schema_id","source_id","partner_setting_id","event_schema_id")",
        R"(UPDATE "labels_resources" SET "label_id"=$1,"audience_id"=$2,"trait_schema_id"=$3,"source_id"=$4,"partner_setting_id"=$5,"event_schema_id"=$6 WHERE "id"=$7)",
        R"(UPDATE "labels_resources" SET "label_id"=$1 WHERE "id"=$2)"}},
      {"asset insert and its icon settings",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::Asset>();
         a->Name = "n";
         a->FileName = "f";
         a->BlobKey = "b";
         a->AssetVisibility = "v";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto d = std::make_shared<am::DimensionTable>();
         d->Name = "dt";
         ASSERT_FALSE(d->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(d->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(a->IconAssetTenantSettings().Count(ctx, conn()).value(), 0);
         ASSERT_FALSE(a->L.LoadIconAssetTenantSettings(ctx, conn(), true, *a));
         am::TenantSetting s;
         s.ID = "ts-icon";
         ASSERT_FALSE(s.SetTraitsConfig(ctx, conn(), false, std::make_shared<am::TraitsConfig>()));
       },
       {R"(INSERT INTO "assets" ("name","file_name","created_at","updated_at","blob_key","asset_visibility") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","public_uri")",
        R"(INSERT INTO "dimension_tables" ("name","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","deleted_at","latest_version","latest_load_time","asset_id","schema")",
        R"(UPDATE "dimension_tables" SET "name"=$1,"updated_at"=$2,"deleted_at"=$3,"latest_version"=$4,"latest_load_time"=$5,"asset_id"=$6,"schema"=$7 WHERE "id"=$8)",
        R"(SELECT COUNT(*) FROM "tenant_settings" WHERE ("tenant_settings"."icon_asset_id"=$1);)",
        R"(SELECT * FROM "tenant_settings" WHERE ("tenant_settings"."icon_asset_id" IN ($1));)",
        R"(UPDATE "tenant_settings" SET "traits_config_id"=$1 WHERE "id"=$2)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- relations ---------------------------------------------------------------------

TEST_F(AdminTablesTest, NodeAndItsChildrenLoadBothWays) {
  auto parent = NewNode("parent");
  auto a = Node("child-a");
  auto b = Node("child-b");
  ASSERT_FALSE(parent->AddParentNodeTenants(Context(), conn(), true, {a, b}));
  EXPECT_EQ(a->ParentNodeID, NullString("parent"));
  auto loner = NewNode("loner");

  // Down: the children of one node.
  auto p = am::FindTenant(Context(), conn(), "parent").value();
  ClearTrace();
  ASSERT_FALSE(p->L.LoadParentNodeTenants(Traced(), conn(), true, *p));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(SELECT * FROM "tenants" WHERE ("tenants"."parent_node_id" IN ($1));)"));
  EXPECT_THAT(IDs(p->GetParentNodeTenants()), ::testing::UnorderedElementsAre("child-a", "child-b"));
  for (const auto& child : p->GetParentNodeTenants()) EXPECT_EQ(child->GetParentNode(), p);

  // Up: the parent of several nodes, asked for once.
  auto nodes = am::Tenants({qm::Where("id <> ?", "parent"), qm::OrderBy("id")}).All(Context(), conn()).value();
  ClearTrace();
  ASSERT_FALSE(nodes[0]->L.LoadParentNode(Traced(), conn(), false, nodes));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(SELECT * FROM "tenants" WHERE ("tenants"."id" IN ($1));)"));
  ASSERT_EQ(IDs(nodes), (std::vector<std::string>{"child-a", "child-b", "loner"}));
  ASSERT_NE(nodes[0]->GetParentNode(), nullptr);
  EXPECT_EQ(nodes[0]->GetParentNode(), nodes[1]->GetParentNode());
  EXPECT_EQ(IDs(nodes[0]->GetParentNode()->GetParentNodeTenants()),
            (std::vector<std::string>{"child-a", "child-b"}));
  EXPECT_EQ(nodes[2]->GetParentNode(), nullptr);
  EXPECT_NE(nodes[2]->R, nullptr);  // a holder, and nothing in it

  // The same through eager loading by name, and the detaching setter.
  auto down = am::Tenants({qm::Where("id = ?", "parent"), qm::Load("ParentNodeTenants.ParentNode")})
                  .One(Context(), conn())
                  .value();
  ASSERT_EQ(down->GetParentNodeTenants().size(), 2u);
  EXPECT_EQ(down->GetParentNodeTenants()[0]->GetParentNode()->ID, "parent");
  ASSERT_FALSE(down->SetParentNodeTenants(Context(), conn(), false, {loner}));
  EXPECT_EQ(Count("select count(*) from tenants where parent_node_id = 'parent'"), 1);
  EXPECT_EQ(am::FindTenant(Context(), conn(), "loner").value()->ParentNodeID, NullString("parent"));
}

TEST_F(AdminTablesTest, NameKeyedRelationsLoadBothWays) {
  auto theme = std::make_shared<am::Theme>();
  theme->Name = "dark";
  theme = Inserted(theme);
  auto org = std::make_shared<am::Organization>();
  org->Name = "acme";
  org->Theme = "dark";
  org = Inserted(org);
  auto proj = NewProjectRecord("acme-prod");
  ASSERT_FALSE(org->AddProjects(Context(), conn(), true, {proj}));
  auto node = Node("n1");
  ASSERT_FALSE(proj->AddTenants(Context(), conn(), true, {node}));
  ASSERT_FALSE(org->AddTenants(Context(), conn(), false, {node}));
  EXPECT_EQ(node->Organization, NullString("acme"));
  EXPECT_EQ(node->Project, NullString("acme-prod"));

  // From the theme down to the nodes.
  ClearTrace();
  auto t = am::Themes({qm::Load("Organizations.Projects.Tenants")}).One(Traced(), conn()).value();
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT "themes".* FROM "themes" LIMIT 1;)",
                          R"(SELECT * FROM "organizations" WHERE ("organizations"."theme" IN ($1));)",
                          R"(SELECT * FROM "projects" WHERE ("projects"."organization" IN ($1));)",
                          R"(SELECT * FROM "tenants" WHERE ("tenants"."project" IN ($1));)"));
  ASSERT_EQ(t->GetOrganizations().size(), 1u);
  auto o = t->GetOrganizations()[0];
  EXPECT_EQ(o->GetOrganizationTheme(), t);
  ASSERT_EQ(o->GetProjects().size(), 1u);
  EXPECT_EQ(o->GetProjects()[0]->GetProjectOrganization(), o);
  ASSERT_EQ(o->GetProjects()[0]->GetTenants().size(), 1u);
  EXPECT_EQ(o->GetProjects()[0]->GetTenants()[0]->ID, "n1");

  // From a node up by name.
  ClearTrace();
  auto n = am::Tenants({qm::Load("TenantOrganization.OrganizationTheme"), qm::Load("TenantProject")})
               .One(Traced(), conn())
               .value();
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT "tenants".* FROM "tenants" LIMIT 1;)",
                          R"(SELECT * FROM "organizations" WHERE ("organizations"."name" IN ($1));)",
                          R"(SELECT * FROM "themes" WHERE ("themes"."name" IN ($1));)",
                          R"(SELECT * FROM "projects" WHERE ("projects"."name" IN ($1));)"));
  ASSERT_NE(n->GetTenantOrganization(), nullptr);
  EXPECT_EQ(n->GetTenantOrganization()->Name, "acme");
  EXPECT_EQ(n->GetTenantOrganization()->GetOrganizationTheme()->Name, "dark");
  EXPECT_EQ(n->GetTenantProject()->Name, "acme-prod");
  EXPECT_EQ(n->GetTenantProject()->GetTenants()[0], n);

  // The relationship queries name the key column of the other side.
  ClearTrace();
  EXPECT_EQ(n->TenantOrganization({qm::Where("invite_zone = ?", "")}).Count(Traced(), conn()).value(), 1);
  EXPECT_EQ(org->Tenants().Count(Traced(), conn()).value(), 1);
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT COUNT(*) FROM "organizations" WHERE ("name" = $1) AND (invite_zone = $2);)",
                          R"(SELECT COUNT(*) FROM "tenants" WHERE ("tenants"."organization"=$1);)"));

  // Detaching a project from its organisation writes only that column.
  ASSERT_FALSE(proj->RemoveProjectOrganization(Context(), conn(), org));
  EXPECT_EQ(Count("select count(*) from projects where organization is null"), 1);
  EXPECT_THAT(org->GetProjects(), IsEmpty());
}

TEST_F(AdminTablesTest, SoftDeletedDimensionTableIsNotLoaded) {
  auto asset = std::make_shared<am::Asset>();
  asset->Name = "icon";
  asset->FileName = "icon.png";
  asset->BlobKey = "blob";
  asset->AssetVisibility = "public";
  asset = Inserted(asset);
  am::DimensionTableSlice tables;
  for (const char* name : {"kept", "gone"}) {
    auto d = std::make_shared<am::DimensionTable>();
    d->Name = name;
    tables.push_back(d);
  }
  ASSERT_FALSE(asset->AddDimensionTables(Context(), conn(), true, tables));
  ASSERT_EQ(tables[1]->Delete(Context(), conn(), false).value(), 1);

  auto a = am::FindAsset(Context(), conn(), asset->ID).value();
  ASSERT_FALSE(a->L.LoadDimensionTables(Context(), conn(), true, *a));
  ASSERT_EQ(a->GetDimensionTables().size(), 1u);
  EXPECT_EQ(a->GetDimensionTables()[0]->Name, "kept");
  am::AssetSlice list{a};
  ASSERT_FALSE(a->L.LoadDimensionTables(Context(), conn(), false, list, {qm::WithDeleted()}));
  EXPECT_EQ(a->GetDimensionTables().size(), 3u);  // appended: the kept one again and the deleted one
  EXPECT_EQ(a->DimensionTables().Count(Context(), conn()).value(), 1);
}

// Each setter of a label attachment writes its own column and leaves the
// other four as they are; each remover clears only its own.
TEST_F(AdminTablesTest, LabelAttachmentSettersTouchOnlyTheirColumn) {
  auto label = std::make_shared<am::Label>();
  label->Color = "red";
  label->DisplayName = "Red";
  label->Name = "red";
  label = Inserted(label);
  auto res = std::make_shared<am::LabelsResource>();
  ASSERT_FALSE(label->AddLabelsResources(Context(), conn(), true, {res}));

  auto expression = std::make_shared<am::Expression>();
  expression->Expression = "(all)";
  expression = Inserted(expression);
  auto audience = std::make_shared<am::Audience>();
  audience->ExpressionID = expression->ID;  // every audience names its expression
  audience = Inserted(audience);
  auto event_schema = Inserted(std::make_shared<am::EventSchema>());
  auto partner = Inserted(std::make_shared<am::PartnerSetting>());
  auto source = Inserted(std::make_shared<am::Source>());
  auto trait_schema = std::make_shared<am::TraitSchema>();
  trait_schema->Schema = JSON{"{}"};  // a document the column takes
  trait_schema = Inserted(trait_schema);

  struct Case {
    const char* column;
    std::function<Error(const Context&)> set;
    std::function<Error(const Context&)> remove;
  };
  const std::vector<Case> cases = {
      {"audience_id", [&](const Context& c) { return res->SetAudience(c, conn(), false, audience); },
       [&](const Context& c) { return res->RemoveAudience(c, conn(), audience); }},
      {"event_schema_id", [&](const Context& c) { return res->SetEventSchema(c, conn(), false, event_schema); },
       [&](const Context& c) { return res->RemoveEventSchema(c, conn(), event_schema); }},
      {"partner_setting_id", [&](const Context& c) { return res->SetPartnerSetting(c, conn(), false, partner); },
       [&](const Context& c) { return res->RemovePartnerSetting(c, conn(), partner); }},
      {"source_id", [&](const Context& c) { return res->SetSource(c, conn(), false, source); },
       [&](const Context& c) { return res->RemoveSource(c, conn(), source); }},
      {"trait_schema_id", [&](const Context& c) { return res->SetTraitSchema(c, conn(), false, trait_schema); },
       [&](const Context& c) { return res->RemoveTraitSchema(c, conn(), trait_schema); }},
  };
  const std::string row = "select count(*) from labels_resources where id = '" + res->ID + "' and ";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].column);
    ClearTrace();
    ASSERT_FALSE(cases[i].set(Traced()));
    EXPECT_THAT(TracedSqls(), ElementsAre("UPDATE \"labels_resources\" SET \"" + std::string(cases[i].column) +
                                          "\"=$1 WHERE \"id\"=$2"));
    // This one and the ones set before are filled; the others are still null.
    for (std::size_t j = 0; j < cases.size(); ++j) {
      EXPECT_EQ(Count(row + cases[j].column + (j <= i ? " is not null" : " is null")), 1) << cases[j].column;
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].column);
    ClearTrace();
    ASSERT_FALSE(cases[i].remove(Traced()));
    EXPECT_THAT(TracedSqls(), ElementsAre("UPDATE \"labels_resources\" SET \"" + std::string(cases[i].column) +
                                          "\"=$1 WHERE \"id\"=$2"));
    for (std::size_t j = 0; j < cases.size(); ++j) {
      EXPECT_EQ(Count(row + cases[j].column + (j <= i ? " is null" : " is not null")), 1) << cases[j].column;
    }
  }
  EXPECT_EQ(Count(row + "label_id = '" + label->ID + "'"), 1);
  EXPECT_THAT(audience->GetLabelsResources(), IsEmpty());
}

// --- what single tables do beyond the family ------------------------------------------------

TEST_F(AdminTablesTest, ThemeWithAnEmptyDocumentStoresNothing) {
  am::Theme t;
  t.Name = "blank";
  Error err = t.Insert(Context(), conn(), Columns::Whitelist({"name", "colors"}));
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith("models: unable to insert into themes: "));
  EXPECT_FALSE(am::ThemeExists(Context(), conn(), "blank").value());

  t.Colors = JSON{"{\"a\": 1} {\"b\": 2}"};  // two documents are not one
  err = t.Insert(Context(), conn(), Columns::Whitelist({"name", "colors"}));
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith("models: unable to insert into themes: "));
  EXPECT_EQ(am::Themes().Count(Context(), conn()).value(), 0);

  // Left out under the inferred choice, an empty document takes the default.
  t.Colors = JSON{};
  ASSERT_FALSE(t.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_EQ(t.Colors.Text, "{}");
  t.Images = JSON{};
  auto updated = t.Update(Context(), conn(), Columns::Infer());
  ASSERT_FALSE(updated.has_value());
  EXPECT_THAT(updated.error().Message(), ::testing::StartsWith("models: unable to update themes row: "));
  EXPECT_EQ(am::FindTheme(Context(), conn(), "blank").value()->Images.Text, "{}");
}

TEST_F(AdminTablesTest, TenantSettingsComputedColumnIsReadNeverWritten) {
  auto tc = Inserted(std::make_shared<am::TraitsConfig>());
  am::TenantSetting s;
  s.CleanroomBigqueryDataset = "cr";
  s.AdminBigqueryDataset = "ad";
  s.TraitsConfigID = tc->ID;
  ASSERT_FALSE(s.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(TracedSqls().at(0),
              ::testing::StartsWith(R"(INSERT INTO "tenant_settings" ("cleanroom_bigquery_dataset","admin_bigquery_dataset","traits_config_id") VALUES ($1,$2,$3) RETURNING "activations_key_name",)"));
  EXPECT_EQ(s.ResolversTimeoutMS, NullInt64(500));  // computed from the default 1000
  EXPECT_TRUE(s.EdgeSyncEnabled);                    // a default read back

  ClearTrace();
  s.EdgeDefaultRequestTimeoutMS = 300;
  ASSERT_EQ(s.Update(Traced(), conn(), Columns::Infer()).value(), 1);
  EXPECT_THAT(TracedSqls().at(0), Not(HasSubstr("resolvers_timeout_ms")));
  EXPECT_THAT(TracedSqls().at(0), HasSubstr(R"("iceberg_waitlist_buckets"=$54 WHERE "id"=$55)"));
  ASSERT_FALSE(s.Reload(Context(), conn()));
  EXPECT_EQ(s.ResolversTimeoutMS, NullInt64(150));

  // A choice that leaves only the computed column sends nothing.
  ClearTrace();
  auto only = s.Update(Traced(), conn(), Columns::Whitelist({"resolvers_timeout_ms"}));
  ASSERT_FALSE(only.has_value());
  EXPECT_EQ(only.error().Message(), "models: unable to update tenant_settings, could not build whitelist");
  EXPECT_EQ(s.Upsert(Traced(), conn(), true, {}, Columns::Whitelist({"resolvers_timeout_ms"}), Columns::Infer())
                .Message(),
            "models: unable to upsert tenant_settings, could not build update column list");
  EXPECT_THAT(trace(), IsEmpty());

  // A valid value in the record is neither written nor read back.
  am::TenantSetting t;
  t.CleanroomBigqueryDataset = "cr";
  t.AdminBigqueryDataset = "ad";
  t.TraitsConfigID = tc->ID;
  t.ResolversTimeoutMS = 7;
  ASSERT_FALSE(t.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_EQ(t.ResolversTimeoutMS, NullInt64(7));
  EXPECT_EQ(am::FindTenantSetting(Context(), conn(), t.ID).value()->ResolversTimeoutMS, NullInt64(500));
}

TEST_F(AdminTablesTest, AnnouncementNodeRefusesAnUpdateWithoutSendingIt) {
  auto ann = std::make_shared<am::Announcement>();
  ann->Type = "t";
  ann->Message = "m";
  ann = Inserted(ann);
  auto node = std::make_shared<am::AnnouncementNode>();
  node->AnnouncementID = ann->ID;
  node = Inserted(node);

  const std::vector<Columns> refused = {Columns::Infer(), Columns::None(), Columns::Whitelist({}),
                                        Columns::Blacklist({"announcement_id"})};
  ClearTrace();
  for (const Columns& c : refused) {
    auto n = node->Update(Traced(), conn(), c);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), "models: unable to update announcement_nodes, could not build whitelist");
  }
  EXPECT_EQ(node->Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()).Message(),
            "models: unable to upsert announcement_nodes, could not build update column list");
  EXPECT_THAT(trace(), IsEmpty());
  // Without updating on conflict, a stored id is no failure.
  EXPECT_FALSE(node->Upsert(Context(), conn(), false, {}, Columns::Infer(), Columns::Infer()));

  // Setting another announcement moves the stored row to it.
  auto other = std::make_shared<am::Announcement>();
  other->Type = "t";
  other->Message = "other";
  other = Inserted(other);
  const std::string old_id = node->AnnouncementID;
  ASSERT_FALSE(node->SetAnnouncement(Traced(), conn(), false, other));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(UPDATE "announcement_nodes" SET "announcement_id"=$1 WHERE "announcement_id"=$2)");
  EXPECT_EQ(sent[0].args, "[" + other->ID + " " + old_id + "]");
  EXPECT_TRUE(am::AnnouncementNodeExists(Context(), conn(), other->ID).value());
  EXPECT_FALSE(am::AnnouncementNodeExists(Context(), conn(), old_id).value());
  EXPECT_EQ(other->GetAnnouncementNodes()[0], node);
}

// The node's private key and the bot's token are stored as given and never
// reach the debug trace, whatever operation binds them.
TEST_F(AdminTablesTest, CredentialsNeverReachTheTrace) {
  auto node = Node("secretive");
  ASSERT_FALSE(node->Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_TRUE(node->Update(Traced(), conn(), Columns::Infer()).has_value());
  ASSERT_FALSE(node->Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  am::TenantSlice nodes{node};
  ASSERT_TRUE(nodes.UpdateAll(Traced(), conn(), {{"cert_priv_der", "PRIVATE-KEY-2"}}).has_value());
  ASSERT_TRUE(am::Tenants().UpdateAll(Traced(), conn(), {{"cert_priv_der", "PRIVATE-KEY-3"}}).has_value());
  EXPECT_EQ(am::FindTenant(Context(), conn(), "secretive").value()->CertPrivDer, "PRIVATE-KEY-3");

  am::SlackInstallation s;
  s.TeamID = "T";
  s.BotUserID = "U";
  s.BotToken = Bytes::From("xoxb-TOKEN");
  ASSERT_FALSE(s.Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_TRUE(s.Update(Traced(), conn(), Columns::Whitelist({"bot_token"})).has_value());
  ASSERT_FALSE(s.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  ASSERT_TRUE(am::SlackInstallations().UpdateAll(Traced(), conn(), {{"bot_token", Bytes::From("xoxb-TOKEN")}})
                  .has_value());
  auto stored = am::FindSlackInstallation(Context(), conn(), s.ID).value();
  EXPECT_EQ(stored->BotToken, Bytes::From("xoxb-TOKEN"));

  const std::string trace_text = trace();
  EXPECT_THAT(trace_text, HasSubstr(std::string(kSecretMask)));
  for (const char* secret : {"PRIVATE-KEY", "xoxb", "786f78622d544f4b454e"}) {
    EXPECT_THAT(trace_text, Not(HasSubstr(secret))) << secret;
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
