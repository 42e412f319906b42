// The identifier, data hub, audience and matching, source and insight,
// connector, partner and node settings tables of the cross-node admin layer
// against a real server: the statements they send with node_id in its place
// among the columns, and what the layer does with them beyond the family (a
// Slack installation without relations, a node link that may be null, a key
// that starts with the node, a generated column, the connector's attribute
// row reached from both sides, credentials masked).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/admin/unsafemodels/unsafemodels.h"

namespace corvane::lib::dbx {
namespace {

namespace um = service::admin::unsafemodels;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class CrossNodeTablesTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Rows are written without the rows they point at: the statements count.
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static std::shared_ptr<um::Tenant> Node(const std::string& id) {
    auto t = std::make_shared<um::Tenant>();
    for (std::string* f : {&t->Auth0ClientID, &t->Auth0OrgID, &t->Host, &t->CertDer, &t->Auth0Audience,
                           &t->FabricGraphName, &t->BigqueryDataset, &t->BigquerySharedDataset,
                           &t->GraphBigtableTablePrefix, &t->InstanceServiceAccountEmail,
                           &t->NodeKind, &t->NodeTier}) {
      *f = id + "-x";
    }
    t->ID = id;
    return t;
  }

  static std::shared_ptr<um::Match> NewMatch(const std::string& node) {
    auto m = std::make_shared<um::Match>();
    m->Kind = "overlap";
    m->UUID = "u-" + node;
    m->DisplayName = "m";
    m->NodeID = node;
    m->PartnerID = "p1";
    return m;
  }

  static std::shared_ptr<um::Prospecting> NewProspecting(const std::string& name) {
    auto p = std::make_shared<um::Prospecting>();
    p->Name = name;
    // Each source and trait schema has at most one prospecting.
    p->DSTSourceID = "source-" + name;
    p->TraitSchemaID = "schema-" + name;
    return p;
  }

  static std::shared_ptr<um::UniverseTraitInsightFact> NewFact(const std::string& node,
                                                               const std::string& value) {
    auto f = std::make_shared<um::UniverseTraitInsightFact>();
    f->ComputedAt = Time::Now();
    f->TraitKey = "colour";
    f->TraitValue = value;
    f->WitnessCount = 2;
    f->NodeID = node;
    return f;
  }
};

struct GoldenCase {
  const char* name;
  // Prepares with an untraced context, then runs the operation under `ctx`.
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

TEST_F(CrossNodeTablesTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"matches: the node among the columns, soft deletes, lists by key",
       [&](const Context& ctx) {
         auto m = NewMatch("n1");
         ASSERT_FALSE(m->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto other = Inserted(NewMatch("n2"));
         um::MatchSlice list{m, other};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"state", "done"}}).value(), 2);
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(m->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(list.DeleteAll(ctx, conn(), false).value(), 2);
         ASSERT_EQ(list.DeleteAll(ctx, conn(), true).value(), 2);
       },
       {R"(INSERT INTO "matches" ("kind","created_at","updated_at","uuid","display_name","node_id","partner_id") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "number","description","state","deleted_at","error_msg","id_kinds","receiver_locked","filter_bigquery_resource","view_bigquery_resource","trait_transfer_rename_map","transferred_traits","dst_audience_id","src_audience_id","id","dst_source_id","schedule_id")",
        R"(UPDATE "matches" SET "number"=$1,"description"=$2,"kind"=$3,"state"=$4,"updated_at"=$5,"deleted_at"=$6,"error_msg"=$7,"uuid"=$8,"id_kinds"=$9,"receiver_locked"=$10,"filter_bigquery_resource"=$11,"view_bigquery_resource"=$12,"trait_transfer_rename_map"=$13,"transferred_traits"=$14,"display_name"=$15,"node_id"=$16,"dst_audience_id"=$17,"src_audience_id"=$18,"partner_id"=$19,"dst_source_id"=$20,"schedule_id"=$21 WHERE "id"=$22)",
        R"(UPDATE "matches" SET "state"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "matches".* FROM "matches" WHERE (("id"=$1) OR ("id"=$2)) and "deleted_at" is null)",
        R"(UPDATE "matches" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(UPDATE "matches" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(DELETE FROM "matches" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"match results and privacy transactions: the node after their own columns",
       [&](const Context& ctx) {
         auto r = std::make_shared<um::MatchResult>();
         r->RunAt = Time::Now();
         r->UUID = "u";
         r->NodeID = "n1";
         r->MatchID = "m1";
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         auto t = std::make_shared<um::PrivacyTransaction>();
         t->OperationKind = "match";
         t->NodeID = "n1";
         t->PartnerID = "p1";
         ASSERT_FALSE(t->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(t->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(t->SetMatchResult(ctx, conn(), false, r));
       },
       {R"(INSERT INTO "match_results" ("created_at","updated_at","run_at","uuid","node_id","match_id") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","state","error_msg","server_endpoint","snowflake_match_result_id","resulting_audience_insight_id","public_insight_id","src_audience_insight_id","id","dst_source_ingestion_id")",
        R"(INSERT INTO "privacy_transactions" ("created_at","private","operation_kind","node_id","partner_id") VALUES ($1,$2,$3,$4,$5) RETURNING "number","points_lost","cleanroom_name","cleanroom_title","match_result_id","id")",
        R"(UPDATE "privacy_transactions" SET "number"=$1,"points_lost"=$2,"private"=$3,"operation_kind"=$4,"cleanroom_name"=$5,"cleanroom_title"=$6,"node_id"=$7,"match_result_id"=$8,"partner_id"=$9 WHERE "id"=$10)",
        R"(UPDATE "privacy_transactions" SET "match_result_id"=$1 WHERE "id"=$2)"}},
      {"trait schemas: a nullable update time, the prospecting set from the schema",
       [&](const Context& ctx) {
         auto s = std::make_shared<um::TraitSchema>();
         s->Key = "k";
         s->BigqueryColumnName = "c";
         s->Schema = JSON{R"({"type":"string"})"};
         s->NodeID = "n1";
         s->Name = "k";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(s->UpdatedAt.Valid);
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(s->SetNode(ctx, conn(), false, Node("n2")));
         auto p = Inserted(NewProspecting("p1"));
         ASSERT_FALSE(s->SetProspecting(ctx, conn(), false, p));
         EXPECT_EQ(p->TraitSchemaID, s->ID);
       },
       {R"(INSERT INTO "trait_schemas" ("key","bigquery_column_name","schema","node_id","name","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","description","create_time","hidden","display_name","id","system_managed","deprecated")",
        R"(UPDATE "trait_schemas" SET "number"=$1,"key"=$2,"description"=$3,"create_time"=$4,"bigquery_column_name"=$5,"schema"=$6,"hidden"=$7,"display_name"=$8,"node_id"=$9,"name"=$10,"updated_at"=$11,"system_managed"=$12,"deprecated"=$13 WHERE "id"=$14)",
        R"(UPDATE "trait_schemas" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "prospectings" SET "trait_schema_id"=$1 WHERE "id"=$2)"}},
      {"prospectings: a null node is not inserted, and is removed through a whitelist",
       [&](const Context& ctx) {
         auto p = NewProspecting("p2");
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));  // the database's node read back
         auto n = Node("n1");
         ASSERT_FALSE(p->SetNode(ctx, conn(), false, n));
         EXPECT_EQ(p->NodeID, NullString("n1"));
         ASSERT_FALSE(p->RemoveNode(ctx, conn(), n));
         EXPECT_FALSE(p->NodeID.Valid);
         EXPECT_TRUE(n->GetNodeProspectings().empty());
       },
       {R"(INSERT INTO "prospectings" ("name","dst_source_id","trait_schema_id") VALUES ($1,$2,$3) RETURNING "id","node_id","dst_audience_id","status")",
        R"(UPDATE "prospectings" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "prospectings" SET "node_id"=$1 WHERE "id"=$2)"}},
      {"schedules: the node before the timestamps, the match and the sources set",
       [&](const Context& ctx) {
         auto s = std::make_shared<um::Schedule>();
         s->StartTime = Time::Now();
         s->NodeID = "n1";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto other = std::make_shared<um::Schedule>();
         other->StartTime = s->StartTime;
         other->NodeID = "n1";
         Inserted(other);
         um::ScheduleSlice list{s, other};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"paused", true}}).value(), 2);
         ASSERT_FALSE(s->SetNode(ctx, conn(), false, Node("n2")));
         auto m = Inserted(NewMatch("n1"));
         ASSERT_FALSE(s->SetMatch(ctx, conn(), false, m));
         auto src = std::make_shared<um::Source>();
         src->ID = "s1";
         ASSERT_FALSE(s->AddSources(ctx, conn(), false, {src}));
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "schedules" ("start_time","node_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","end_time","next_run_time","period","paused")",
        R"(UPDATE "schedules" SET "start_time"=$1,"end_time"=$2,"next_run_time"=$3,"period"=$4,"paused"=$5,"node_id"=$6,"updated_at"=$7 WHERE "id"=$8)",
        R"(UPDATE "schedules" SET "paused"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(UPDATE "schedules" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "matches" SET "schedule_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "sources" SET "schedule_id"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "schedules" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"graph insights settings: the node second, the account that updated them",
       [&](const Context& ctx) {
         auto g = std::make_shared<um::GraphInsightsSetting>();
         g->NodeID = "n1";
         ASSERT_FALSE(g->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(g->CreatedAt, g->UpdatedAt);
         ASSERT_EQ(g->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(g->SetNode(ctx, conn(), false, Node("n2")));
         auto a = std::make_shared<um::Account>();
         a->ID = "a1";
         ASSERT_FALSE(g->SetUpdatedByAccount(ctx, conn(), false, a));
         ASSERT_FALSE(g->RemoveUpdatedByAccount(ctx, conn(), a));
       },
       {R"(INSERT INTO "graph_insights_settings" ("node_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","max_neighbors","max_cluster_size","updated_by","max_neighbors_primary","max_neighbors_secondary","max_neighbors_tertiary")",
        R"(UPDATE "graph_insights_settings" SET "node_id"=$1,"max_neighbors"=$2,"max_cluster_size"=$3,"updated_at"=$4,"updated_by"=$5,"max_neighbors_primary"=$6,"max_neighbors_secondary"=$7,"max_neighbors_tertiary"=$8 WHERE "id"=$9)",
        R"(UPDATE "graph_insights_settings" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "graph_insights_settings" SET "updated_by"=$1 WHERE "id"=$2)",
        R"(UPDATE "graph_insights_settings" SET "updated_by"=$1 WHERE "id"=$2)"}},
      {"universe trait facts: the node first in the key, the hashes never written",
       [&](const Context& ctx) {
         auto f = NewFact("n1", "red");
         ASSERT_FALSE(f->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(f->TraitKeyHash.empty());
         ASSERT_TRUE(um::FindUniverseTraitInsightFact(ctx, conn(), "n1", f->TraitKeyHash, f->TraitValueHash)
                         .has_value());
         ASSERT_TRUE(um::UniverseTraitInsightFactExists(ctx, conn(), "n1", f->TraitKeyHash, f->TraitValueHash)
                         .value());
         auto g = Inserted(NewFact("n2", "blue"));
         um::UniverseTraitInsightFactSlice list{f, g};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(f->Delete(ctx, conn()).value(), 1);
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "universe_trait_insight_facts" ("computed_at","trait_key","trait_value","witness_count","node_id") VALUES ($1,$2,$3,$4,$5) RETURNING "is_long_tail","trait_key_count","trait_key_hash","trait_value_hash")",
        R"(select * from "universe_trait_insight_facts" where "node_id"=$1 AND "trait_key_hash"=$2 AND "trait_value_hash"=$3)",
        R"(select exists(select 1 from "universe_trait_insight_facts" where "node_id"=$1 AND "trait_key_hash"=$2 AND "trait_value_hash"=$3 limit 1))",
        R"(SELECT "universe_trait_insight_facts".* FROM "universe_trait_insight_facts" WHERE ("node_id"=$1 AND "trait_key_hash"=$2 AND "trait_value_hash"=$3) OR ("node_id"=$4 AND "trait_key_hash"=$5 AND "trait_value_hash"=$6))",
        R"(DELETE FROM "universe_trait_insight_facts" WHERE "node_id"=$1 AND "trait_key_hash"=$2 AND "trait_value_hash"=$3)",
        R"(DELETE FROM "universe_trait_insight_facts" WHERE ("node_id"=$1 AND "trait_key_hash"=$2 AND "trait_value_hash"=$3) OR ("node_id"=$4 AND "trait_key_hash"=$5 AND "trait_value_hash"=$6))"}},
      {"connectors and their AWS attributes, from both sides",
       [&](const Context& ctx) {
         auto c = std::make_shared<um::Connector>();
         c->Name = "c";
         c->DisplayName = "c";
         c->Kind = "aws";
         c->State = "ok";
         c->CreateTime = Time::Now();
         c->UpdateTime = c->CreateTime;
         c->NodeID = "n1";
         ASSERT_FALSE(c->Insert(ctx, conn(), Columns::Infer()));
         auto aws = std::make_shared<um::ConnectorAwsAttr>();
         aws->NodeID = "n1";
         ASSERT_FALSE(c->SetConnectorAwsAttr(ctx, conn(), true, aws));
         EXPECT_EQ(c->ConnectorAwsAttrsID, NullString(aws->ID));
         EXPECT_EQ(aws->GetConnector(), c);
         ASSERT_FALSE(c->RemoveConnectorAwsAttr(ctx, conn(), aws));
         EXPECT_FALSE(c->ConnectorAwsAttrsID.Valid);
         EXPECT_EQ(aws->GetConnector(), nullptr);
         ASSERT_FALSE(aws->SetConnector(ctx, conn(), false, c));
         ASSERT_FALSE(aws->L.LoadConnector(ctx, conn(), true, *aws));
         EXPECT_EQ(aws->GetConnector()->ID, c->ID);
         ASSERT_FALSE(aws->RemoveConnector(ctx, conn(), c));
         auto role = std::make_shared<um::ConnectorAwsRoleAccessDelegationAttr>();
         role->ID = "r1";
         ASSERT_FALSE(aws->SetRoleAccessDelegationAttr(ctx, conn(), false, role));
         ASSERT_FALSE(aws->SetNode(ctx, conn(), false, Node("n2")));
       },
       {R"(INSERT INTO "connectors" ("name","display_name","kind","state","create_time","update_time","node_id") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","deleted_at","last_error","connector_azure_attrs_id","readonly","connector_gcp_attrs_id","connector_aws_attrs_id","connector_databricks_attrs_id","connector_snowflake_attrs_id","connector_meta_ads_attrs_id","connector_tiktok_attrs_id","connector_google_oauth_attrs_id","connector_amazon_dsp_attrs_id","connector_sftp_attrs_id","connector_microsoft_curate_attrs_id","connector_index_exchange_attrs_id","connector_pubmatic_attrs_id","connector_stackadapt_attrs_id","connector_cadent_attrs_id")",
        R"(INSERT INTO "connector_aws_attrs" ("node_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","aws_access_key_id","aws_secret_key_id","role_access_delegation_attrs_id")",
        R"(UPDATE "connectors" SET "connector_aws_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_aws_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_aws_attrs_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "connectors" WHERE ("connectors"."connector_aws_attrs_id" IN ($1)) AND (connectors.deleted_at is null);)",
        // From the attribute row's side the connector is unlinked only while
        // it still names this row.
        R"(UPDATE "connectors" SET "connector_aws_attrs_id"=$1 WHERE "id"=$2 AND "connector_aws_attrs_id"=$3)",
        R"(UPDATE "connector_aws_attrs" SET "role_access_delegation_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connector_aws_attrs" SET "node_id"=$1 WHERE "id"=$2)"}},
      {"partners: the columns without a default in table order",
       [&](const Context& ctx) {
         auto p = std::make_shared<um::Partner>();
         p->State = "active";
         p->Kind = "node";
         p->PartnerSlug = "acme";
         p->DisplayName = "Acme";
         p->NodeID = "n1";
         p->Name = "acme";
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "partners" ("state","created_at","updated_at","kind","partner_slug","display_name","node_id","name") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "number","authentication_id","icon_url","error_msg","deleted_at","partner_node_id","partner_node_tier","partner_setting_id","id","aws_attrs_id","snowflake_attrs_id")"}},
      {"a node's prospectings set to none: the node's rows lose their node",
       [&](const Context& ctx) {
         auto n = Node("n9");
         auto p = Inserted(NewProspecting("p3"));
         ASSERT_FALSE(n->AddNodeProspectings(plain, conn(), false, {p}));
         ASSERT_FALSE(n->SetNodeProspectings(ctx, conn(), false, um::ProspectingSlice{}));
         EXPECT_FALSE(p->NodeID.Valid);
         EXPECT_TRUE(n->GetNodeProspectings().empty());
         auto stored = um::FindProspecting(plain, conn(), p->ID);
         ASSERT_TRUE(stored.has_value());
         EXPECT_FALSE((*stored)->NodeID.Valid);
       },
       {R"(update "prospectings" set "node_id" = null where "node_id" = $1)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// The node settings tables place node_id inside their column list, not last:
// the inferred inserts and updates send it there.
TEST_F(CrossNodeTablesTest, NodeSettingsTablesSendTheNodeInItsPlace) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"assets: after the update time",
       [&](const Context& ctx) {
         um::Asset a;
         a.Name = "icon";
         a.FileName = "icon.png";
         a.NodeID = "n1";
         a.BlobKey = "blob";
         a.AssetVisibility = "public";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "assets" ("name","file_name","created_at","updated_at","node_id","blob_key","asset_visibility") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","public_uri")",
        R"(UPDATE "assets" SET "name"=$1,"file_name"=$2,"updated_at"=$3,"node_id"=$4,"blob_key"=$5,"public_uri"=$6,"asset_visibility"=$7 WHERE "id"=$8)"}},
      {"labels: after the display name",
       [&](const Context& ctx) {
         um::Label l;
         l.Color = "red";
         l.DisplayName = "Red";
         l.NodeID = "n1";
         l.Name = "red";
         ASSERT_FALSE(l.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(l.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "labels" ("color","created_at","updated_at","display_name","node_id","name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","description","id","read_only")",
        R"(UPDATE "labels" SET "number"=$1,"color"=$2,"updated_at"=$3,"description"=$4,"display_name"=$5,"node_id"=$6,"name"=$7,"read_only"=$8 WHERE "id"=$9)"}},
      {"capability requests: after the request time",
       [&](const Context& ctx) {
         um::CapabilitiesRequest r;
         r.CapabilityRequest = "edge";
         r.NodeID = "n1";
         r.TenantSettingID = "s1";
         ASSERT_FALSE(r.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "capabilities_requests" ("capability_request","node_id","tenant_setting_id") VALUES ($1,$2,$3) RETURNING "requested_at","id")"}},
      {"tavrel settings: after the key",
       [&](const Context& ctx) {
         um::TavrelSetting t;
         t.NodeID = "n1";
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         um::TavrelSetting skipped;
         skipped.NodeID = "n2";
         ASSERT_FALSE(skipped.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "tavrel_settings" ("node_id","updated_at") VALUES ($1,$2) RETURNING "id","hit_count_per_hour_threshold","classifier_id","reclassify_after_ms")",
        R"(INSERT INTO "tavrel_settings" ("node_id") VALUES ($1) RETURNING "id","updated_at","hit_count_per_hour_threshold","classifier_id","reclassify_after_ms")"}},
      {"slack installations: after the key",
       [&](const Context& ctx) {
         um::SlackInstallation s;
         s.NodeID = "n1";
         s.TeamID = "T1";
         s.BotToken = Bytes::From("xoxb");
         s.BotUserID = "U1";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
         um::SlackInstallation empty_scopes = s;
         empty_scopes.ID.clear();
         empty_scopes.TeamName.clear();
         empty_scopes.DefaultChannelID.clear();
         empty_scopes.InstallingUserID.clear();
         empty_scopes.Enabled = false;
         empty_scopes.Scopes = StringArray(std::vector<std::string>{});
         empty_scopes.CreatedAt = empty_scopes.UpdatedAt = Time();
         ASSERT_FALSE(empty_scopes.Insert(ctx, conn(), Columns::Infer()));
         um::SlackInstallation skipped;
         skipped.NodeID = "n2";
         skipped.TeamID = "T2";
         skipped.BotToken = Bytes::From("xoxb");
         skipped.BotUserID = "U2";
         ASSERT_FALSE(skipped.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "slack_installations" ("node_id","team_id","bot_token","bot_user_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","team_name","default_channel_id","installing_user_id","scopes","enabled")",
        R"(UPDATE "slack_installations" SET "node_id"=$1,"team_id"=$2,"team_name"=$3,"bot_token"=$4,"bot_user_id"=$5,"default_channel_id"=$6,"installing_user_id"=$7,"scopes"=$8,"enabled"=$9,"updated_at"=$10 WHERE "id"=$11)",
        R"(INSERT INTO "slack_installations" ("node_id","team_id","bot_token","bot_user_id","scopes","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","team_name","default_channel_id","installing_user_id","enabled")",
        R"(INSERT INTO "slack_installations" ("node_id","team_id","bot_token","bot_user_id") VALUES ($1,$2,$3,$4) RETURNING "id","team_name","default_channel_id","installing_user_id","scopes","enabled","created_at","updated_at")"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }

  // The tenant settings: the tenth column, after the admin dataset.
  um::TenantSetting s;
  s.CleanroomBigqueryDataset = "cr";
  s.AdminBigqueryDataset = "adm";
  s.NodeID = "n1";
  s.TraitsConfigID = "tc";
  ClearTrace();
  ASSERT_FALSE(s.Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_EQ(s.Update(Traced(), conn(), Columns::Infer()).value(), 1);
  const auto sent = TracedSqls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0], ::testing::StartsWith(R"(INSERT INTO "tenant_settings" ("cleanroom_bigquery_dataset","admin_bigquery_dataset","node_id","traits_config_id") VALUES ($1,$2,$3,$4) RETURNING "activations_key_name","organization",)"));
  EXPECT_THAT(sent[1], ::testing::StartsWith(R"(UPDATE "tenant_settings" SET "activations_key_name"=$1,"organization"=$2,"differential_privacy_default_threshold"=$3,"number"=$4,"accepted_tc_at"=$5,"shared_dataset_grants"=$6,"capabilities"=$7,"cleanroom_bigquery_dataset"=$8,"admin_bigquery_dataset"=$9,"node_id"=$10,"currently_in_disaster_recovery"=$11,)"));
  EXPECT_THAT(sent[1], ::testing::EndsWith(R"("iceberg_waitlist_buckets"=$55 WHERE "id"=$56)"));
}

// No relation leads from a Slack installation to its node or back: node_id is
// a plain column there.
TEST_F(CrossNodeTablesTest, SlackInstallationHasNoRelations) {
  EXPECT_TRUE(um::SlackInstallation::Table().spec().relations.empty());
  for (const RelationSpec& r : um::Tenant::Table().spec().relations) {
    EXPECT_NE(r.foreign_table, "slack_installations") << r.name;
  }
  um::SlackInstallation s;
  s.NodeID = "n1";
  s.TeamID = "T1";
  s.BotToken = Bytes::From("xoxb");
  s.BotUserID = "U1";
  ASSERT_FALSE(s.Insert(Context(), conn(), Columns::Infer()));
  auto found = um::SlackInstallations({qm::Where("node_id = ?", std::string("n1"))}).One(Context(), conn());
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->ID, s.ID);
  EXPECT_EQ((*found)->R, nullptr);
}

// The settings' generated column is computed by the database: no insert,
// update or upsert writes it, and the upsert reads it back.
TEST_F(CrossNodeTablesTest, TenantSettingsGeneratedColumnReadBackNeverWritten) {
  auto s = std::make_shared<um::TenantSetting>();
  s->NodeID = "n1";
  s->EdgeDefaultRequestTimeoutMS = 800;
  s->ResolversTimeoutMS = NullInt64(1);  // ignored: the database computes it
  ASSERT_FALSE(s->Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  const std::string& sql = sent[0].sql;
  const auto returning = sql.find(" RETURNING ");
  ASSERT_NE(returning, std::string::npos) << sql;
  EXPECT_THAT(sql.substr(0, returning), Not(HasSubstr("resolvers_timeout_ms")));
  EXPECT_THAT(sql.substr(returning), HasSubstr("\"resolvers_timeout_ms\""));
  EXPECT_EQ(s->ResolversTimeoutMS, NullInt64(400));

  s->EdgeDefaultRequestTimeoutMS = 0;
  ClearTrace();
  ASSERT_EQ(s->Update(Traced(), conn(), Columns::Infer()).value(), 1);
  EXPECT_THAT(TracedSqls(), ElementsAre(Not(HasSubstr("resolvers_timeout_ms"))));
  auto stored = um::FindTenantSetting(Context(), conn(), s->ID);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE((*stored)->ResolversTimeoutMS.Valid);
}

// Moving a fact to another node rewrites the first column of its key; the
// record then reaches the row under its new key.
TEST_F(CrossNodeTablesTest, UniverseFactMovedToAnotherNodeKeepsItsRow) {
  auto f = Inserted(NewFact("n1", "red"));
  auto n2 = Node("n2");
  ClearTrace();
  ASSERT_FALSE(f->SetNode(Traced(), conn(), false, n2));
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(UPDATE "universe_trait_insight_facts" SET "node_id"=$1 WHERE "node_id"=$2 AND "trait_key_hash"=$3 AND "trait_value_hash"=$4)");
  EXPECT_EQ(f->NodeID, "n2");
  EXPECT_EQ(f->GetNode(), n2);
  ASSERT_FALSE(f->Reload(Context(), conn()));
  EXPECT_FALSE(um::UniverseTraitInsightFactExists(Context(), conn(), "n1", f->TraitKeyHash, f->TraitValueHash)
                   .value());
  ASSERT_EQ(f->Delete(Context(), conn()).value(), 1);
}

// The partner's init token: inserted through the partner, updated, upserted,
// found and loaded, its secret never in the trace, while the argument lists
// keep their length with a mask in its place; stored as given.
TEST_F(CrossNodeTablesTest, PartnerTokenSecretNeverTraced) {
  auto p = std::make_shared<um::Partner>();
  p->State = "active";
  p->Kind = "node";
  p->PartnerSlug = "acme";
  p->DisplayName = "Acme";
  p->NodeID = "n1";
  p->Name = "acme";
  Inserted(p);
  auto t = std::make_shared<um::PartnerInitToken>();
  t->Secret = "TOKEN-SECRET-1";
  t->CreatedAt = Time::Now();
  t->ExpiresAt = t->CreatedAt;
  t->NodeID = "n1";
  const Context ctx = Traced();
  ASSERT_FALSE(p->SetPartnerInitToken(ctx, conn(), true, t));
  EXPECT_EQ(t->PartnerID, p->ID);
  t->Secret = "TOKEN-SECRET-2";
  ASSERT_EQ(t->Update(ctx, conn(), Columns::Infer()).value(), 1);
  ASSERT_FALSE(t->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
  um::PartnerInitTokenSlice list{t};
  ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"secret", "TOKEN-SECRET-3"}}).value(), 1);
  auto found = um::FindPartnerInitToken(ctx, conn(), t->ID);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)->Secret, "TOKEN-SECRET-3");
  ASSERT_FALSE(p->L.LoadPartnerInitToken(ctx, conn(), true, *p));
  EXPECT_THAT(trace(), Not(HasSubstr("TOKEN-SECRET")));
  const auto sent = TracedStatements();
  ASSERT_FALSE(sent.empty());
  EXPECT_THAT(sent[0].sql, HasSubstr(R"(INSERT INTO "partner_init_tokens" ("secret",)"));
  EXPECT_THAT(sent[0].args, ::testing::StartsWith("[<redacted> "));
}

}  // namespace
}  // namespace corvane::lib::dbx
