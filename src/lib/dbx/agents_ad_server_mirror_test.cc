// The audience-agent, sales-agent and ad-server mirror tables of the per-node
// admin layer against a real server: the statements they send, byte for
// byte, and what a table does beyond the record family (keys of two to four
// columns, one of them out of column order; a link whose ad server is a key
// column; integer arrays that keep NULL apart from the empty array; the soft
// delete of creatives; record-only link tables).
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
using ::testing::IsEmpty;

class AgentsAdServerMirrorTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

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

  static std::shared_ptr<am::Destination> DestinationRecord(const std::string& name) {
    auto d = std::make_shared<am::Destination>();
    d->Kind = "gam360";
    d->State = "ready";
    d->DisplayName = name;
    d->Name = name;
    return d;
  }

  static std::shared_ptr<am::SalesAgentDirectAdServer> AdServerRecord(const std::string& name) {
    auto s = std::make_shared<am::SalesAgentDirectAdServer>();
    s->Platform = "gam";
    s->Name = name;
    return s;
  }

  static std::shared_ptr<am::SalesAgentDirectCreativeGamCreative> LinkRecord(const std::string& ad_server) {
    auto l = std::make_shared<am::SalesAgentDirectCreativeGamCreative>();
    l->BuyerID = "b1";
    l->CreativeID = "c1";
    l->AdServerID = ad_server;
    l->ExternalGamAdvertiserID = 42;
    l->ExternalGamCreativeID = 7;
    return l;
  }
};

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class AgentsAdServerMirrorGoldenTest : public AgentsAdServerMirrorTest {
 protected:
  void SetUp() override {
    AgentsAdServerMirrorTest::SetUp();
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

TEST_F(AgentsAdServerMirrorGoldenTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"agent context: the id comes back from the database",
       [&](const Context& ctx) {
         am::AgentContext a;
         a.ContextID = "ctx-1";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(a.ID.empty());
         EXPECT_FALSE(a.Message.Valid);
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindAgentContext(ctx, conn(), a.ID).has_value());
       },
       {R"(INSERT INTO "agent_contexts" ("context_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","error_msg","message","completed_at","temporal_workflow_id","query")",
        R"(UPDATE "agent_contexts" SET "context_id"=$1,"error_msg"=$2,"updated_at"=$3,"message"=$4,"completed_at"=$5,"temporal_workflow_id"=$6,"query"=$7 WHERE "id"=$8)",
        R"(select * from "agent_contexts" where "id"=$1)"}},
      {"audience agent setting: nothing to write sends the DEFAULT VALUES form",
       [&](const Context& ctx) {
         am::AudienceAgentSetting s;
         ASSERT_FALSE(s.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(s.ID.empty());
         EXPECT_FALSE(s.CreatedAt.IsZero());
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::AudienceAgentSettingExists(ctx, conn(), s.ID).value());
       },
       {R"(INSERT INTO "audience_agent_settings" DEFAULT VALUES RETURNING "id","system_prompt","created_at","updated_at","model_override")",
        R"(UPDATE "audience_agent_settings" SET "system_prompt"=$1,"updated_at"=$2,"model_override"=$3 WHERE "id"=$4)",
        R"(select exists(select 1 from "audience_agent_settings" where "id"=$1 limit 1))"}},
      {"proposed audience attached to its agent run",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::AudienceAgentProposedAudience>();
         a->SegmentID = "s";
         a->DisplayName = "d";
         a->Description = "x";
         a->Expression = "e";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto c = std::make_shared<am::AgentContext>();
         c->ID = "ctx-9";
         ASSERT_FALSE(a->SetAgentContext(ctx, conn(), false, c));
         ASSERT_FALSE(a->RemoveAgentContext(ctx, conn(), c));
       },
       {R"(INSERT INTO "audience_agent_proposed_audiences" ("segment_id","display_name","description","expression","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","audience_id","agent_context_id","reasoning","confidence","nature","source","refined_from_audience_id","refined_from_expression")",
        R"(UPDATE "audience_agent_proposed_audiences" SET "agent_context_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "audience_agent_proposed_audiences" SET "agent_context_id"=$1 WHERE "id"=$2)"}},
      {"global proposed audience: created_at only",
       [&](const Context& ctx) {
         am::GlobalAudienceAgentProposedAudience g;
         g.GlobalAgentContextID = "g";
         g.AudienceID = "a";
         g.AudienceExpression = "e";
         g.CPM = Decimal::Parse("1.50").value();
         g.Summary = "s";
         g.ConfidenceScore = 0.5f;
         ASSERT_FALSE(g.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(g.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "global_audience_agent_proposed_audiences" ("global_agent_context_id","audience_id","audience_expression","cpm","summary","confidence_score","created_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id")",
        R"(UPDATE "global_audience_agent_proposed_audiences" SET "global_agent_context_id"=$1,"audience_id"=$2,"audience_expression"=$3,"cpm"=$4,"summary"=$5,"confidence_score"=$6 WHERE "id"=$7)"}},
      {"direct settings: every column has a default",
       [&](const Context& ctx) {
         am::SalesAgentDirectSetting s;
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(s.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "sales_agent_direct_settings" ("created_at","updated_at") VALUES ($1,$2) RETURNING "id","enabled","publisher_domains","buyer_audience_targeting_enabled")",
        R"(UPDATE "sales_agent_direct_settings" SET "enabled"=$1,"publisher_domains"=$2,"updated_at"=$3,"buyer_audience_targeting_enabled"=$4 WHERE "id"=$5)",
        R"(INSERT INTO "sales_agent_direct_settings" ("id", "publisher_domains", "created_at", "updated_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("id") DO UPDATE SET "enabled" = EXCLUDED."enabled","publisher_domains" = EXCLUDED."publisher_domains","updated_at" = EXCLUDED."updated_at","buyer_audience_targeting_enabled" = EXCLUDED."buyer_audience_targeting_enabled" RETURNING "id", "enabled", "created_at", "buyer_audience_targeting_enabled")"}},
      {"ad server and its destination",
       [&](const Context& ctx) {
         auto s = AdServerRecord("gam-1");
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         auto d = std::make_shared<am::Destination>();
         d->ID = "d1";
         ASSERT_FALSE(s->SetDestination(ctx, conn(), false, d));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "sales_agent_direct_ad_servers" ("platform","created_at","updated_at","name") VALUES ($1,$2,$3,$4) RETURNING "id","enabled","destination_id","publisher_domains","display_name")",
        R"(UPDATE "sales_agent_direct_ad_servers" SET "destination_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "sales_agent_direct_ad_servers" SET "platform"=$1,"enabled"=$2,"destination_id"=$3,"updated_at"=$4,"name"=$5,"publisher_domains"=$6,"display_name"=$7 WHERE "id"=$8)"}},
      {"creatives: the soft-delete forms",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::SalesAgentDirectCreative>();
         a->BuyerID = "b";
         a->DisplayName = "d";
         a->FormatKind = "FORMAT_KIND_IMAGE";
         a->BuyerAssignedID = "x";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindSalesAgentDirectCreative(ctx, conn(), a->ID).has_value());
         ASSERT_TRUE(am::SalesAgentDirectCreativeExists(ctx, conn(), a->ID).value());
         am::SalesAgentDirectCreativeSlice list{a, a};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(a->Delete(ctx, conn(), false).value(), 1);
       },
       {R"(INSERT INTO "sales_agent_direct_creatives" ("buyer_id","display_name","format_kind","buyer_assigned_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","deleted_at","display_tag_attrs_id","image_attrs_id")",
        R"(select * from "sales_agent_direct_creatives" where "id"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "sales_agent_direct_creatives" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(SELECT "sales_agent_direct_creatives".* FROM "sales_agent_direct_creatives" WHERE (("id"=$1) OR ("id"=$2)) and "deleted_at" is null)",
        R"(UPDATE "sales_agent_direct_creatives" SET "deleted_at"=$1 WHERE "id"=$2)"}},
      {"image attribute linked one to one",
       [&](const Context& ctx) {
         auto img = std::make_shared<am::SalesAgentDirectCreativeImageAttr>();
         img->ImageURL = "https://img";
         img->Width = 300;
         img->Height = 250;
         ASSERT_FALSE(img->Insert(ctx, conn(), Columns::Infer()));
         auto c = std::make_shared<am::SalesAgentDirectCreative>();
         c->ID = "c1";
         ASSERT_FALSE(img->SetImageAttrSalesAgentDirectCreative(ctx, conn(), false, c));
         EXPECT_EQ(c->ImageAttrsID.V, img->ID);
       },
       {R"(INSERT INTO "sales_agent_direct_creative_image_attrs" ("image_url","width","height") VALUES ($1,$2,$3) RETURNING "id","alt_text","landing_page_url")",
        R"(UPDATE "sales_agent_direct_creatives" SET "image_attrs_id"=$1 WHERE "id"=$2)"}},
      {"gam creative link: a key of four columns",
       [&](const Context& ctx) {
         auto l = LinkRecord("s1");
         ASSERT_FALSE(l->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindSalesAgentDirectCreativeGamCreative(ctx, conn(), "b1", "c1", "s1", 42).has_value());
         ASSERT_TRUE(am::SalesAgentDirectCreativeGamCreativeExists(ctx, conn(), "b1", "c1", "s1", 42).value());
         ASSERT_EQ(l->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto other = LinkRecord("s2");
         am::SalesAgentDirectCreativeGamCreativeSlice two{l, other};
         ASSERT_EQ(two.DeleteAll(ctx, conn()).value(), 1);
         ASSERT_EQ(l->Delete(ctx, conn()).value(), 0);
       },
       {R"(INSERT INTO "sales_agent_direct_creative_gam_creatives" ("buyer_id","creative_id","ad_server_id","external_gam_advertiser_id","external_gam_creative_id","created_at") VALUES ($1,$2,$3,$4,$5,$6))",
        R"(select * from "sales_agent_direct_creative_gam_creatives" where "buyer_id"=$1 AND "creative_id"=$2 AND "ad_server_id"=$3 AND "external_gam_advertiser_id"=$4)",
        R"(select exists(select 1 from "sales_agent_direct_creative_gam_creatives" where "buyer_id"=$1 AND "creative_id"=$2 AND "ad_server_id"=$3 AND "external_gam_advertiser_id"=$4 limit 1))",
        R"(UPDATE "sales_agent_direct_creative_gam_creatives" SET "external_gam_creative_id"=$1 WHERE "buyer_id"=$2 AND "creative_id"=$3 AND "ad_server_id"=$4 AND "external_gam_advertiser_id"=$5)",
        R"(DELETE FROM "sales_agent_direct_creative_gam_creatives" WHERE ("buyer_id"=$1 AND "creative_id"=$2 AND "ad_server_id"=$3 AND "external_gam_advertiser_id"=$4) OR ("buyer_id"=$5 AND "creative_id"=$6 AND "ad_server_id"=$7 AND "external_gam_advertiser_id"=$8))",
        R"(DELETE FROM "sales_agent_direct_creative_gam_creatives" WHERE "buyer_id"=$1 AND "creative_id"=$2 AND "ad_server_id"=$3 AND "external_gam_advertiser_id"=$4)"}},
      {"creative package: the key takes the package before the creative",
       [&](const Context& ctx) {
         auto p = std::make_shared<am::SalesAgentDirectCreativePackage>();
         p->BuyerID = "b1";
         p->CreativeID = "c1";
         p->MediaBuyPackageID = "p1";
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::SalesAgentDirectCreativePackageExists(ctx, conn(), "b1", "p1", "c1").value());
         ASSERT_EQ(p->Update(ctx, conn(), Columns::Whitelist({"created_at"})).value(), 1);
         // An inferred update set keeps the creation time, and nothing else is left to
         // update: the key is set to itself and the stored creation time read back.
         ASSERT_FALSE(p->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(p->Upsert(ctx, conn(), true, {}, Columns::Whitelist({"created_at"}), Columns::Infer()));
         am::SalesAgentDirectCreativePackageSlice list{p};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list.size(), 1u);
         ASSERT_EQ(list[0]->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "sales_agent_direct_creative_packages" ("buyer_id","creative_id","media_buy_package_id","created_at") VALUES ($1,$2,$3,$4))",
        R"(select exists(select 1 from "sales_agent_direct_creative_packages" where "buyer_id"=$1 AND "media_buy_package_id"=$2 AND "creative_id"=$3 limit 1))",
        R"(UPDATE "sales_agent_direct_creative_packages" SET "created_at"=$1 WHERE "buyer_id"=$2 AND "media_buy_package_id"=$3 AND "creative_id"=$4)",
        R"(INSERT INTO "sales_agent_direct_creative_packages" ("buyer_id", "creative_id", "media_buy_package_id", "created_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("buyer_id", "media_buy_package_id", "creative_id") DO UPDATE SET "buyer_id" = EXCLUDED."buyer_id","media_buy_package_id" = EXCLUDED."media_buy_package_id","creative_id" = EXCLUDED."creative_id" RETURNING "created_at")",
        R"(INSERT INTO "sales_agent_direct_creative_packages" ("buyer_id", "creative_id", "media_buy_package_id", "created_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("buyer_id", "media_buy_package_id", "creative_id") DO UPDATE SET "created_at" = EXCLUDED."created_at" RETURNING "buyer_id", "creative_id", "media_buy_package_id")",
        R"(SELECT "sales_agent_direct_creative_packages".* FROM "sales_agent_direct_creative_packages" WHERE ("buyer_id"=$1 AND "media_buy_package_id"=$2 AND "creative_id"=$3))",
        R"(DELETE FROM "sales_agent_direct_creative_packages" WHERE "buyer_id"=$1 AND "media_buy_package_id"=$2 AND "creative_id"=$3)"}},
      {"node creative: status and reason come from the database",
       [&](const Context& ctx) {
         am::SalesAgentDirectNodeCreative n;
         n.BuyerID = "b1";
         n.CreativeID = "c1";
         n.FormatOptionID = "f";
         ASSERT_FALSE(n.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(n.Status, "pending");
         ASSERT_EQ(n.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindSalesAgentDirectNodeCreative(ctx, conn(), "b1", "c1").has_value());
       },
       {R"(INSERT INTO "sales_agent_direct_node_creatives" ("buyer_id","creative_id","created_at","updated_at","format_option_id") VALUES ($1,$2,$3,$4,$5) RETURNING "status","status_reason")",
        R"(UPDATE "sales_agent_direct_node_creatives" SET "status"=$1,"updated_at"=$2,"format_option_id"=$3,"status_reason"=$4 WHERE "buyer_id"=$5 AND "creative_id"=$6)",
        R"(select * from "sales_agent_direct_node_creatives" where "buyer_id"=$1 AND "creative_id"=$2)"}},
      {"integrations and their audiences",
       [&](const Context& ctx) {
         am::SalesAgentIntegration i;
         i.Platform = "p";
         ASSERT_FALSE(i.Insert(ctx, conn(), Columns::Infer()));
         am::SalesAgentIntegrationAudience a;
         a.AudienceID = "a1";
         a.Platform = "p";
         a.CPMPrice = Decimal::Parse("2.5000").value();
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "sales_agent_integrations" ("platform","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","enabled","destination_id","destination_locked_at","target_external_buyer_id")",
        R"(INSERT INTO "sales_agent_integration_audiences" ("audience_id","platform","cpm_price","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","enabled")"}},
      {"export results and their rejection lines",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::GamExportResult>();
         r->DestinationID = "d1";
         r->IDType = "ppid";
         r->ResultState = "done";
         r->GamProcessedAt = Time::Now();
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(r->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         auto line = std::make_shared<am::GamExportRejectionLine>();
         line->SegmentID = 5;
         line->IDType = "ppid";
         line->ErrorType = "bad";
         ASSERT_FALSE(r->AddGamExportRejectionLines(ctx, conn(), true, {line}));
         EXPECT_EQ(line->GamExportResultID, r->ID);
         ASSERT_EQ(line->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "gam_export_results" ("destination_id","id_type","result_state","total_ids","rejected_ids","gam_processed_at","created_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","error_type")",
        R"(UPDATE "gam_export_results" SET "destination_id"=$1,"id_type"=$2,"result_state"=$3,"total_ids"=$4,"rejected_ids"=$5,"error_type"=$6,"gam_processed_at"=$7 WHERE "id"=$8)",
        R"(INSERT INTO "gam_export_results" ("id", "destination_id", "id_type", "result_state", "total_ids", "rejected_ids", "gam_processed_at", "created_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT ("id") DO UPDATE SET "destination_id" = EXCLUDED."destination_id","id_type" = EXCLUDED."id_type","result_state" = EXCLUDED."result_state","total_ids" = EXCLUDED."total_ids","rejected_ids" = EXCLUDED."rejected_ids","error_type" = EXCLUDED."error_type","gam_processed_at" = EXCLUDED."gam_processed_at" RETURNING "id", "error_type", "created_at")",
        R"(INSERT INTO "gam_export_rejection_lines" ("gam_export_result_id","segment_id","id_type","error_type","rejected_count","created_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id")",
        R"(UPDATE "gam_export_rejection_lines" SET "gam_export_result_id"=$1,"segment_id"=$2,"id_type"=$3,"error_type"=$4,"rejected_count"=$5 WHERE "id"=$6)"}},
      {"ad units and placements",
       [&](const Context& ctx) {
         am::GamAdUnit u;
         u.DestinationID = "d1";
         u.ExternalGamAdUnitID = 11;
         ASSERT_FALSE(u.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(u.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::GamPlacement p;
         p.DestinationID = "d1";
         p.ExternalGamPlacementID = 12;
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "gam_ad_units" ("destination_id","external_gam_ad_unit_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","external_gam_parent_id","name","description","ad_unit_code","status","target_window","ad_unit_sizes","explicitly_targeted","has_children","last_modified_at","is_native","is_fluid","smart_size_mode","parent_path","is_interstitial")",
        R"(UPDATE "gam_ad_units" SET "destination_id"=$1,"external_gam_ad_unit_id"=$2,"external_gam_parent_id"=$3,"name"=$4,"description"=$5,"ad_unit_code"=$6,"status"=$7,"target_window"=$8,"ad_unit_sizes"=$9,"explicitly_targeted"=$10,"has_children"=$11,"last_modified_at"=$12,"updated_at"=$13,"is_native"=$14,"is_fluid"=$15,"smart_size_mode"=$16,"parent_path"=$17,"is_interstitial"=$18 WHERE "id"=$19)",
        R"(INSERT INTO "gam_placements" ("destination_id","external_gam_placement_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","name","description","status","last_modified_at","targeted_ad_unit_ids","placement_code")",
        R"(UPDATE "gam_placements" SET "destination_id"=$1,"external_gam_placement_id"=$2,"name"=$3,"description"=$4,"status"=$5,"last_modified_at"=$6,"updated_at"=$7,"targeted_ad_unit_ids"=$8,"placement_code"=$9 WHERE "id"=$10)"}},
      {"import attempt: the writer supplies the key",
       [&](const Context& ctx) {
         am::GamImportAttempt a;
         a.ID = "imp-1";
         a.DestinationID = "d1";
         a.StartTime = Time::Now();
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "gam_import_attempts" ("id","destination_id","start_time","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "state","end_time","error_message","advertisers_count","orders_count","orders_refreshed_count","line_items_count","line_items_refreshed_count","creatives_count","ad_units_count","placements_count","custom_targeting_keys_count","custom_targeting_values_count")"}},
      {"advertiser mapping: keyed by the ad-server advertiser",
       [&](const Context& ctx) {
         am::AdvertiserGamMapping m;
         m.GamAdvertiserID = "g1";
         m.DestinationID = "d1";
         m.AdvertiserID = "a1";
         ASSERT_FALSE(m.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(m.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "advertiser_gam_mappings" ("gam_advertiser_id","created_at","updated_at","destination_id","advertiser_id") VALUES ($1,$2,$3,$4,$5) RETURNING "enabled")",
        R"(UPDATE "advertiser_gam_mappings" SET "enabled"=$1,"updated_at"=$2,"destination_id"=$3,"advertiser_id"=$4 WHERE "gam_advertiser_id"=$5)",
        R"(DELETE FROM "advertiser_gam_mappings" WHERE "gam_advertiser_id"=$1)"}},
      {"ad-product placement link: created_at only",
       [&](const Context& ctx) {
         am::AdProductGamPlacement p;
         p.AdProductID = "ap1";
         p.AdServerID = "s1";
         p.DestinationID = "d1";
         p.GamPlacementID = "pl1";
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "ad_product_gam_placements" ("ad_product_id","ad_server_id","destination_id","gam_placement_id","created_at") VALUES ($1,$2,$3,$4,$5))",
        R"(UPDATE "ad_product_gam_placements" SET "ad_server_id"=$1,"destination_id"=$2 WHERE "ad_product_id"=$3 AND "gam_placement_id"=$4)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- what single tables do beyond the family ------------------------------------------------

TEST_F(AgentsAdServerMirrorGoldenTest, CreativePackageFinderBindsTheKeyInKeyOrder) {
  auto p = std::make_shared<am::SalesAgentDirectCreativePackage>();
  p->BuyerID = "buyer";
  p->CreativeID = "creative";
  p->MediaBuyPackageID = "package";
  ASSERT_FALSE(p->Insert(Context(), conn(), Columns::Infer()));

  ClearTrace();
  auto found = am::FindSalesAgentDirectCreativePackage(Traced(), conn(), "buyer", "package", "creative");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->CreativeID, "creative");
  EXPECT_EQ((*found)->MediaBuyPackageID, "package");
  ASSERT_FALSE((*found)->Reload(Traced(), conn()));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(s.sql,
              R"(select * from "sales_agent_direct_creative_packages" where "buyer_id"=$1 AND "media_buy_package_id"=$2 AND "creative_id"=$3)");
    EXPECT_EQ(s.args, "[buyer package creative]");
  }
  // The column order would find nothing.
  EXPECT_TRUE(am::FindSalesAgentDirectCreativePackage(Context(), conn(), "buyer", "creative", "package").error() ==
              ErrNoRows());
}

TEST_F(AgentsAdServerMirrorGoldenTest, CreativePackageHasNothingToUpdateUnlessNamed) {
  am::SalesAgentDirectCreativePackage p;
  p.BuyerID = "b";
  p.CreativeID = "c";
  p.MediaBuyPackageID = "p";
  ASSERT_FALSE(p.Insert(Context(), conn(), Columns::Infer()));
  ClearTrace();
  for (const Columns& c : {Columns::Infer(), Columns::Blacklist({})}) {
    auto n = p.Update(Traced(), conn(), c);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), "models: unable to update sales_agent_direct_creative_packages, could not build whitelist");
  }
  EXPECT_THAT(TracedSqls(), IsEmpty());
}

// Nothing but the creation time to update, which an inferred upsert keeps:
// a second upsert of the key leaves the row as the first one wrote it and
// reads its creation time back.
TEST_F(AgentsAdServerMirrorGoldenTest, CreativePackageUpsertTwiceKeepsTheFirstCreationTime) {
  const Time first_time = Time::Parse("2024-03-04 05:06:07.000008+00").value();
  // Every update choice that keeps the creation time.
  for (const Columns& update : {Columns::Infer(), Columns::Blacklist({}), Columns::Greylist({})}) {
    ASSERT_FALSE(conn().ExecScript(Context(), "DELETE FROM sales_agent_direct_creative_packages"));
    am::SalesAgentDirectCreativePackage first;
    first.BuyerID = "b";
    first.CreativeID = "c";
    first.MediaBuyPackageID = "p";
    first.CreatedAt = first_time;
    ASSERT_FALSE(first.Upsert(Context(), conn(), true, {}, update, Columns::Infer()));
    EXPECT_EQ(first.CreatedAt, first_time);

    am::SalesAgentDirectCreativePackage second = first;
    second.CreatedAt = Time();  // stamped now, then replaced by the stored time
    ASSERT_FALSE(second.Upsert(Context(), conn(), true, {}, update, Columns::Infer()));
    EXPECT_EQ(second.CreatedAt, first_time);
    auto stored = am::FindSalesAgentDirectCreativePackage(Context(), conn(), "b", "p", "c");
    ASSERT_TRUE(stored.has_value()) << stored.error().Message();
    EXPECT_EQ((*stored)->CreatedAt, first_time);
    EXPECT_EQ(am::SalesAgentDirectCreativePackages().Count(Context(), conn()).value(), 1);
  }
  // Named conflict columns are what the conflict sets to themselves.
  am::SalesAgentDirectCreativePackage named;
  named.BuyerID = "b";
  named.CreativeID = "c";
  named.MediaBuyPackageID = "p";
  ClearTrace();
  ASSERT_FALSE(named.Upsert(Traced(), conn(), true, {"creative_id", "media_buy_package_id", "buyer_id"},
                            Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(INSERT INTO "sales_agent_direct_creative_packages" ("buyer_id", "creative_id", "media_buy_package_id", "created_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("creative_id", "media_buy_package_id", "buyer_id") DO UPDATE SET "creative_id" = EXCLUDED."creative_id","media_buy_package_id" = EXCLUDED."media_buy_package_id","buyer_id" = EXCLUDED."buyer_id" RETURNING "created_at")"));
  EXPECT_EQ(named.CreatedAt, first_time);
  // Nothing named to update still sends nothing.
  EXPECT_EQ(named.Upsert(Context(), conn(), true, {}, Columns::Whitelist({}), Columns::Infer()).Message(),
            "models: unable to upsert sales_agent_direct_creative_packages, could not build update column list");
}

TEST_F(AgentsAdServerMirrorTest, AdUnitParentPathKeepsNullApartFromEmpty) {
  auto d = Inserted(DestinationRecord("gam"));
  struct Case {
    const char* name;
    Int64Array path;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"absent", Int64Array(), "<null>"},
      {"empty", Int64Array(std::vector<std::int64_t>{}), "{}"},
      {"three levels", Int64Array{1, 22, -9223372036854775807LL}, "{1,22,-9223372036854775807}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    am::GamAdUnit u;
    u.DestinationID = d->ID;
    u.ExternalGamAdUnitID = 1;
    u.AdUnitSizes = JSON{"[]"};
    u.ParentPath = c.path;
    // A whitelist writes an absent list too; the inferred update writes every column.
    ASSERT_FALSE(u.Insert(Context(), conn(), Columns::Greylist({"parent_path"})));
    EXPECT_EQ(Text("select parent_path::text from gam_ad_units where id = '" + u.ID + "'"), c.stored);
    auto back = am::FindGamAdUnit(Context(), conn(), u.ID);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    EXPECT_EQ((*back)->ParentPath, c.path);
    EXPECT_EQ((*back)->ParentPath.Valid, c.path.Valid);

    (*back)->ParentPath = c.path.Valid ? Int64Array() : Int64Array(std::vector<std::int64_t>{});
    ASSERT_EQ((*back)->Update(Context(), conn(), Columns::Infer()).value(), 1);
    ASSERT_FALSE(u.Reload(Context(), conn()));
    EXPECT_EQ(u.ParentPath.Valid, !c.path.Valid);
    EXPECT_THAT(u.ParentPath.Elems, IsEmpty());
  }
}

TEST_F(AgentsAdServerMirrorTest, AdUnitInferredInsertTakesTheDefaultsOfAbsentValues) {
  auto d = Inserted(DestinationRecord("gam"));
  am::GamAdUnit u;
  u.DestinationID = d->ID;
  ASSERT_FALSE(u.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_TRUE(u.ParentPath.Valid);  // the column's default, the empty array
  EXPECT_THAT(u.ParentPath.Elems, IsEmpty());
  EXPECT_EQ(u.AdUnitSizes.Text, "[]");
  EXPECT_FALSE(u.ExternalGamParentID.Valid);

  // A document that is no JSON fails the write with the operation's message.
  u.AdUnitSizes = JSON{"{not json"};
  auto n = u.Update(Context(), conn(), Columns::Infer());
  ASSERT_FALSE(n.has_value());
  EXPECT_THAT(n.error().Message(), ::testing::StartsWith("models: unable to update gam_ad_units row: "));
}

TEST_F(AgentsAdServerMirrorTest, AdProductAdUnitLinkByItsTwoColumnKey) {
  auto link = [](const std::string& unit, bool excluded) {
    am::AdProductGamAdUnit l;
    l.AdProductID = "product";
    l.AdServerID = "server";
    l.DestinationID = "dest";
    l.GamAdUnitID = unit;
    l.IsExcluded = excluded;
    return l;
  };
  am::AdProductGamAdUnit a = link("unit-a", false);
  am::AdProductGamAdUnit b = link("unit-b", true);
  ClearTrace();
  ASSERT_FALSE(a.Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_FALSE(b.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_FALSE(a.IsExcluded);
  EXPECT_TRUE(b.IsExcluded);

  // Find names both key columns, in key order; another ad unit is another row.
  auto found = am::FindAdProductGamAdUnit(Traced(), conn(), "product", "unit-b");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_TRUE((*found)->IsExcluded);
  EXPECT_TRUE(am::FindAdProductGamAdUnit(Context(), conn(), "unit-b", "product").error() == ErrNoRows());

  // Upsert on the default conflict target, the key pair, updates that row only.
  am::AdProductGamAdUnit again = link("unit-a", true);
  again.IncludeDescendants = true;
  ASSERT_FALSE(again.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  auto a2 = am::FindAdProductGamAdUnit(Context(), conn(), "product", "unit-a");
  ASSERT_TRUE(a2.has_value());
  EXPECT_TRUE((*a2)->IsExcluded);
  EXPECT_TRUE((*a2)->IncludeDescendants);
  EXPECT_TRUE((*am::FindAdProductGamAdUnit(Context(), conn(), "product", "unit-b"))->IsExcluded);

  // Delete removes the one row of the pair.
  ASSERT_EQ(a.Delete(Traced(), conn()).value(), 1);
  EXPECT_FALSE(am::AdProductGamAdUnitExists(Traced(), conn(), "product", "unit-a").value());
  EXPECT_TRUE(b.Exists(Context(), conn()).value());

  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].sql,
            R"(INSERT INTO "ad_product_gam_ad_units" ("ad_product_id","ad_server_id","destination_id","gam_ad_unit_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "include_descendants","is_excluded")");
  EXPECT_EQ(sent[1].sql,
            R"(select * from "ad_product_gam_ad_units" where "ad_product_id"=$1 AND "gam_ad_unit_id"=$2)");
  EXPECT_EQ(sent[1].args, "[product unit-b]");
  EXPECT_EQ(sent[2].sql,
            R"(INSERT INTO "ad_product_gam_ad_units" ("ad_product_id", "ad_server_id", "destination_id", "gam_ad_unit_id", "include_descendants", "is_excluded", "created_at", "updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT ("ad_product_id", "gam_ad_unit_id") DO UPDATE SET "ad_server_id" = EXCLUDED."ad_server_id","destination_id" = EXCLUDED."destination_id","include_descendants" = EXCLUDED."include_descendants","is_excluded" = EXCLUDED."is_excluded","updated_at" = EXCLUDED."updated_at" RETURNING "ad_product_id", "gam_ad_unit_id", "created_at")");
  EXPECT_EQ(sent[3].sql,
            R"(DELETE FROM "ad_product_gam_ad_units" WHERE "ad_product_id"=$1 AND "gam_ad_unit_id"=$2)");
  EXPECT_EQ(sent[3].args, "product unit-a");
  EXPECT_EQ(sent[4].sql,
            R"(select exists(select 1 from "ad_product_gam_ad_units" where "ad_product_id"=$1 AND "gam_ad_unit_id"=$2 limit 1))");
  EXPECT_EQ(sent[4].args, "product unit-a");
}

TEST_F(AgentsAdServerMirrorTest, SettingTheAdServerOfALinkMovesItsKey) {
  auto from = Inserted(AdServerRecord("from"));
  auto to = Inserted(AdServerRecord("to"));
  auto l = Inserted(LinkRecord(from->ID));

  ClearTrace();
  ASSERT_FALSE(l->SetAdServer(Traced(), conn(), false, to));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(UPDATE "sales_agent_direct_creative_gam_creatives" SET "ad_server_id"=$1 WHERE "buyer_id"=$2 AND "creative_id"=$3 AND "ad_server_id"=$4 AND "external_gam_advertiser_id"=$5)");
  EXPECT_EQ(sent[0].args, "[" + to->ID + " b1 c1 " + from->ID + " 42]");
  EXPECT_EQ(l->AdServerID, to->ID);
  EXPECT_EQ(l->GetAdServer(), to);
  EXPECT_THAT(to->GetAdServerSalesAgentDirectCreativeGamCreatives(), ElementsAre(l));

  // The record follows its row: operations by key find it under the new ad server.
  EXPECT_FALSE(am::SalesAgentDirectCreativeGamCreativeExists(Context(), conn(), "b1", "c1", from->ID, 42).value());
  EXPECT_TRUE(l->Exists(Context(), conn()).value());
  l->ExternalGamCreativeID = 8;
  EXPECT_EQ(l->Update(Context(), conn(), Columns::Infer()).value(), 1);

  // A second link of the same creative and advertiser cannot move onto it.
  auto twin = Inserted(LinkRecord(from->ID));
  Error err = twin->SetAdServer(Context(), conn(), false, to);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith("failed to update local table: "));
  EXPECT_EQ(twin->AdServerID, from->ID);

  // The ad server's loader finds the moved link.
  ASSERT_FALSE(to->L.LoadAdServerSalesAgentDirectCreativeGamCreatives(Context(), conn(), true, *to));
  ASSERT_EQ(to->GetAdServerSalesAgentDirectCreativeGamCreatives().size(), 1u);
  EXPECT_EQ(to->GetAdServerSalesAgentDirectCreativeGamCreatives()[0]->ExternalGamCreativeID, 8);
}

TEST_F(AgentsAdServerMirrorTest, SoftDeletedCreativeIsGoneUntilHardDelete) {
  auto live = std::make_shared<am::SalesAgentDirectCreative>();
  live->BuyerID = "b";
  live->DisplayName = "live";
  live->FormatKind = "FORMAT_KIND_DISPLAY_TAG";
  live->BuyerAssignedID = "1";
  auto gone = std::make_shared<am::SalesAgentDirectCreative>(*live);
  gone->DisplayName = "gone";
  gone->BuyerAssignedID = "2";
  // The buyers table belongs to another group; the creatives need none here.
  ASSERT_FALSE(DropForeignKeys());
  Inserted(live);
  Inserted(gone);
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  EXPECT_TRUE(am::FindSalesAgentDirectCreative(Context(), conn(), gone->ID).error() == ErrNoRows());
  EXPECT_FALSE(am::SalesAgentDirectCreativeExists(Context(), conn(), gone->ID).value());
  EXPECT_EQ(am::SalesAgentDirectCreatives().Count(Context(), conn()).value(), 1);
  am::SalesAgentDirectCreativeSlice list{gone, live, gone};
  ASSERT_FALSE(list.ReloadAll(Context(), conn()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->DisplayName, "live");

  ASSERT_EQ(gone->Delete(Context(), conn(), true).value(), 1);
  EXPECT_EQ(Text("select count(*) from sales_agent_direct_creatives"), "1");
}

TEST_F(AgentsAdServerMirrorTest, DisplayTagAttributeBelongsToOneCreative) {
  ASSERT_FALSE(DropForeignKeys());
  auto tag = std::make_shared<am::SalesAgentDirectCreativeDisplayTagAttr>();
  tag->Snippet = "<script></script>";
  auto c = std::make_shared<am::SalesAgentDirectCreative>();
  c->BuyerID = "b";
  c->DisplayName = "d";
  c->FormatKind = "FORMAT_KIND_DISPLAY_TAG";
  c->BuyerAssignedID = "1";
  Inserted(c);
  // The insert flag writes the attribute row first.
  ASSERT_FALSE(c->SetDisplayTagAttr(Context(), conn(), true, tag));
  EXPECT_FALSE(tag->ID.empty());
  EXPECT_EQ(c->DisplayTagAttrsID.V, tag->ID);
  EXPECT_EQ(tag->GetDisplayTagAttrSalesAgentDirectCreative(), c);

  auto reread = am::FindSalesAgentDirectCreativeDisplayTagAttr(Context(), conn(), tag->ID).value();
  ASSERT_FALSE(reread->L.LoadDisplayTagAttrSalesAgentDirectCreative(Context(), conn(), true, *reread));
  ASSERT_NE(reread->GetDisplayTagAttrSalesAgentDirectCreative(), nullptr);
  EXPECT_EQ(reread->GetDisplayTagAttrSalesAgentDirectCreative()->ID, c->ID);

  // A soft-deleted creative is not loaded for its attribute.
  ASSERT_EQ(c->Delete(Context(), conn(), false).value(), 1);
  auto again = am::FindSalesAgentDirectCreativeDisplayTagAttr(Context(), conn(), tag->ID).value();
  ASSERT_FALSE(again->L.LoadDisplayTagAttrSalesAgentDirectCreative(Context(), conn(), true, *again));
  EXPECT_EQ(again->GetDisplayTagAttrSalesAgentDirectCreative(), nullptr);
}

TEST_F(AgentsAdServerMirrorTest, DecimalsRoundTripExactly) {
  am::SalesAgentIntegrationAudience a;
  a.AudienceID = "a1";
  a.Platform = "p";
  a.CPMPrice = Decimal::Parse("12.3400").value();
  ASSERT_FALSE(DropForeignKeys());
  ASSERT_FALSE(a.Insert(Context(), conn(), Columns::Infer()));
  auto back = am::FindSalesAgentIntegrationAudience(Context(), conn(), a.ID);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ((*back)->CPMPrice.String(), "12.3400");
  EXPECT_FALSE((*back)->Enabled);

  am::GlobalAudienceAgentProposedAudience g;
  g.GlobalAgentContextID = "g";
  g.AudienceID = "a";
  g.AudienceExpression = "e";
  g.CPM = Decimal::Parse("0.000001").value();
  g.Summary = "s";
  g.ConfidenceScore = 0.25f;
  ASSERT_FALSE(g.Insert(Context(), conn(), Columns::Infer()));
  auto gb = am::FindGlobalAudienceAgentProposedAudience(Context(), conn(), g.ID);
  ASSERT_TRUE(gb.has_value()) << gb.error().Message();
  EXPECT_EQ((*gb)->CPM.String(), "0.000001");
  EXPECT_EQ((*gb)->ConfidenceScore, 0.25f);
}

}  // namespace
}  // namespace corvane::lib::dbx
