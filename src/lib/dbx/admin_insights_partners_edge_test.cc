// The insight, snapshot, partner and partnership, integration and edge tables
// of the per-node admin layer against a real server: the statements they
// send, byte for byte, and what a table does beyond the record family (keys
// out of column order with a time from the clock, generated key columns read
// back, a record-only table of four key columns, three relations from one
// table to another, soft-deleted partners and audiences, a key clash on a
// setter).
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
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The columns of the audience identifier counts, in table order.
const std::vector<std::string>& AudienceInsightColumns() {
  static const auto* cols = new std::vector<std::string>{
      "computed_at", "clusters", "emails", "visitor_ids", "apple_idfas", "google_gaids",
      "custom_ids", "ipv4s", "ipv6s", "amazon_afais", "roku_ridas", "samsung_tifas",
      "phone_numbers", "custom_ids_1", "custom_ids_2", "custom_ids_3", "custom_ids_4",
      "custom_ids_5", "custom_ids_6", "custom_ids_7", "custom_ids_8", "custom_ids_9", "netids",
      "audience_id", "postal_codes", "id5s", "utiqs", "custom_ids_10", "custom_ids_11",
      "custom_ids_12", "custom_ids_13", "custom_ids_14", "custom_ids_15", "custom_ids_16",
      "custom_ids_17", "custom_ids_18", "custom_ids_19", "scope", "tul2s", "tul3s", "qzys",
      "qzy_households", "qzy_persons"};
  return *cols;
}

// `"a"=$1,"b"=$2` over the names, leaving out `skip`; the next number is
// left in *next.
std::string Assignments(const std::vector<std::string>& names, const std::vector<std::string>& skip,
                        int* next) {
  std::string out;
  for (const auto& n : names) {
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    if (!out.empty()) out += ',';
    out += '"' + n + "\"=$" + std::to_string((*next)++);
  }
  return out;
}

// `"a","b"` over the names, leaving out `skip`.
std::string Quoted(const std::vector<std::string>& names, const std::vector<std::string>& skip) {
  std::string out;
  for (const auto& n : names) {
    if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
    if (!out.empty()) out += ',';
    out += '"' + n + '"';
  }
  return out;
}

class InsightsPartnersEdgeTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  std::int64_t Count(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    std::int64_t n = -1;
    if (rows && rows->size() == 1) {
      EXPECT_FALSE(Scan(rows->Get(0, 0), &n));
    }
    return n;
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  std::shared_ptr<am::Audience> NewAudience() {
    auto e = std::make_shared<am::Expression>();
    e->Expression = "(seed)";
    Inserted(e);
    auto a = std::make_shared<am::Audience>();
    a->ExpressionID = e->ID;
    return Inserted(a);
  }

  std::shared_ptr<am::Partner> NewPartner(const std::string& name) {
    auto p = std::make_shared<am::Partner>();
    p->State = "active";
    p->Kind = "node";
    p->PartnerSlug = name;
    p->DisplayName = name;
    p->Name = name;
    return Inserted(p);
  }

  std::shared_ptr<am::AudienceTraitInsightFact> TraitFact(const std::string& audience_id,
                                                          const std::string& key,
                                                          const std::string& value) {
    auto f = std::make_shared<am::AudienceTraitInsightFact>();
    f->ComputedAt = Time::Now();
    f->TraitKey = key;
    f->TraitValue = value;
    f->WitnessCount = 3;
    f->AudienceID = audience_id;
    return f;
  }
};

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class InsightsPartnersEdgeGoldenTest : public InsightsPartnersEdgeTest {
 protected:
  void SetUp() override {
    InsightsPartnersEdgeTest::SetUp();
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

TEST_F(InsightsPartnersEdgeGoldenTest, StatementsAsSent) {
  const Context plain;
  const auto& aif = AudienceInsightColumns();
  int next = 1;
  const std::string aif_set = Assignments(aif, {"audience_id", "computed_at", "scope"}, &next);
  const std::vector<GoldenCase> cases = {
      {"audience insight fact: key out of column order",
       [&](const Context& ctx) {
         am::AudienceInsightFact f;
         f.ComputedAt = Time::Now();
         f.AudienceID = "a1";
         ASSERT_FALSE(f.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindAudienceInsightFact(ctx, conn(), "a1", f.ComputedAt, f.Scope).has_value());
         ASSERT_TRUE(am::AudienceInsightFactExists(ctx, conn(), "a1", f.ComputedAt, f.Scope).value());
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(f.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "audience_insight_facts" ("computed_at","audience_id") VALUES ($1,$2) RETURNING )" +
            Quoted(aif, {"computed_at", "audience_id"}),
        R"(select * from "audience_insight_facts" where "audience_id"=$1 AND "computed_at"=$2 AND "scope"=$3)",
        R"(select exists(select 1 from "audience_insight_facts" where "audience_id"=$1 AND "computed_at"=$2 AND "scope"=$3 limit 1))",
        R"(UPDATE "audience_insight_facts" SET )" + aif_set +
            R"( WHERE "audience_id"=$41 AND "computed_at"=$42 AND "scope"=$43)",
        R"(DELETE FROM "audience_insight_facts" WHERE "audience_id"=$1 AND "computed_at"=$2 AND "scope"=$3)"}},
      {"coverage fact: the low custom slots follow the plain custom IDs",
       [&](const Context& ctx) {
         am::AudienceIdentifierCoverageInsightFact f;
         f.AudienceID = "a1";
         ASSERT_FALSE(f.Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Whitelist({"clusters_having_custom_ids",
                                                             "clusters_having_custom_ids_1"}))
                       .value(),
                   1);
       },
       {R"(UPDATE "audience_identifier_coverage_insight_facts" SET "clusters_having_custom_ids"=$1,"clusters_having_custom_ids_1"=$2 WHERE "audience_id"=$3 AND "computed_at"=$4 AND "scope"=$5)"}},
      {"overlap fact: insert, update and upsert of the two audience keys",
       [&](const Context& ctx) {
         am::AudienceOverlapInsightFact f;
         f.Audience1ID = "a1";
         f.Audience2ID = "a2";
         ASSERT_FALSE(f.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::AudienceOverlapInsightFact g;
         g.Audience1ID = "a1";
         g.Audience2ID = "a2";
         ASSERT_FALSE(g.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "audience_overlap_insight_facts" ("audience_1_id","audience_2_id") VALUES ($1,$2) RETURNING "id","universe_count","overlap","audience_1_count","audience_2_count","computed_at")",
        R"(UPDATE "audience_overlap_insight_facts" SET "universe_count"=$1,"overlap"=$2,"audience_1_id"=$3,"audience_1_count"=$4,"audience_2_id"=$5,"audience_2_count"=$6,"computed_at"=$7 WHERE "id"=$8)",
        R"(INSERT INTO "audience_overlap_insight_facts" ("audience_1_id", "audience_2_id") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "universe_count" = EXCLUDED."universe_count","overlap" = EXCLUDED."overlap","audience_1_id" = EXCLUDED."audience_1_id","audience_1_count" = EXCLUDED."audience_1_count","audience_2_id" = EXCLUDED."audience_2_id","audience_2_count" = EXCLUDED."audience_2_count","computed_at" = EXCLUDED."computed_at" RETURNING "id", "universe_count", "overlap", "audience_1_count", "audience_2_count", "computed_at")"}},
      {"trait fact: generated hashes read back, never written",
       [&](const Context& ctx) {
         auto f = TraitFact("a1", "colour", "red");
         ASSERT_FALSE(f->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(f->Update(ctx, conn(), Columns::Whitelist({"witness_count", "trait_key_hash"})).value(), 1);
         auto g = TraitFact("a1", "colour", "red");
         ASSERT_FALSE(g->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "audience_trait_insight_facts" ("computed_at","trait_key","trait_value","witness_count","audience_id") VALUES ($1,$2,$3,$4,$5) RETURNING "is_long_tail","trait_key_count","trait_key_hash","trait_value_hash")",
        R"(UPDATE "audience_trait_insight_facts" SET "witness_count"=$1 WHERE "audience_id"=$2 AND "trait_key_hash"=$3 AND "trait_value_hash"=$4)",
        R"(INSERT INTO "audience_trait_insight_facts" ("computed_at", "trait_key", "trait_value", "witness_count", "audience_id") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("audience_id", "trait_key_hash", "trait_value_hash") DO UPDATE SET "computed_at" = EXCLUDED."computed_at","trait_key" = EXCLUDED."trait_key","trait_value" = EXCLUDED."trait_value","is_long_tail" = EXCLUDED."is_long_tail","witness_count" = EXCLUDED."witness_count","trait_key_count" = EXCLUDED."trait_key_count" RETURNING "is_long_tail", "trait_key_count", "audience_id", "trait_key_hash", "trait_value_hash")"}},
      // An upsert that meets a row keeps the row's creation time and reads it
      // back.
      {"campaign response cache: created_at only where the caller stamps it",
       [&](const Context& ctx) {
         am::CampaignInsightResponseCache c;
         c.QueryKind = "geo";
         c.RequestHash = "h1";
         c.DataVersion = Time::Now();
         c.Response = JSON{"{}"};
         ASSERT_FALSE(c.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(c.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(c.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         am::CampaignInsightResponseCache d = c;
         d.RequestHash = "h2";
         d.CreatedAt = Time();
         ASSERT_FALSE(d.Insert(ctx.WithSkipTimestamps(true), conn(), Columns::Infer()));
         EXPECT_FALSE(d.CreatedAt.IsZero());
       },
       {R"(INSERT INTO "campaign_insight_response_cache" ("query_kind","request_hash","data_version","response","created_at") VALUES ($1,$2,$3,$4,$5))",
        R"(UPDATE "campaign_insight_response_cache" SET "data_version"=$1,"response"=$2 WHERE "query_kind"=$3 AND "request_hash"=$4)",
        R"(INSERT INTO "campaign_insight_response_cache" ("query_kind", "request_hash", "data_version", "response", "created_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("query_kind", "request_hash") DO UPDATE SET "data_version" = EXCLUDED."data_version","response" = EXCLUDED."response" RETURNING "query_kind", "request_hash", "created_at")",
        R"(INSERT INTO "campaign_insight_response_cache" ("query_kind","request_hash","data_version","response") VALUES ($1,$2,$3,$4) RETURNING "created_at")"}},
      {"cluster-status facts: every column written, nothing read back",
       [&](const Context& ctx) {
         am::ClusterStatusInsightFact a;
         a.Status = "merged";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         am::ClusterStatusSizeInsightFact b;
         ASSERT_FALSE(b.Insert(ctx, conn(), Columns::Infer()));
         am::ClusterStatusIdentifierInsightFact c;
         ASSERT_FALSE(c.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "cluster_status_insight_facts" ("computed_at","clusters","status","count","coverage") VALUES ($1,$2,$3,$4,$5))",
        R"(INSERT INTO "cluster_status_size_insight_facts" ("computed_at","status","number_of_profiles","count") VALUES ($1,$2,$3,$4))",
        R"(INSERT INTO "cluster_status_identifier_insight_facts" ("computed_at","status","identifier_prefix","identifier_scope","count") VALUES ($1,$2,$3,$4,$5))"}},
      {"relation setters of the insight tables",
       [&](const Context& ctx) {
         auto audience = std::make_shared<am::Audience>();
         audience->ID = "a2";
         am::AudienceInsightFact f;
         f.AudienceID = "a1";
         ASSERT_FALSE(f.Insert(plain, conn(), Columns::Infer()));
         ASSERT_FALSE(f.SetAudience(ctx, conn(), false, audience));
         am::AudienceOverlapInsightFact o;
         o.ID = "o1";
         ASSERT_FALSE(o.SetAudience2(ctx, conn(), false, audience));
         auto destination = std::make_shared<am::Destination>();
         destination->ID = "d2";
         am::CampaignInsightGeoValue g;
         g.DestinationID = "d1";
         g.CountryName = "France";
         ASSERT_FALSE(g.SetDestination(ctx, conn(), false, destination));
         auto account = std::make_shared<am::Account>();
         account->ID = "acc";
         am::GraphInsightsSetting s;
         s.ID = "s1";
         ASSERT_FALSE(s.SetUpdatedByAccount(ctx, conn(), false, account));
         ASSERT_FALSE(s.RemoveUpdatedByAccount(ctx, conn(), account));
         auto snapshot = std::make_shared<am::Snapshot>();
         snapshot->ID = "snap";
         am::ProfileNeighborDistributionPerPrefixInsightFact p;
         p.ID = 7;
         ASSERT_FALSE(p.SetSnapshot(ctx, conn(), false, snapshot));
       },
       {R"(UPDATE "audience_insight_facts" SET "audience_id"=$1 WHERE "audience_id"=$2 AND "computed_at"=$3 AND "scope"=$4)",
        R"(UPDATE "audience_overlap_insight_facts" SET "audience_2_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "campaign_insight_geo_values" SET "destination_id"=$1 WHERE "destination_id"=$2 AND "country_name"=$3)",
        R"(UPDATE "graph_insights_settings" SET "updated_by"=$1 WHERE "id"=$2)",
        R"(UPDATE "graph_insights_settings" SET "updated_by"=$1 WHERE "id"=$2)",
        R"(UPDATE "profile_neighbor_distribution_per_prefix_insight_facts" SET "snapshot_id"=$1 WHERE "id"=$2)"}},
      {"cached insight: the links of export attempts and source-less rows",
       [&](const Context& ctx) {
         auto c = std::make_shared<am::CachedInsight>();
         c->ID = "c1";
         auto attempt = std::make_shared<am::ExportAttempt>();
         attempt->ID = "x1";
         ASSERT_FALSE(c->AddExportAttempts(ctx, conn(), false, {attempt}));
         ASSERT_FALSE(c->SetExportAttempts(ctx, conn(), false, {}));
         auto result = std::make_shared<am::MatchResult>();
         result->ID = "m1";
         ASSERT_FALSE(c->AddSRCAudienceInsightMatchResults(ctx, conn(), false, {result}));
       },
       {R"(UPDATE "export_attempts" SET "cached_insights_id"=$1 WHERE "id"=$2)",
        R"(update "export_attempts" set "cached_insights_id" = null where "cached_insights_id" = $1)",
        R"(UPDATE "match_results" SET "src_audience_insight_id"=$1 WHERE "id"=$2)"}},
      {"snapshots and the universe facts",
       [&](const Context& ctx) {
         am::Snapshot s;
         s.BlobPath = "gs://b/p";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::UniverseInsightFactSlice list{std::make_shared<am::UniverseInsightFact>(),
                                           std::make_shared<am::UniverseInsightFact>()};
         list[0]->SnapshotID = "s1";
         list[1]->SnapshotID = "s2";
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 0);
         am::UniverseTraitInsightFact t;
         t.TraitKey = "k";
         t.TraitValue = "v";
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(t.Delete(ctx, conn()).value(), 1);
         am::SourceIdentifiersInsight i;
         ASSERT_EQ(i.Delete(ctx, conn()).value(), 0);
       },
       {R"(INSERT INTO "snapshots" ("blob_path") VALUES ($1) RETURNING "number","started_at","finished_at","commit_timestamp","id")",
        R"(UPDATE "snapshots" SET "number"=$1,"started_at"=$2,"finished_at"=$3,"commit_timestamp"=$4,"blob_path"=$5 WHERE "id"=$6)",
        R"(DELETE FROM "universe_insight_facts" WHERE ("snapshot_id"=$1 AND "scope"=$2) OR ("snapshot_id"=$3 AND "scope"=$4))",
        R"(INSERT INTO "universe_trait_insight_facts" ("computed_at","trait_key","trait_value","witness_count") VALUES ($1,$2,$3,$4) RETURNING "is_long_tail","trait_key_count","trait_key_hash","trait_value_hash")",
        R"(DELETE FROM "universe_trait_insight_facts" WHERE "trait_key_hash"=$1 AND "trait_value_hash"=$2)",
        R"(DELETE FROM "source_identifiers_insights" WHERE "source_id"=$1 AND "identifier_prefix"=$2 AND "computed_at"=$3)"}},
      {"partners: insert, finder with columns, setters",
       [&](const Context& ctx) {
         am::Partner p;
         p.State = "s";
         p.Kind = "k";
         p.PartnerSlug = "slug";
         p.DisplayName = "d";
         p.Name = "n";
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindPartner(ctx, conn(), p.ID, {"name", "state"}).has_value());
         ASSERT_TRUE(am::PartnerExists(ctx, conn(), p.ID).value());
         auto aws = std::make_shared<am::PartnersAwsAttr>();
         aws->ID = "aws";
         ASSERT_FALSE(p.SetAwsAttr(ctx, conn(), false, aws));
         auto token = std::make_shared<am::PartnerInitToken>();
         token->ID = "t1";
         ASSERT_FALSE(p.SetPartnerInitToken(ctx, conn(), false, token));
         auto invite = std::make_shared<am::PartnershipInvite>();
         invite->Name = "inv";
         ASSERT_FALSE(token->SetPartnerInitTokenPartnershipInvite(ctx, conn(), false, invite));
       },
       {R"(INSERT INTO "partners" ("state","created_at","updated_at","kind","partner_slug","display_name","name") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "number","authentication_id","icon_url","error_msg","deleted_at","partner_node_id","partner_node_tier","partner_setting_id","id","aws_attrs_id","snowflake_attrs_id")",
        R"(select "name","state" from "partners" where "id"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "partners" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(UPDATE "partners" SET "aws_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "partner_init_tokens" SET "partner_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "partner_init_tokens" SET "partnership_invite"=$1 WHERE "id"=$2)"}},
      {"partnership invites and settings",
       [&](const Context& ctx) {
         am::PartnershipInvite i;
         i.Name = "inv";
         i.InviteeEmail = "a@b.c";
         i.InviterTenant = "t";
         i.ExpireAt = Time::Now();
         ASSERT_FALSE(i.Insert(ctx, conn(), Columns::Infer()));
         am::PartnershipSetting s;
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         am::PartnershipSetting bare;
         ASSERT_FALSE(bare.Insert(ctx.WithSkipTimestamps(true), conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Whitelist({"updated_at"})).value(), 1);
       },
       {R"(INSERT INTO "partnership_invites" ("name","invitee_email","inviter_tenant","created_at","updated_at","expire_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "invitee_tenant","accepted_tc_at","consumed_at","sign_up_url","inviter_account_id")",
        R"(INSERT INTO "partnership_settings" ("created_at","updated_at") VALUES ($1,$2) RETURNING "id")",
        R"(INSERT INTO "partnership_settings" DEFAULT VALUES RETURNING "id","created_at","updated_at")",
        R"(UPDATE "partnership_settings" SET "updated_at"=$1 WHERE "id"=$2)"}},
      {"integrations and the edge",
       [&](const Context& ctx) {
         auto t = std::make_shared<am::EdgeSplitTest>();
         t->ID = "st";
         ASSERT_FALSE(t->SetSplitTestIntegrations(ctx, conn(), false, {}));
         ASSERT_FALSE(t->SetSplitTestOrigins(ctx, conn(), false, {}));
         auto integration = std::make_shared<am::Integration>();
         integration->ID = "i1";
         ASSERT_FALSE(integration->SetOrigins(ctx, conn(), false, {}));
         ASSERT_TRUE(am::IntegrationExists(ctx, conn(), "i1").has_value());
         ASSERT_TRUE(am::NodeEdgeDataLocationExists(ctx, conn(), "loc").has_value());
         am::EdgeClustersCommit c;
         c.ID = "c1";
         ASSERT_EQ(c.Delete(ctx, conn()).value(), 0);
       },
       {R"(update "integrations" set "split_test_id" = null where "split_test_id" = $1)",
        R"(update "origins" set "split_test_id" = null where "split_test_id" = $1)",
        R"(update "origins" set "integration_id" = null where "integration_id" = $1)",
        R"(select exists(select 1 from "integrations" where "id"=$1 limit 1))",
        R"(select exists(select 1 from "node_edge_data_locations" where "edge_data_location_id"=$1 limit 1))",
        R"(DELETE FROM "edge_clusters_commits" WHERE "id"=$1)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- what single tables do beyond the family ------------------------------------------------

// The key runs audience, time, scope while the columns run time first; the
// time comes from the clock and still finds the row it was stored under.
TEST_F(InsightsPartnersEdgeGoldenTest, AudienceFactUpdateFindsItsRowByAClockTime) {
  am::AudienceInsightFact f;
  f.ComputedAt = Time::Now();
  f.AudienceID = "a1";
  f.Emails = 4;
  ASSERT_FALSE(f.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_EQ(f.Scope, "default");  // read back from the database

  f.Emails = 5;
  ClearTrace();
  ASSERT_EQ(f.Update(Traced(), conn(), Columns::Infer()).value(), 1);
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0].sql, StartsWith(R"(UPDATE "audience_insight_facts" SET "clusters"=$1,"emails"=$2,)"));
  EXPECT_THAT(sent[0].sql, ::testing::EndsWith(
                               R"("qzy_persons"=$40 WHERE "audience_id"=$41 AND "computed_at"=$42 AND "scope"=$43)"));
  EXPECT_THAT(sent[0].args, HasSubstr("a1"));
  auto found = am::FindAudienceInsightFact(Context(), conn(), "a1", f.ComputedAt, "default");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->Emails, 5);
  EXPECT_EQ((*found)->ComputedAt, f.ComputedAt);

  // An empty scope is a scope of its own, not the default one.
  EXPECT_FALSE(am::AudienceInsightFactExists(Context(), conn(), "a1", f.ComputedAt, "").value());
}

TEST_F(InsightsPartnersEdgeGoldenTest, TraitFactKeysComeFromTheDatabase) {
  auto f = TraitFact("a1", "colour", "red");
  ASSERT_FALSE(f->Insert(Context(), conn(), Columns::Infer()));
  ASSERT_FALSE(f->TraitKeyHash.empty());
  ASSERT_FALSE(f->TraitValueHash.empty());
  EXPECT_TRUE(f->Exists(Context(), conn()).value());

  // An upsert meets the row on the hashes and returns them.
  auto g = TraitFact("a1", "colour", "red");
  g->WitnessCount = 9;
  ASSERT_FALSE(g->Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_EQ(g->TraitKeyHash, f->TraitKeyHash);
  EXPECT_EQ(g->TraitValueHash, f->TraitValueHash);
  EXPECT_EQ(Count("select count(*) from audience_trait_insight_facts"), 1);
  EXPECT_EQ(Count("select witness_count from audience_trait_insight_facts"), 9);

  // Only generated columns: nothing to write.
  ClearTrace();
  auto none = f->Update(Traced(), conn(), Columns::Whitelist({"trait_key_hash", "trait_value_hash"}));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(),
            "models: unable to update audience_trait_insight_facts, could not build whitelist");
  auto upsert = f->Upsert(Context(), conn(), true, {}, Columns::Whitelist({"trait_key_hash"}), Columns::Infer());
  EXPECT_EQ(upsert.Message(),
            "models: unable to upsert audience_trait_insight_facts, could not build update column list");
  EXPECT_TRUE(TracedSqls().empty());

  // A new value moves the row to a new hash; the record follows it.
  const std::string old_hash = f->TraitValueHash;
  f->TraitValue = "blue";
  ClearTrace();
  ASSERT_EQ(f->Update(Traced(), conn(), Columns::Infer()).value(), 1);
  EXPECT_EQ(TracedSqls(),
            std::vector<std::string>{
                R"(UPDATE "audience_trait_insight_facts" SET "computed_at"=$1,"trait_key"=$2,"trait_value"=$3,"is_long_tail"=$4,"witness_count"=$5,"trait_key_count"=$6 WHERE "audience_id"=$7 AND "trait_key_hash"=$8 AND "trait_value_hash"=$9 RETURNING "trait_key_hash","trait_value_hash")"});
  EXPECT_NE(f->TraitValueHash, old_hash);
  EXPECT_TRUE(f->Exists(Context(), conn()).value());
  ASSERT_FALSE(f->Reload(Context(), conn()));
  EXPECT_EQ(f->TraitValue, "blue");
}

TEST_F(InsightsPartnersEdgeGoldenTest, ClusterStatusIdentifierFactByItsFourKeyColumns) {
  am::ClusterStatusIdentifierInsightFact f;
  f.ComputedAt = Time::Now();
  f.Status = "merged";
  f.IdentifierPrefix = "e";
  f.IdentifierScope = "s";
  f.Count = 1;
  ASSERT_FALSE(f.Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  f.Count = 2;
  ClearTrace();
  ASSERT_FALSE(f.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_EQ(TracedSqls(),
            std::vector<std::string>{
                R"(INSERT INTO "cluster_status_identifier_insight_facts" ("computed_at", "status", "identifier_prefix", "identifier_scope", "count") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("computed_at", "status", "identifier_prefix", "identifier_scope") DO UPDATE SET "count" = EXCLUDED."count" RETURNING "computed_at", "status", "identifier_prefix", "identifier_scope")"});
  auto found = am::FindClusterStatusIdentifierInsightFact(Context(), conn(), f.ComputedAt, "merged", "e", "s");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->Count, 2);
  EXPECT_EQ(am::FindClusterStatusIdentifierInsightFact(Context(), conn(), f.ComputedAt, "merged", "e", "t")
                .error(),
            ErrNoRows());
  ASSERT_EQ(f.Delete(Context(), conn()).value(), 1);
  EXPECT_FALSE(f.Exists(Context(), conn()).value());
}

TEST_F(InsightsPartnersEdgeGoldenTest, CachedInsightLoadsEachMatchResultLinkIntoItsOwnField) {
  auto insight = std::make_shared<am::CachedInsight>();
  insight->ComputedAt = Time::Now();
  insight->Name = "insight";
  Inserted(insight);
  auto result = [&](const std::string& uuid) {
    auto m = std::make_shared<am::MatchResult>();
    m->UUID = uuid;
    m->MatchID = "match";
    m->RunAt = Time::Now();
    return m;
  };
  auto pub = result("pub");
  pub->PublicInsightID = insight->ID;
  auto res = result("res");
  res->ResultingAudienceInsightID = insight->ID;
  auto src = result("src");
  src->SRCAudienceInsightID = insight->ID;
  for (const auto& m : {pub, res, src}) Inserted(m);

  auto fresh = am::FindCachedInsight(Context(), conn(), insight->ID).value();
  ASSERT_FALSE(fresh->L.LoadPublicInsightMatchResults(Context(), conn(), true, *fresh));
  ASSERT_FALSE(fresh->L.LoadResultingAudienceInsightMatchResults(Context(), conn(), true, *fresh));
  ASSERT_FALSE(fresh->L.LoadSRCAudienceInsightMatchResults(Context(), conn(), true, *fresh));
  ASSERT_EQ(fresh->GetPublicInsightMatchResults().size(), 1u);
  ASSERT_EQ(fresh->GetResultingAudienceInsightMatchResults().size(), 1u);
  ASSERT_EQ(fresh->GetSRCAudienceInsightMatchResults().size(), 1u);
  EXPECT_EQ(fresh->GetPublicInsightMatchResults()[0]->UUID, "pub");
  EXPECT_EQ(fresh->GetResultingAudienceInsightMatchResults()[0]->UUID, "res");
  EXPECT_EQ(fresh->GetSRCAudienceInsightMatchResults()[0]->UUID, "src");
  // Each attaches its back link under its own name.
  EXPECT_EQ(fresh->GetSRCAudienceInsightMatchResults()[0]->GetSRCAudienceInsight(), fresh);
  EXPECT_EQ(fresh->GetSRCAudienceInsightMatchResults()[0]->GetPublicInsight(), nullptr);
}

TEST_F(InsightsPartnersEdgeTest, SoftDeletedAudienceLoadsOnlyWithDeleted) {
  auto audience = NewAudience();
  auto fact = TraitFact(audience->ID, "colour", "red");
  Inserted(fact);
  ASSERT_EQ(audience->Delete(Context(), conn(), false).value(), 1);

  ASSERT_FALSE(fact->L.LoadAudience(Context(), conn(), true, *fact));
  EXPECT_EQ(fact->GetAudience(), nullptr);
  EXPECT_NE(fact->R, nullptr);
  EXPECT_EQ(fact->Audience().Count(Context(), conn()).value(), 0);

  ASSERT_FALSE(fact->L.LoadAudience(Context(), conn(), true, *fact, {qm::WithDeleted()}));
  ASSERT_NE(fact->GetAudience(), nullptr);
  EXPECT_EQ(fact->GetAudience()->ID, audience->ID);
  EXPECT_EQ(fact->GetAudience()->GetAudienceTraitInsightFacts()[0], fact);
  EXPECT_EQ(fact->Audience({qm::WithDeleted()}).Count(Context(), conn()).value(), 1);
}

TEST_F(InsightsPartnersEdgeTest, SoftDeletedPartnerIsInvisible) {
  auto live = NewPartner("live");
  auto gone = NewPartner("gone");
  auto shared = std::make_shared<am::CleanroomSharedResultAttr>();
  shared->Cleanroom = "room";
  shared->SharedWithPartnerID = gone->ID;
  shared->RenamedSourceAudienceName = "renamed";
  Inserted(shared);
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);
  EXPECT_TRUE(gone->DeletedAt.Valid);

  EXPECT_EQ(am::Partners().Count(Context(), conn()).value(), 1);
  EXPECT_EQ(am::Partners().One(Context(), conn()).value()->ID, live->ID);
  EXPECT_EQ(am::FindPartner(Context(), conn(), gone->ID).error(), ErrNoRows());
  EXPECT_FALSE(am::PartnerExists(Context(), conn(), gone->ID).value());
  ASSERT_FALSE(shared->L.LoadSharedWithPartner(Context(), conn(), true, *shared));
  EXPECT_EQ(shared->GetSharedWithPartner(), nullptr);
  EXPECT_EQ(shared->SharedWithPartner().Count(Context(), conn()).value(), 0);
  EXPECT_EQ(Count("select count(*) from partners"), 2);  // still stored
}

TEST_F(InsightsPartnersEdgeTest, SetSnapshotOntoATakenScopeChangesNothing) {
  auto snapshot = [&](const std::string& path) {
    auto s = std::make_shared<am::Snapshot>();
    s->BlobPath = path;
    return Inserted(s);
  };
  auto a = snapshot("gs://a");
  auto b = snapshot("gs://b");
  auto fact = [&](const std::string& snapshot_id) {
    auto f = std::make_shared<am::UniverseInsightFact>();
    f->ComputedAt = Time::Now();
    f->SnapshotID = snapshot_id;
    f->Scope = "all";
    return Inserted(f);
  };
  auto moving = fact(a->ID);
  fact(b->ID);

  Error err = moving->SetSnapshot(Context(), conn(), false, b);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), StartsWith("failed to update local table: "));
  EXPECT_EQ(moving->SnapshotID, a->ID);
  EXPECT_EQ(moving->GetSnapshot(), nullptr);
  EXPECT_EQ(b->R, nullptr);
  EXPECT_EQ(Count("select count(*) from universe_insight_facts where snapshot_id = '" + a->ID + "'"), 1);

  // A free scope moves the fact, key and all.
  auto c = snapshot("gs://c");
  ASSERT_FALSE(moving->SetSnapshot(Context(), conn(), false, c));
  EXPECT_EQ(moving->SnapshotID, c->ID);
  EXPECT_TRUE(moving->Exists(Context(), conn()).value());
  EXPECT_EQ(c->GetUniverseInsightFacts()[0], moving);
}

TEST_F(InsightsPartnersEdgeGoldenTest, InitTokenSecretStaysOutOfTheTrace) {
  am::PartnerInitToken t;
  t.Secret = "s3cr3t-token";
  t.ExpiresAt = Time::Now();
  t.PartnerID = "p1";
  Context ctx = Traced();
  ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
  ASSERT_EQ(t.Update(ctx, conn(), Columns::Infer()).value(), 1);
  ASSERT_FALSE(t.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
  am::PartnerInitTokenSlice list{std::make_shared<am::PartnerInitToken>(t)};
  ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"secret", "s3cr3t-other"}}).value(), 1);
  ASSERT_EQ(am::PartnerInitTokens({qm::Where("secret = ?", Secret("s3cr3t-other"))})
                .UpdateAll(ctx, conn(), {{"secret", "s3cr3t-third"}})
                .value(),
            1);
  EXPECT_THAT(trace(), Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(trace(), HasSubstr(std::string(kSecretMask)));
  EXPECT_EQ(am::FindPartnerInitToken(Context(), conn(), t.ID).value()->Secret, "s3cr3t-third");
}

}  // namespace
}  // namespace corvane::lib::dbx
