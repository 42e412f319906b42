// The audience, destination, conversion, origin and source-attribute tables
// of the per-node admin layer against a real server: the statements they
// send, byte for byte, and what each does beyond the record family (the
// embedding vector, soft-deleted audiences in loaders, relation setters that
// move rows, destinations' own timestamps and soft delete, secret and
// reserved-word columns).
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

class AudienceDestinationTest : public testing::PgTest {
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

  std::string Text(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return "<no row>";
    const Cell c = rows->Get(0, 0);
    return c.null ? "<null>" : std::string(c.text);
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r, const Context& ctx = Context()) {
    Error err = r->Insert(ctx, conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static std::shared_ptr<am::Audience> AudienceRecord(const std::string& name) {
    auto a = std::make_shared<am::Audience>();
    a->ActivationKeyword = name + "-kw";
    a->DisplayName = name;
    a->ExpressionID = "expr-" + name;
    a->Name = name;
    return a;
  }

  static std::shared_ptr<am::Destination> DestinationRecord(const std::string& name) {
    auto d = std::make_shared<am::Destination>();
    d->Kind = "gcs";
    d->State = "ready";
    d->DisplayName = name;
    d->Name = name;
    return d;
  }

  static std::shared_ptr<am::Activation> ActivationRecord(const std::string& name, const std::string& audience,
                                                          const std::string& destination) {
    auto a = std::make_shared<am::Activation>();
    a->Name = name;
    a->AudienceID = audience;
    a->DestinationID = destination;
    a->ExternalID = "ext-" + name;
    return a;
  }
};

template <typename List>
std::vector<std::string> IDs(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->ID);
  return out;
}

// "a" = EXCLUDED."a","b" = EXCLUDED."b": the assignments of an upsert.
std::string Excluded(const std::vector<std::string>& cols) {
  std::string out;
  for (const std::string& c : cols) {
    if (!out.empty()) out += ',';
    out += '"' + c + "\" = EXCLUDED.\"" + c + '"';
  }
  return out;
}

// "a","b" (sep ",") or "a", "b" (sep ", "): quoted column lists.
std::string Quoted(const std::vector<std::string>& cols, const std::string& sep = ",") {
  std::string out;
  for (const std::string& c : cols) {
    if (!out.empty()) out += sep;
    out += '"' + c + '"';
  }
  return out;
}

const std::vector<std::string> kAudienceReadBack = {
    "number", "deleted_at", "kind", "description", "activated", "insights_computed_at",
    "filter_bigquery_resource", "view_bigquery_resource", "id", "synced_at", "last_computed_insights_count",
    "annotations", "enabled_for_deal_discovery", "audience_embedding", "generated_summary",
    "compiled_expression_hash"};

const std::vector<std::string> kDestinationReadBack = {
    "number", "last_error", "deleted_at", "redirect_token", "redirect_token_expire_time",
    "redirect_token_initiator_email", "id", "dv360_attr_id", "gcs_attr_id", "s3_attr_id", "tiktok_attr_id",
    "ttd_attr_id", "azure_attr_id", "connector_id", "amazon_dsp_attr_id", "meta_ads_attr_id",
    "google_ads_attr_id", "description", "cm360_attr_id", "identifiers_filter", "export_weekdays",
    "pubmatic_attr_id", "has_accepted_terms", "microsoft_curate_attr_id", "index_exchange_attr_id",
    "gam360_attr_id", "magnite_attr_id", "openx_attr_id", "system_managed", "freewheel_attr_id",
    "cadent_attr_id", "stackadapt_attr_id", "yieldmo_attr_id", "magnite_s3_attr_id"};

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class AudienceDestinationGoldenTest : public AudienceDestinationTest {
 protected:
  void SetUp() override {
    AudienceDestinationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }
};

struct GoldenCase {
  const char* name;
  // Prepares with an untraced context, then runs the operations under `ctx`.
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

TEST_F(AudienceDestinationGoldenTest, StatementsAsSent) {
  const std::vector<GoldenCase> cases = {
      {"audience insert, upsert and update",
       [&](const Context& ctx) {
         auto a = AudienceRecord("a1");
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(a->ID.empty());  // read back, as is the number
         EXPECT_GT(a->Number, 0);
         auto b = AudienceRecord("a2");
         ASSERT_FALSE(b->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         EXPECT_FALSE(b->ID.empty());
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "audiences" ("created_at","updated_at","activation_keyword","display_name","expression_id","name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING )" +
            Quoted(kAudienceReadBack),
        R"(INSERT INTO "audiences" ("created_at", "updated_at", "activation_keyword", "display_name", "expression_id", "name") VALUES ($1,$2,$3,$4,$5,$6) ON CONFLICT ("id") DO UPDATE SET )" +
            Excluded({"number", "updated_at", "deleted_at", "kind", "description", "activated",
                      "activation_keyword", "insights_computed_at", "filter_bigquery_resource",
                      "view_bigquery_resource", "display_name", "expression_id", "name", "synced_at",
                      "last_computed_insights_count", "annotations", "enabled_for_deal_discovery",
                      "audience_embedding", "generated_summary", "compiled_expression_hash"}) +
            R"( RETURNING "number", "created_at", )" +
            Quoted(std::vector<std::string>(kAudienceReadBack.begin() + 1, kAudienceReadBack.end()), ", "),
        R"(UPDATE "audiences" SET "number"=$1,"updated_at"=$2,"deleted_at"=$3,"kind"=$4,"description"=$5,"activated"=$6,"activation_keyword"=$7,"insights_computed_at"=$8,"filter_bigquery_resource"=$9,"view_bigquery_resource"=$10,"display_name"=$11,"expression_id"=$12,"name"=$13,"synced_at"=$14,"last_computed_insights_count"=$15,"annotations"=$16,"enabled_for_deal_discovery"=$17,"audience_embedding"=$18,"generated_summary"=$19,"compiled_expression_hash"=$20 WHERE "id"=$21)"}},
      {"audience reads and deletes",
       [&](const Context& ctx) {
         am::AudienceSlice list{Inserted(AudienceRecord("r1")), Inserted(AudienceRecord("r2")),
                                Inserted(AudienceRecord("r3"))};
         ASSERT_TRUE(am::FindAudience(ctx, conn(), list[0]->ID).has_value());
         ASSERT_TRUE(am::AudienceExists(ctx, conn(), list[0]->ID).value());
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"kind", "lookalike"}}).value(), 3);
         ASSERT_EQ(list[0]->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(list[0]->Delete(ctx, conn(), true).value(), 1);
         ASSERT_EQ(am::AudienceSlice({list[1], list[2]}).DeleteAll(ctx, conn(), false).value(), 2);
         ASSERT_EQ(am::Audiences({qm::Where("name like ?", "r_")}).Count(ctx, conn()).value(), 0);
       },
       {R"(select * from "audiences" where "id"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "audiences" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(SELECT "audiences".* FROM "audiences" WHERE (("id"=$1) OR ("id"=$2) OR ("id"=$3)) and "deleted_at" is null)",
        R"(UPDATE "audiences" SET "kind"=$1 WHERE ("id"=$2) OR ("id"=$3) OR ("id"=$4))",
        R"(UPDATE "audiences" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "audiences" WHERE "id"=$1)",
        R"(UPDATE "audiences" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT COUNT(*) FROM "audiences" WHERE (name like $1) AND ("audiences"."deleted_at" is null);)"}},
      {"audience setters of activations, estimates and clean-room schemas",
       [&](const Context& ctx) {
         auto a = Inserted(AudienceRecord("s1"));
         auto act = Inserted(ActivationRecord("act", "elsewhere", "dst"));
         ASSERT_FALSE(a->AddActivations(ctx, conn(), false, {act}));
         auto est = std::make_shared<am::AudienceEstimate>();
         est->ID = "est-1";
         ASSERT_FALSE(a->SetAudienceEstimates(ctx, conn(), false, {est}));
         ASSERT_FALSE(a->RemoveAudienceEstimates(ctx, conn(), {est}));
         auto schema = std::make_shared<am::CleanroomAudienceSchema>();
         schema->ID = "schema-1";
         ASSERT_FALSE(a->AddCleanroomAudienceSchemas(ctx, conn(), false, {schema}));
         ASSERT_FALSE(a->SetCleanroomAudienceSchemas(ctx, conn(), false, {}));
       },
       {R"(UPDATE "activations" SET "audience_id"=$1 WHERE "id"=$2)",
        R"(update "audience_estimates" set "audience_id" = null where "audience_id" = $1)",
        R"(UPDATE "audience_estimates" SET "audience_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "audience_estimates" SET "audience_id"=$1 WHERE "id"=$2 AND "audience_id"=$3)",
        R"(UPDATE "cleanroom_audience_schemas" SET "audience_id"=$1 WHERE "id"=$2)",
        R"(update "cleanroom_audience_schemas" set "audience_id" = null where "audience_id" = $1)"}},
      {"relationship queries",
       [&](const Context& ctx) {
         auto a = AudienceRecord("q");
         a->ID = "aud-q";
         ASSERT_EQ(a->Activations({qm::Where("enabled = ?", true)}).Count(ctx, conn()).value(), 0);
         ASSERT_EQ(a->CleanroomAudienceSchemas().Count(ctx, conn()).value(), 0);
         ASSERT_EQ(a->ForeignAudienceGrants().Count(ctx, conn()).value(), 0);
         auto c = std::make_shared<am::Conversion>();
         c->DestinationID = "dst-q";
         ASSERT_EQ(c->Destination({qm::Where("kind = ?", "gcs")}).Count(ctx, conn()).value(), 0);
         auto d = DestinationRecord("q");
         d->ID = "dst-q";
         ASSERT_EQ(d->AdServerEventSource().Count(ctx, conn()).value(), 0);
         ASSERT_EQ(d->ConversionSyncs().Count(ctx, conn()).value(), 0);
       },
       {R"(SELECT COUNT(*) FROM "activations" WHERE (enabled = $1) AND ("activations"."audience_id"=$2);)",
        R"(SELECT COUNT(*) FROM "cleanroom_audience_schemas" WHERE ("cleanroom_audience_schemas"."audience_id"=$1);)",
        R"(SELECT COUNT(*) FROM "foreign_audience_grants" WHERE ("foreign_audience_grants"."audience_id"=$1);)",
        R"(SELECT COUNT(*) FROM "destinations" WHERE ("id" = $1) AND (kind = $2) AND ("destinations"."deleted_at" is null);)",
        R"(SELECT COUNT(*) FROM "ad_server_event_sources" WHERE ("destination_id" = $1);)",
        R"(SELECT COUNT(*) FROM "conversion_syncs" WHERE ("conversion_syncs"."destination_id"=$1);)"}},
      {"foreign audience grant operations",
       [&](const Context& ctx) {
         auto g = std::make_shared<am::ForeignAudienceGrant>();
         g->GranteeNodeID = "node-b";
         g->AudienceID = "aud-1";
         ASSERT_FALSE(g->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(g->ID.empty());
         auto skipped = std::make_shared<am::ForeignAudienceGrant>();
         skipped->GranteeNodeID = "node-b";
         skipped->AudienceID = "aud-2";
         ASSERT_FALSE(skipped->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(skipped->CreatedAt.IsZero());  // the database's default, read back
         ASSERT_EQ(g->Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::ForeignAudienceGrantSlice both{g, skipped};
         ASSERT_EQ(both.UpdateAll(ctx, conn(), {{"status", "accepted"}}).value(), 2);
         ASSERT_FALSE(both.ReloadAll(ctx, conn()));
         ASSERT_EQ(am::ForeignAudienceGrants().All(ctx, conn()).value().size(), 2u);
         auto a = AudienceRecord("granted");
         a->ID = "aud-3";
         ASSERT_FALSE(g->SetAudience(ctx, conn(), false, a));
         ASSERT_FALSE(g->L.LoadAudience(ctx, conn(), true, *g));
         ASSERT_EQ(g->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "foreign_audience_grants" ("grantee_node_id","audience_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","status","accepted_at","revoked_at","active_from","active_until")",
        R"(INSERT INTO "foreign_audience_grants" ("grantee_node_id","audience_id") VALUES ($1,$2) RETURNING "id","status","accepted_at","revoked_at","active_from","active_until","created_at","updated_at")",
        R"(UPDATE "foreign_audience_grants" SET "grantee_node_id"=$1,"audience_id"=$2,"status"=$3,"accepted_at"=$4,"revoked_at"=$5,"active_from"=$6,"active_until"=$7,"updated_at"=$8 WHERE "id"=$9)",
        R"(UPDATE "foreign_audience_grants" SET "status"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "foreign_audience_grants".* FROM "foreign_audience_grants" WHERE ("id"=$1) OR ("id"=$2))",
        R"(SELECT "foreign_audience_grants".* FROM "foreign_audience_grants";)",
        R"(UPDATE "foreign_audience_grants" SET "audience_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1)) AND (audiences.deleted_at is null);)",
        R"(DELETE FROM "foreign_audience_grants" WHERE "id"=$1)"}},
      {"clean-room audience schema operations",
       [&](const Context& ctx) {
         auto s = std::make_shared<am::CleanroomAudienceSchema>();
         s->Cleanroom = "room";
         s->Initiator = "node-a";
         s->Schema = "{}";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(s->RetryCount, 0);
         EXPECT_FALSE(s->AudienceID.Valid);
         auto t = std::make_shared<am::CleanroomAudienceSchema>(*s);
         t->ID.clear();
         t->RetryCount = 3;
         t->AudienceID = std::string("aud-1");
         ASSERT_FALSE(t->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx.WithSkipTimestamps(), conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(s->Audience().Count(ctx, conn()).value(), 0);  // a null key finds nothing
         am::CleanroomAudienceSchemaSlice three{s, t, std::make_shared<am::CleanroomAudienceSchema>(*s)};
         ASSERT_FALSE(s->L.LoadAudience(ctx, conn(), false, three));
         ASSERT_FALSE(t->RemoveAudience(ctx, conn(), nullptr));
         EXPECT_FALSE(t->AudienceID.Valid);
         ASSERT_FALSE(s->L.LoadAudience(ctx, conn(), true, *s));  // a null key: no statement
         ASSERT_EQ(s->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "cleanroom_audience_schemas" ("cleanroom","initiator","schema") VALUES ($1,$2,$3) RETURNING "id_kind_filter","submit_time","error_time","last_error","retry_count","id","audience_id","total_cluster_count")",
        R"(INSERT INTO "cleanroom_audience_schemas" ("cleanroom","initiator","schema","retry_count","audience_id") VALUES ($1,$2,$3,$4,$5) RETURNING "id_kind_filter","submit_time","error_time","last_error","id","total_cluster_count")",
        R"(UPDATE "cleanroom_audience_schemas" SET "cleanroom"=$1,"initiator"=$2,"schema"=$3,"id_kind_filter"=$4,"submit_time"=$5,"error_time"=$6,"last_error"=$7,"retry_count"=$8,"audience_id"=$9,"total_cluster_count"=$10 WHERE "id"=$11)",
        R"(SELECT COUNT(*) FROM "audiences" WHERE ("id" = $1) AND ("audiences"."deleted_at" is null);)",
        R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1)) AND (audiences.deleted_at is null);)",
        R"(UPDATE "cleanroom_audience_schemas" SET "audience_id"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "cleanroom_audience_schemas" WHERE "id"=$1)"}},
      {"destination reads and deletes",
       [&](const Context& ctx) {
         am::DestinationSlice list{Inserted(DestinationRecord("d1")), Inserted(DestinationRecord("d2"))};
         ASSERT_TRUE(am::Destinations().One(ctx, conn()).has_value());
         ASSERT_TRUE(am::FindDestination(ctx, conn(), list[0]->ID).has_value());
         ASSERT_TRUE(am::DestinationExists(ctx, conn(), list[0]->ID).value());
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list[0]->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(list[0]->Delete(ctx, conn(), true).value(), 1);
         ASSERT_EQ(list.DeleteAll(ctx, conn(), false).value(), 1);
         ASSERT_EQ(am::Destinations().DeleteAll(ctx, conn(), false).value(), 0);
         ASSERT_EQ(am::Destinations().DeleteAll(ctx, conn(), true).value(), 0);
       },
       {R"(SELECT "destinations".* FROM "destinations" WHERE ("destinations"."deleted_at" is null) LIMIT 1;)",
        R"(select * from "destinations" where "id"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "destinations" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(SELECT "destinations".* FROM "destinations" WHERE (("id"=$1) OR ("id"=$2)) and "deleted_at" is null)",
        R"(UPDATE "destinations" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "destinations" WHERE "id"=$1)",
        R"(UPDATE "destinations" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(UPDATE "destinations" SET "deleted_at" = $1 WHERE ("destinations"."deleted_at" is null);)",
        R"(DELETE FROM "destinations" WHERE ("destinations"."deleted_at" is null);)"}},
      {"destination writes and its dependents",
       [&](const Context& ctx) {
         auto d = DestinationRecord("w1");
         ASSERT_FALSE(d->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(d->HasAcceptedTerms);  // the database default, read back
         ASSERT_EQ(d->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto source = std::make_shared<am::AdServerEventSource>();
         source->ID = "ases-1";
         ASSERT_FALSE(d->SetAdServerEventSource(ctx, conn(), false, source));
         auto act = ActivationRecord("moved", "aud", "other");
         act->ID = "act-1";
         ASSERT_FALSE(d->AddActivations(ctx, conn(), false, {act}));
         am::DestinationSlice three{d, DestinationRecord("w2"), DestinationRecord("w3")};
         three[1]->ID = "dst-2";
         three[2]->ID = "dst-3";
         ASSERT_FALSE(d->L.LoadActivations(ctx, conn(), false, three));
         ASSERT_FALSE(d->L.LoadConversions(ctx, conn(), true, *d));
       },
       {R"(INSERT INTO "destinations" ("kind","state","created_at","updated_at","display_name","name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING )" +
            Quoted(kDestinationReadBack),
        R"(UPDATE "destinations" SET "number"=$1,"kind"=$2,"state"=$3,"last_error"=$4,"updated_at"=$5,"deleted_at"=$6,"redirect_token"=$7,"redirect_token_expire_time"=$8,"redirect_token_initiator_email"=$9,"display_name"=$10,"dv360_attr_id"=$11,"gcs_attr_id"=$12,"s3_attr_id"=$13,"tiktok_attr_id"=$14,"ttd_attr_id"=$15,"azure_attr_id"=$16,"connector_id"=$17,"amazon_dsp_attr_id"=$18,"meta_ads_attr_id"=$19,"google_ads_attr_id"=$20,"description"=$21,"cm360_attr_id"=$22,"identifiers_filter"=$23,"name"=$24,"export_weekdays"=$25,"pubmatic_attr_id"=$26,"has_accepted_terms"=$27,"microsoft_curate_attr_id"=$28,"index_exchange_attr_id"=$29,"gam360_attr_id"=$30,"magnite_attr_id"=$31,"openx_attr_id"=$32,"system_managed"=$33,"freewheel_attr_id"=$34,"cadent_attr_id"=$35,"stackadapt_attr_id"=$36,"yieldmo_attr_id"=$37,"magnite_s3_attr_id"=$38 WHERE "id"=$39)",
        R"(UPDATE "ad_server_event_sources" SET "destination_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "activations" SET "destination_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "activations" WHERE ("activations"."destination_id" IN ($1,$2,$3));)",
        R"(SELECT * FROM "conversions" WHERE ("conversions"."destination_id" IN ($1));)"}},
      {"ad-server event source, conversion and conversion sync",
       [&](const Context& ctx) {
         auto s = std::make_shared<am::AdServerEventSource>();
         s->DestinationID = "dst-1";
         s->Root = "root";
         s->SourceProfile = "profile";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto c = std::make_shared<am::Conversion>();
         c->DestinationID = "dst-1";
         c->Name = "purchase";
         c->DisplayName = "Purchase";
         c->EventType = "purchase";
         c->EventProperty = "value";
         ASSERT_FALSE(c->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(c->Description.Valid);
         ASSERT_EQ(c->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto y = std::make_shared<am::ConversionSync>();
         y->DestinationID = "dst-1";
         y->Name = "sync";
         y->DisplayName = "Sync";
         ASSERT_FALSE(y->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(y->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto d = DestinationRecord("dst");
         d->ID = "dst-2";
         ASSERT_FALSE(y->SetDestination(ctx, conn(), false, d));
         ASSERT_FALSE(s->L.LoadDestination(ctx, conn(), true, *s));
         auto missing = am::FindConversion(ctx, conn(), "no-such-id");
         EXPECT_TRUE(!missing && missing.error() == ErrNoRows());
       },
       {R"(INSERT INTO "ad_server_event_sources" ("destination_id","root","source_profile","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","enabled")",
        R"(UPDATE "ad_server_event_sources" SET "destination_id"=$1,"root"=$2,"source_profile"=$3,"enabled"=$4,"updated_at"=$5 WHERE "id"=$6)",
        R"(INSERT INTO "conversions" ("destination_id","name","display_name","flood_light_activity_id","event_type","event_property","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "id","description")",
        R"(UPDATE "conversions" SET "destination_id"=$1,"name"=$2,"display_name"=$3,"description"=$4,"flood_light_activity_id"=$5,"event_type"=$6,"event_property"=$7,"updated_at"=$8 WHERE "id"=$9)",
        R"(INSERT INTO "conversion_syncs" ("destination_id","name","display_name","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","state","sent_count","error_count","error_message","finished_at")",
        R"(UPDATE "conversion_syncs" SET "destination_id"=$1,"name"=$2,"display_name"=$3,"state"=$4,"sent_count"=$5,"error_count"=$6,"error_message"=$7,"finished_at"=$8,"updated_at"=$9 WHERE "id"=$10)",
        R"(UPDATE "conversion_syncs" SET "destination_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "destinations" WHERE ("destinations"."id" IN ($1)) AND (destinations.deleted_at is null);)",
        R"(select * from "conversions" where "id"=$1)"}},
      {"edge events enrichment configuration",
       [&](const Context& ctx) {
         auto c = std::make_shared<am::NodeEdgeEventsEnrichmentConfig>();
         c->SourceID = "src-1";
         ASSERT_FALSE(c->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(c->EventsConfig.Text, "{}");
         ASSERT_EQ(c->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto u = std::make_shared<am::NodeEdgeEventsEnrichmentConfig>();
         u->SourceID = "src-2";
         ASSERT_FALSE(u->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         am::NodeEdgeEventsEnrichmentConfigSlice both{c, u};
         ASSERT_EQ(both.UpdateAll(ctx, conn(), {{"events_config", JSON{"{\"on\": true}"}}}).value(), 2);
         ASSERT_EQ(am::NodeEdgeEventsEnrichmentConfigs().Count(ctx, conn()).value(), 2);
         // source_id has no default: the statement is sent and the server refuses it.
         am::NodeEdgeEventsEnrichmentConfig none;
         EXPECT_TRUE(none.Insert(ctx, conn(), Columns::None()));
       },
       {R"(INSERT INTO "node_edge_events_enrichment_configs" ("source_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","events_config")",
        R"(UPDATE "node_edge_events_enrichment_configs" SET "source_id"=$1,"updated_at"=$2,"events_config"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "node_edge_events_enrichment_configs" ("source_id", "created_at", "updated_at") VALUES ($1,$2,$3) ON CONFLICT ("id") DO UPDATE SET "source_id" = EXCLUDED."source_id","updated_at" = EXCLUDED."updated_at","events_config" = EXCLUDED."events_config" RETURNING "id", "created_at", "events_config")",
        R"(UPDATE "node_edge_events_enrichment_configs" SET "events_config"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT COUNT(*) FROM "node_edge_events_enrichment_configs";)",
        R"(INSERT INTO "node_edge_events_enrichment_configs" DEFAULT VALUES)"}},
      {"origin insert, update and deletes",
       [&](const Context& ctx) {
         auto o = std::make_shared<am::Origin>();
         o->Slug = "shop";
         ASSERT_FALSE(o->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(o->AllowedHTTPOrigins.Valid);
         ASSERT_EQ(o->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::OriginExists(ctx, conn(), o->ID).value());
         ASSERT_EQ(am::OriginSlice{o}.DeleteAll(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "origins" ("slug","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "number","identity_cookie_name","allowed_http_origins","identity_header_name","identity_expiry","id","skip_mutation_log","disabled_resolvers","metadata","region_endpoint_timeouts","region_resolver_timeouts","split_test_id","integration_id")",
        R"(UPDATE "origins" SET "number"=$1,"slug"=$2,"identity_cookie_name"=$3,"allowed_http_origins"=$4,"identity_header_name"=$5,"updated_at"=$6,"identity_expiry"=$7,"skip_mutation_log"=$8,"disabled_resolvers"=$9,"metadata"=$10,"region_endpoint_timeouts"=$11,"region_resolver_timeouts"=$12,"split_test_id"=$13,"integration_id"=$14 WHERE "id"=$15)",
        R"(select exists(select 1 from "origins" where "id"=$1 limit 1))",
        R"(DELETE FROM "origins" WHERE ("id"=$1))"}},
      {"object-store source attributes",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::SourceAzureAttr>();
         a->Bucket = "b";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto skipped = std::make_shared<am::SourceAzureAttr>();
         skipped->Bucket = "b2";
         ASSERT_FALSE(skipped->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         auto keyed = std::make_shared<am::SourceAzureAttr>(*a);
         keyed->ID = "azure-2";
         ASSERT_FALSE(keyed->Insert(ctx, conn(), Columns::Infer()));
         auto up = std::make_shared<am::SourceAzureAttr>();
         up->Bucket = "b3";
         ASSERT_FALSE(up->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_EQ(am::SourceAzureAttrSlice({a, keyed}).DeleteAll(ctx, conn()).value(), 2);
         auto g = std::make_shared<am::SourceGCSAttr>();
         g->Bucket = "g";
         ASSERT_FALSE(g->Insert(ctx, conn(), Columns::Infer()));
         auto s = std::make_shared<am::SourceS3Attr>();
         s->Bucket = "s";
         s->Region = "eu-west-1";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto s2 = std::make_shared<am::SourceS3Attr>(*s);
         s2->ID.clear();
         s2->CreatedAt = Time();
         s2->UpdatedAt = Time();
         ASSERT_FALSE(s2->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         ASSERT_FALSE(s2->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "source_azure_attrs" ("bucket","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id")",
        R"(UPDATE "source_azure_attrs" SET "bucket"=$1,"updated_at"=$2 WHERE "id"=$3)",
        R"(INSERT INTO "source_azure_attrs" ("bucket") VALUES ($1) RETURNING "id","created_at","updated_at")",
        R"(INSERT INTO "source_azure_attrs" ("id","bucket","created_at","updated_at") VALUES ($1,$2,$3,$4))",
        R"(INSERT INTO "source_azure_attrs" ("bucket", "created_at", "updated_at") VALUES ($1,$2,$3) ON CONFLICT ("id") DO UPDATE SET "bucket" = EXCLUDED."bucket","updated_at" = EXCLUDED."updated_at" RETURNING "id", "created_at")",
        R"(DELETE FROM "source_azure_attrs" WHERE ("id"=$1) OR ("id"=$2))",
        R"(INSERT INTO "source_gcs_attrs" ("bucket","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id")",
        R"(INSERT INTO "source_s3_attrs" ("bucket","created_at","updated_at","region") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(UPDATE "source_s3_attrs" SET "bucket"=$1,"updated_at"=$2,"region"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "source_s3_attrs" ("bucket","region") VALUES ($1,$2) RETURNING "id","created_at","updated_at")",
        R"(INSERT INTO "source_s3_attrs" ("id", "bucket", "created_at", "updated_at", "region") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("id") DO UPDATE SET "bucket" = EXCLUDED."bucket","updated_at" = EXCLUDED."updated_at","region" = EXCLUDED."region" RETURNING "id", "created_at")"}},
      {"warehouse source attributes",
       [&](const Context& ctx) {
         auto b = std::make_shared<am::SourceBigqueryAttr>();
         b->Project = "p";
         b->Dataset = "d";
         b->TableOrView = "t";
         ASSERT_FALSE(b->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(b->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto skipped = std::make_shared<am::SourceBigqueryAttr>();
         skipped->Project = "p2";
         skipped->Dataset = "d2";
         skipped->TableOrView = "t2";
         ASSERT_FALSE(skipped->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         am::SourceBigqueryAttrSlice both{b, skipped};
         ASSERT_FALSE(both.ReloadAll(ctx, conn()));
         auto d = std::make_shared<am::SourceDatabricksAttr>();
         d->Share = "share";
         d->Schema = "schema";
         d->Table = "table";
         ASSERT_FALSE(d->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(d->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto keyed = std::make_shared<am::SourceDatabricksAttr>(*d);
         keyed->ID = "databricks-2";
         ASSERT_FALSE(keyed->Insert(ctx, conn(), Columns::Infer()));
         auto up = std::make_shared<am::SourceDatabricksAttr>();
         up->Share = "s";
         up->Schema = "c";
         up->Table = "t";
         ASSERT_FALSE(up->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_EQ(am::SourceDatabricksAttrs({qm::Where("\"table\" = ?", "table")}).Count(ctx, conn()).value(), 2);
         ASSERT_EQ(d->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "source_bigquery_attrs" ("project","dataset","table_or_view","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id")",
        R"(UPDATE "source_bigquery_attrs" SET "project"=$1,"dataset"=$2,"table_or_view"=$3,"updated_at"=$4 WHERE "id"=$5)",
        R"(INSERT INTO "source_bigquery_attrs" ("project","dataset","table_or_view") VALUES ($1,$2,$3) RETURNING "id","created_at","updated_at")",
        R"(SELECT "source_bigquery_attrs".* FROM "source_bigquery_attrs" WHERE ("id"=$1) OR ("id"=$2))",
        R"(INSERT INTO "source_databricks_attrs" ("share","schema","table") VALUES ($1,$2,$3) RETURNING "id")",
        R"(UPDATE "source_databricks_attrs" SET "share"=$1,"schema"=$2,"table"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "source_databricks_attrs" ("id","share","schema","table") VALUES ($1,$2,$3,$4))",
        R"(INSERT INTO "source_databricks_attrs" ("share", "schema", "table") VALUES ($1,$2,$3) ON CONFLICT ("id") DO UPDATE SET "share" = EXCLUDED."share","schema" = EXCLUDED."schema","table" = EXCLUDED."table" RETURNING "id")",
        R"(SELECT COUNT(*) FROM "source_databricks_attrs" WHERE ("table" = $1);)",
        R"(DELETE FROM "source_databricks_attrs" WHERE "id"=$1)"}},
      {"snowflake source attributes",
       [&](const Context& ctx) {
         auto s = std::make_shared<am::SourceSnowflakeAttr>();
         s->DSN = "user:pw@account/db";
         s->TableOrView = "t";
         s->Database = "db";
         s->Schema = "public";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindSourceSnowflakeAttr(ctx, conn(), s->ID, {"dsn", "schema"}).has_value());
         ASSERT_TRUE(am::SourceSnowflakeAttrs().One(ctx, conn()).has_value());
       },
       {R"(INSERT INTO "source_snowflake_attrs" ("dsn","table_or_view","database","schema","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","snowflake_account_id","id")",
        R"(UPDATE "source_snowflake_attrs" SET "number"=$1,"dsn"=$2,"table_or_view"=$3,"database"=$4,"schema"=$5,"snowflake_account_id"=$6,"updated_at"=$7 WHERE "id"=$8)",
        R"(select "dsn","schema" from "source_snowflake_attrs" where "id"=$1)",
        R"(SELECT "source_snowflake_attrs".* FROM "source_snowflake_attrs" LIMIT 1;)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}


// --- audiences -----------------------------------------------------------------------------

TEST_F(AudienceDestinationTest, AudienceEmbeddingRoundTrips) {
  ASSERT_FALSE(DropForeignKeys());  // audiences name expressions that are not stored here
  struct Case {
    const char* name;
    pgvectorx::NullVector embedding;
    const char* stored;  // the column as text
  };
  const std::vector<Case> cases = {
      {"null", {}, "<null>"},
      {"three numbers", {{0.5f, 1.0f, -2.0f}, true}, "[0.5,1,-2]"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto a = AudienceRecord(std::string("embedded-") + c.name);
    a->AudienceEmbedding = c.embedding;
    a = Inserted(a);
    EXPECT_EQ(a->AudienceEmbedding, c.embedding);
    EXPECT_EQ(Text("select audience_embedding::text from audiences where id = '" + a->ID + "'"), c.stored);
    EXPECT_EQ(am::FindAudience(Context(), conn(), a->ID).value()->AudienceEmbedding, c.embedding);

    // Written over by the other case's value, and read back again.
    const Case& other = cases[(i + 1) % cases.size()];
    a->AudienceEmbedding = other.embedding;
    ASSERT_EQ(a->Update(Context(), conn(), Columns::Whitelist({"audience_embedding"})).value(), 1);
    ASSERT_FALSE(a->Reload(Context(), conn()));
    EXPECT_EQ(a->AudienceEmbedding, other.embedding);
  }
}

// The loaders of grants and clean-room schemas leave a soft-deleted
// audience out, in one statement over the distinct keys.
TEST_F(AudienceDestinationTest, SoftDeletedAudienceIsNotAttached) {
  ASSERT_FALSE(DropForeignKeys());  // grants and audiences name rows that are not stored here
  auto live = Inserted(AudienceRecord("live"));
  auto gone = Inserted(AudienceRecord("gone"));
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  am::ForeignAudienceGrantSlice grants;
  for (const auto& a : {live, gone, live}) {
    auto g = std::make_shared<am::ForeignAudienceGrant>();
    g->GranteeNodeID = "node-b";
    g->AudienceID = a->ID;
    grants.push_back(Inserted(g));
  }
  ClearTrace();
  ASSERT_FALSE(grants[0]->L.LoadAudience(Traced(), conn(), false, grants));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1,$2)) AND (audiences.deleted_at is null);)");
  ASSERT_NE(grants[0]->GetAudience(), nullptr);
  EXPECT_EQ(grants[0]->GetAudience()->ID, live->ID);
  EXPECT_EQ(grants[0]->GetAudience(), grants[2]->GetAudience());  // one record for one key
  EXPECT_EQ(IDs(grants[0]->GetAudience()->GetForeignAudienceGrants()),
            (std::vector<std::string>{grants[0]->ID, grants[2]->ID}));
  EXPECT_EQ(grants[1]->GetAudience(), nullptr);
  EXPECT_NE(grants[1]->R, nullptr);  // a holder, and nothing in it
  ASSERT_FALSE(grants[1]->L.LoadAudience(Context(), conn(), true, *grants[1]));
  EXPECT_EQ(grants[1]->GetAudience(), nullptr);
  EXPECT_EQ(grants[1]->Audience().Count(Context(), conn()).value(), 0);

  am::CleanroomAudienceSchemaSlice schemas;
  for (const NullString& key : {NullString(live->ID), NullString(gone->ID), NullString()}) {
    auto s = std::make_shared<am::CleanroomAudienceSchema>();
    s->Cleanroom = "room";
    s->Initiator = "node-a";
    s->Schema = "{}";
    s->AudienceID = key;
    schemas.push_back(Inserted(s));
  }
  ClearTrace();
  ASSERT_FALSE(schemas[0]->L.LoadAudience(Traced(), conn(), false, schemas));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1,$2)) AND (audiences.deleted_at is null);)"));
  ASSERT_NE(schemas[0]->GetAudience(), nullptr);
  EXPECT_EQ(schemas[0]->GetAudience()->ID, live->ID);
  EXPECT_EQ(schemas[0]->GetAudience()->GetCleanroomAudienceSchemas()[0], schemas[0]);
  EXPECT_EQ(schemas[1]->GetAudience(), nullptr);
  EXPECT_EQ(schemas[2]->GetAudience(), nullptr);
  EXPECT_EQ(schemas[1]->Audience().Count(Context(), conn()).value(), 0);

  // Asked for, the deleted audience is loaded too.
  ASSERT_FALSE(schemas[1]->L.LoadAudience(Context(), conn(), true, *schemas[1], {qm::WithDeleted()}));
  ASSERT_NE(schemas[1]->GetAudience(), nullptr);
  EXPECT_EQ(schemas[1]->GetAudience()->ID, gone->ID);
}

TEST_F(AudienceDestinationTest, AddingActivationsMovesTheirRows) {
  ASSERT_FALSE(DropForeignKeys());  // audiences name expressions that are not stored here
  auto from = Inserted(AudienceRecord("from"));
  auto to = Inserted(AudienceRecord("to"));
  auto dst = Inserted(DestinationRecord("dst"));
  ASSERT_FALSE(from->AddActivations(Context(), conn(), true,
                                    {ActivationRecord("a1", "", dst->ID), ActivationRecord("a2", "", dst->ID)}));
  am::ActivationSlice acts = from->GetActivations();
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0]->AudienceID, from->ID);  // set before the insert

  ClearTrace();
  ASSERT_FALSE(to->AddActivations(Traced(), conn(), false, acts));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].sql, R"(UPDATE "activations" SET "audience_id"=$1 WHERE "id"=$2)");
    EXPECT_EQ(sent[i].args, "[" + to->ID + " " + acts[i]->ID + "]");
  }
  EXPECT_EQ(Count("select count(*) from activations where audience_id = '" + to->ID + "'"), 2);
  EXPECT_EQ(Count("select count(*) from activations where audience_id = '" + from->ID + "'"), 0);
  EXPECT_EQ(IDs(to->GetActivations()), IDs(acts));
  for (const auto& a : acts) {
    EXPECT_EQ(a->AudienceID, to->ID);
    EXPECT_EQ(a->GetAudience(), to);
  }
}

// Set on a nullable to-many relation detaches every row of the audience,
// loaded or not, then links the given ones.
TEST_F(AudienceDestinationTest, SetSchemasDetachesTheRowsNoLongerLinked) {
  ASSERT_FALSE(DropForeignKeys());  // audiences name expressions that are not stored here
  auto audience = Inserted(AudienceRecord("owner"));
  auto Schema = [](const std::string& room) {
    auto s = std::make_shared<am::CleanroomAudienceSchema>();
    s->Cleanroom = room;
    s->Initiator = "node-a";
    s->Schema = "{}";
    return s;
  };
  am::CleanroomAudienceSchemaSlice linked{Schema("kept"), Schema("dropped")};
  ASSERT_FALSE(audience->AddCleanroomAudienceSchemas(Context(), conn(), true, linked));
  auto unloaded = Schema("not in memory");
  unloaded->AudienceID = audience->ID;
  unloaded = Inserted(unloaded);
  auto newcomer = Inserted(Schema("new"));

  ClearTrace();
  ASSERT_FALSE(audience->SetCleanroomAudienceSchemas(Traced(), conn(), false, {linked[0], newcomer}));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(update "cleanroom_audience_schemas" set "audience_id" = null where "audience_id" = $1)",
                          R"(UPDATE "cleanroom_audience_schemas" SET "audience_id"=$1 WHERE "id"=$2)",
                          R"(UPDATE "cleanroom_audience_schemas" SET "audience_id"=$1 WHERE "id"=$2)"));
  EXPECT_EQ(Count("select count(*) from cleanroom_audience_schemas where audience_id is null"), 2);
  EXPECT_EQ(Count("select count(*) from cleanroom_audience_schemas where audience_id = '" + audience->ID +
                  "' and cleanroom in ('kept', 'new')"),
            2);
  EXPECT_EQ(IDs(audience->GetCleanroomAudienceSchemas()), (std::vector<std::string>{linked[0]->ID, newcomer->ID}));
  EXPECT_FALSE(linked[1]->AudienceID.Valid);
  EXPECT_EQ(linked[1]->GetAudience(), nullptr);
  EXPECT_EQ(newcomer->GetAudience(), audience);
  EXPECT_EQ(linked[0]->AudienceID, NullString(audience->ID));
}

// --- destinations ---------------------------------------------------------------------------

// Soft and hard deletes of one destination through the record, a list and a
// query, as Find, Count and the stored row see them; the other destination
// is never touched.
TEST_F(AudienceDestinationTest, DestinationSoftAndHardDelete) {
  using Op = std::function<Result<std::int64_t>(const std::shared_ptr<am::Destination>&)>;
  const Context ctx;
  struct Case {
    const char* name;
    bool hard;
    Op del;
  };
  auto ByID = [](const std::shared_ptr<am::Destination>& d) {
    return am::Destinations({qm::Where("id = ?", d->ID)});
  };
  const std::vector<Case> cases = {
      {"record, soft", false, [&](const auto& d) { return d->Delete(ctx, conn(), false); }},
      {"record, hard", true, [&](const auto& d) { return d->Delete(ctx, conn(), true); }},
      {"list, soft", false, [&](const auto& d) { return am::DestinationSlice{d}.DeleteAll(ctx, conn(), false); }},
      {"list, hard", true, [&](const auto& d) { return am::DestinationSlice{d}.DeleteAll(ctx, conn(), true); }},
      {"query, soft", false, [&](const auto& d) { return ByID(d).DeleteAll(ctx, conn(), false); }},
      {"query, hard", true, [&](const auto& d) { return ByID(d).DeleteAll(ctx, conn(), true); }},
  };
  Inserted(DestinationRecord("bystander"));
  am::DestinationSlice softly_deleted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Inserted(DestinationRecord(c.name));
    ASSERT_EQ(c.del(d).value(), 1);
    auto found = am::FindDestination(ctx, conn(), d->ID);
    EXPECT_TRUE(!found && found.error() == ErrNoRows());
    EXPECT_FALSE(am::DestinationExists(ctx, conn(), d->ID).value());
    EXPECT_EQ(ByID(d).Count(ctx, conn()).value(), 0);
    const std::string row = "select count(*) from destinations where id = '" + d->ID + "'";
    EXPECT_EQ(Count(row), c.hard ? 0 : 1);
    EXPECT_EQ(Count(row + " and deleted_at is not null"), c.hard ? 0 : 1);
    // A second soft delete finds nothing through a query, but stamps the row again by key.
    if (!c.hard) {
      EXPECT_EQ(ByID(d).DeleteAll(ctx, conn(), false).value(), 0);
      EXPECT_EQ(ByID(d).DeleteAll(ctx, conn(), true).value(), 0);
      EXPECT_EQ(d->Delete(ctx, conn(), false).value(), 1);
      EXPECT_TRUE(d->DeletedAt.Valid);
      softly_deleted.push_back(d);
    }
  }
  EXPECT_EQ(am::Destinations().Count(ctx, conn()).value(), 1);
  EXPECT_EQ(Count("select count(*) from destinations"), 4);  // the bystander and three soft-deleted
  // A hard delete by key reaches the soft-deleted rows; one through a query does not.
  EXPECT_EQ(am::Destinations().DeleteAll(ctx, conn(), true).value(), 1);
  EXPECT_EQ(Count("select count(*) from destinations"), 3);
  EXPECT_EQ(softly_deleted.DeleteAll(ctx, conn(), true).value(), 3);
  EXPECT_EQ(Count("select count(*) from destinations"), 0);
}

TEST_F(AudienceDestinationTest, DestinationTimestampsAreWrittenByTheLayer) {
  const Context ctx;
  auto d = Inserted(DestinationRecord("stamped"));
  EXPECT_FALSE(d->CreatedAt.IsZero());
  EXPECT_EQ(d->CreatedAt, d->UpdatedAt);
  EXPECT_EQ(am::FindDestination(ctx, conn(), d->ID).value()->CreatedAt, d->CreatedAt);

  // The columns have no default: a row without them is refused.
  Error raw = conn().ExecScript(ctx, "insert into destinations (kind, state, updated_at, display_name, name) "
                                     "values ('k', 's', now(), 'd', 'n')");
  ASSERT_TRUE(raw);
  EXPECT_THAT(raw.Message(), HasSubstr("created_at"));

  // Skipping the stamps writes the zero time the record holds.
  auto skipped = DestinationRecord("unstamped");
  ASSERT_FALSE(skipped->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
  EXPECT_EQ(Count("select count(*) from destinations where id = '" + skipped->ID +
                  "' and created_at = '0001-01-01 00:00:00+00' and updated_at = '0001-01-01 00:00:00+00'"),
            1);

  // Update stamps updated_at and never writes created_at (unless whitelisted).
  const Time created = d->CreatedAt;
  d->CreatedAt = Time::FromUnixMicros(1);
  ASSERT_EQ(d->Update(ctx, conn(), Columns::Infer()).value(), 1);
  EXPECT_GE(d->UpdatedAt, created);
  auto stored = am::FindDestination(ctx, conn(), d->ID).value();
  EXPECT_EQ(stored->CreatedAt, created);
  EXPECT_EQ(stored->UpdatedAt, d->UpdatedAt);
  ASSERT_EQ(d->Update(ctx, conn(), Columns::Whitelist({"created_at"})).value(), 1);
  EXPECT_EQ(am::FindDestination(ctx, conn(), d->ID).value()->CreatedAt, Time::FromUnixMicros(1));

  // Upsert keeps a creation time the record holds and stamps updated_at.
  auto up = DestinationRecord("upserted");
  up->CreatedAt = Time::FromUnixMicros(2);
  ASSERT_FALSE(up->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
  auto upstored = am::FindDestination(ctx, conn(), up->ID).value();
  EXPECT_EQ(upstored->CreatedAt, Time::FromUnixMicros(2));
  EXPECT_FALSE(upstored->UpdatedAt.IsZero());
}

TEST_F(AudienceDestinationTest, EventSourceIsLinkedOneToOne) {
  auto d = Inserted(DestinationRecord("with source"));
  auto elsewhere = Inserted(DestinationRecord("elsewhere"));
  auto s = std::make_shared<am::AdServerEventSource>();
  s->DestinationID = elsewhere->ID;
  s->Root = "root";
  s->SourceProfile = "profile";
  s = Inserted(s);

  ClearTrace();
  ASSERT_FALSE(d->SetAdServerEventSource(Traced(), conn(), false, s));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(UPDATE "ad_server_event_sources" SET "destination_id"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[0].args, "[" + d->ID + " " + s->ID + "]");
  EXPECT_EQ(s->DestinationID, d->ID);
  EXPECT_EQ(d->GetAdServerEventSource(), s);
  EXPECT_EQ(s->GetDestination(), d);
  EXPECT_EQ(Count("select count(*) from ad_server_event_sources where destination_id = '" + d->ID + "'"), 1);

  // With the insert flag the new row takes the destination's key, whatever it held.
  auto fresh = std::make_shared<am::AdServerEventSource>();
  fresh->DestinationID = d->ID;
  fresh->Root = "r2";
  fresh->SourceProfile = "p2";
  ASSERT_FALSE(elsewhere->SetAdServerEventSource(Context(), conn(), true, fresh));
  EXPECT_EQ(fresh->DestinationID, elsewhere->ID);
  EXPECT_EQ(am::FindAdServerEventSource(Context(), conn(), fresh->ID).value()->DestinationID, elsewhere->ID);

  // A destination has one event source at most.
  auto second = std::make_shared<am::AdServerEventSource>();
  second->Root = "r3";
  second->SourceProfile = "p3";
  Error err = d->SetAdServerEventSource(Context(), conn(), true, second);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith("failed to insert into foreign table: models: unable to insert "
                                                   "into ad_server_event_sources: "));

  auto loaded = am::FindDestination(Context(), conn(), d->ID).value();
  ASSERT_FALSE(loaded->L.LoadAdServerEventSource(Context(), conn(), true, *loaded));
  ASSERT_NE(loaded->GetAdServerEventSource(), nullptr);
  EXPECT_EQ(loaded->GetAdServerEventSource()->ID, s->ID);
}

// --- credentials ------------------------------------------------------------------------------

// A destination's redirect token and a Snowflake source's data source name
// are stored as given and never reach the debug trace.
TEST_F(AudienceDestinationTest, CredentialsNeverReachTheTrace) {
  auto d = DestinationRecord("oauth");
  d->RedirectToken = std::string("REDIRECT-TOKEN");
  ASSERT_FALSE(d->Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_TRUE(d->Update(Traced(), conn(), Columns::Whitelist({"redirect_token"})).has_value());
  ASSERT_TRUE(am::DestinationSlice{d}.UpdateAll(Traced(), conn(), {{"redirect_token", "REDIRECT-TOKEN"}})
                  .has_value());
  EXPECT_EQ(am::FindDestination(Context(), conn(), d->ID).value()->RedirectToken, NullString("REDIRECT-TOKEN"));

  auto s = std::make_shared<am::SourceSnowflakeAttr>();
  s->DSN = "svc:SNOWFLAKE-PASSWORD@account/db";
  s->TableOrView = "t";
  s->Database = "db";
  s->Schema = "public";
  ASSERT_FALSE(s->Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_TRUE(s->Update(Traced(), conn(), Columns::Infer()).has_value());
  ASSERT_FALSE(s->Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  ASSERT_TRUE(am::SourceSnowflakeAttrs().UpdateAll(Traced(), conn(), {{"dsn", s->DSN}}).has_value());
  EXPECT_EQ(am::FindSourceSnowflakeAttr(Context(), conn(), s->ID).value()->DSN, s->DSN);

  const std::string trace_text = trace();
  EXPECT_THAT(trace_text, HasSubstr(std::string(kSecretMask)));
  for (const char* secret : {"REDIRECT-TOKEN", "SNOWFLAKE-PASSWORD"}) {
    EXPECT_THAT(trace_text, Not(HasSubstr(secret))) << secret;
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
