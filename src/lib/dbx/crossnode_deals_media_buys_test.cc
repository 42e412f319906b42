// The partner and partnership attribute tables, partnership invites and
// settings, the buyer and deal tables, ad products, advertisers, briefs and
// media buys in the cross-node admin layer against a real server: the
// statements they send, byte for byte, the holder fields each table has there,
// exact decimals and the ad products' embedding, and the tables that carry no
// node working without a node relation.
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

// Rows are written without the rows they point at: the foreign keys are
// dropped, so each table stands alone.
class CrossNodeDealsMediaBuysTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static Decimal Dec(const char* text) { return Decimal::Parse(text).value(); }

  static std::shared_ptr<um::Tenant> Node(const std::string& id) {
    auto t = std::make_shared<um::Tenant>();
    t->ID = id;
    return t;
  }

  static std::shared_ptr<um::DealTemplate> TemplateRecord(const char* fee) {
    auto t = std::make_shared<um::DealTemplate>();
    t->Name = "n";
    t->NodeID = "n1";
    t->DisplayName = "d";
    t->AdFormat = "video";
    t->Channel = "ctv";
    t->Fee = Dec(fee);
    return t;
  }

  static std::shared_ptr<um::Deal> DealRecord(const char* fee) {
    auto d = std::make_shared<um::Deal>();
    d->Name = "n";
    d->NodeID = "n1";
    d->BuyerID = "b1";
    d->DealTemplateID = "t1";
    d->AudienceID = "a1";
    d->Fee = Dec(fee);
    d->DisplayName = "d";
    return d;
  }

  static std::shared_ptr<um::AdProduct> AdProductRecord() {
    auto p = std::make_shared<um::AdProduct>();
    p->NodeID = "n1";
    p->Name = "n";
    p->DisplayName = "d";
    p->DeliveryType = "guaranteed";
    p->LineItemType = "standard";
    return p;
  }

  static std::shared_ptr<um::Brief> BriefRecord() {
    auto b = std::make_shared<um::Brief>();
    b->BuyerID = "b1";
    b->BuyingMode = "auto";
    b->Brief = "sports fans";
    b->SearchedNodeIds = StringArray(std::vector<std::string>{"n1"});
    return b;
  }

  static std::shared_ptr<um::BriefAdProduct> Ranked(const std::string& brief, const std::string& product) {
    auto e = std::make_shared<um::BriefAdProduct>();
    e->BriefID = brief;
    e->NodeID = "n1";
    e->AdProductID = product;
    e->DisplayName = "d";
    e->Rank = 1;
    e->Score = 0.5;
    return e;
  }

  static std::shared_ptr<um::MediaBuyPackage> PackageRecord() {
    auto p = std::make_shared<um::MediaBuyPackage>();
    p->NodeID = "n1";
    p->MediaBuyID = "m1";
    p->ProductID = "p1";
    p->PricingOptionID = "po";
    p->PricingModel = "cpm";
    p->Budget = Dec("250.50");
    p->AdServerID = "s1";
    p->BuyerID = "b1";
    return p;
  }

  static std::shared_ptr<um::MediaBuyPackageAudience> PackageAudience(const std::string& package,
                                                                      const std::string& grant) {
    auto a = std::make_shared<um::MediaBuyPackageAudience>();
    a->NodeID = "n1";
    a->MediaBuyPackageID = package;
    a->ForeignAudienceGrantID = grant;
    a->Keyword = "kw";
    return a;
  }
};

struct GoldenCase {
  const char* name;
  // Prepares with an untraced context, then runs the operation under `ctx`.
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

// --- golden statements ---------------------------------------------------------------

TEST_F(CrossNodeDealsMediaBuysTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"partner AWS attributes: the defaults read back, no times, deleted for good",
       [&](const Context& ctx) {
         auto a = std::make_shared<um::PartnersAwsAttr>();
         a->NodeID = "n1";
         a->ConnectorID = "c1";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(a->ID.empty());
         auto given = std::make_shared<um::PartnersAwsAttr>();
         given->ID = "aws-2";
         given->S3ScratchBucketOutput = "out";
         ASSERT_FALSE(given->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         ASSERT_TRUE(um::PartnersAwsAttrExists(ctx, conn(), a->ID).value());
         ASSERT_FALSE(a->SetAwsAttrPartners(ctx, conn(), false, {}));
         ASSERT_EQ(a->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "partners_aws_attrs" ("node_id","connector_id","partner_account_id","region","s3_scratch_bucket","role_arn") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","s3_scratch_bucket_output")",
        R"(INSERT INTO "partners_aws_attrs" ("id","node_id","connector_id","partner_account_id","region","s3_scratch_bucket","role_arn","s3_scratch_bucket_output") VALUES ($1,$2,$3,$4,$5,$6,$7,$8))",
        R"(select exists(select 1 from "partners_aws_attrs" where "id"=$1 limit 1))",
        R"(update "partners" set "aws_attrs_id" = null where "aws_attrs_id" = $1)",
        R"(DELETE FROM "partners_aws_attrs" WHERE "id"=$1)"}},
      {"partner Snowflake attributes",
       [&](const Context& ctx) {
         auto a = std::make_shared<um::PartnersSnowflakeAttr>();
         a->NodeID = "n1";
         a->YQWConnectorID = "c1";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(um::PartnersSnowflakeAttrExists(ctx, conn(), a->ID).value());
         ASSERT_FALSE(a->SetSnowflakeAttrPartners(ctx, conn(), false, {}));
         ASSERT_FALSE(a->RemoveSnowflakeAttrPartners(ctx, conn(), {}));  // nothing to send
         ASSERT_EQ(a->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "partners_snowflake_attrs" ("node_id","region","account_locator_id","yqw_connector_id") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(select exists(select 1 from "partners_snowflake_attrs" where "id"=$1 limit 1))",
        R"(update "partners" set "snowflake_attrs_id" = null where "snowflake_attrs_id" = $1)",
        R"(DELETE FROM "partners_snowflake_attrs" WHERE "id"=$1)"}},
      {"partnership invites: keyed by name, no node column",
       [&](const Context& ctx) {
         auto inv = std::make_shared<um::PartnershipInvite>();
         inv->Name = "inv-1";
         inv->InviterTenant = "n1";
         ASSERT_FALSE(inv->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_TRUE(inv->CreatedAt.IsZero());  // no database default: the zero time is written
         ASSERT_TRUE(um::PartnershipInviteExists(ctx, conn(), "inv-1").value());
         ASSERT_FALSE(inv->SetPartnerInitTokens(ctx, conn(), false, {}));
         ASSERT_FALSE(inv->RemoveInviteeTenantTenant(ctx, conn(), Node("n2")));
         ASSERT_EQ(inv->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "partnership_invites" ("name","invitee_email","inviter_tenant","created_at","updated_at","expire_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "invitee_tenant","accepted_tc_at","consumed_at","sign_up_url","inviter_account_id")",
        R"(select exists(select 1 from "partnership_invites" where "name"=$1 limit 1))",
        R"(update "partner_init_tokens" set "partnership_invite" = null where "partnership_invite" = $1)",
        R"(UPDATE "partnership_invites" SET "invitee_tenant"=$1 WHERE "name"=$2)",
        R"(DELETE FROM "partnership_invites" WHERE "name"=$1)"}},
      {"partnership settings and their attribute rows",
       [&](const Context& ctx) {
         auto s = std::make_shared<um::PartnershipSetting>();
         s->NodeID = "n1";
         ASSERT_FALSE(s->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         auto aws = std::make_shared<um::PartnershipSettingsAwsAttr>();
         aws->NodeID = "n1";
         aws->ConnectorID = "c1";
         aws->PartnershipSettingsID = s->ID;
         ASSERT_FALSE(aws->Insert(ctx, conn(), Columns::Infer()));
         auto sf = std::make_shared<um::PartnershipSettingsSnowflakeAttr>();
         sf->NodeID = "n1";
         sf->ConnectorID = "c1";
         sf->PartnershipSettingsID = s->ID;
         ASSERT_FALSE(sf->Insert(ctx, conn(), Columns::Infer()));
         sf->ErrorMSG = NullString("");
         ASSERT_EQ(sf->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(s->AddPartnershipSettingsAwsAttrs(ctx, conn(), false, {}));  // nothing to send
         ASSERT_TRUE(s->R != nullptr);
         EXPECT_TRUE(s->GetPartnershipSettingsAwsAttrs().empty());
         ASSERT_TRUE(um::PartnershipSettingExists(ctx, conn(), s->ID).value());
       },
       {R"(INSERT INTO "partnership_settings" ("node_id") VALUES ($1) RETURNING "id","created_at","updated_at")",
        R"(INSERT INTO "partnership_settings_aws_attrs" ("node_id","created_at","updated_at","connector_id","region","partnership_settings_id") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","s3_scratch_bucket_url","role_arn","s3_scratch_bucket_url_output")",
        R"(INSERT INTO "partnership_settings_snowflake_attrs" ("node_id","created_at","updated_at","region","account_locator_id","connector_id","partnership_settings_id") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","storage_integration_name","error_msg")",
        R"(UPDATE "partnership_settings_snowflake_attrs" SET "node_id"=$1,"updated_at"=$2,"region"=$3,"storage_integration_name"=$4,"account_locator_id"=$5,"connector_id"=$6,"partnership_settings_id"=$7,"error_msg"=$8 WHERE "id"=$9)",
        R"(select exists(select 1 from "partnership_settings" where "id"=$1 limit 1))"}},
      {"buyers: the insert forms, a chosen finder, the node set and removed",
       [&](const Context& ctx) {
         // Both forms write no column; the columns without a default refuse them.
         auto none = std::make_shared<um::Buyer>();
         EXPECT_TRUE(none->Insert(ctx, conn(), Columns::None()));
         EXPECT_TRUE(none->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Whitelist({})));
         EXPECT_TRUE(none->ID.empty());
         auto b = std::make_shared<um::Buyer>();
         b->Slug = "s";
         b->Name = "b";
         b->Capabilities = StringArray(std::vector<std::string>{});
         ASSERT_FALSE(b->Insert(plain, conn(), Columns::Infer()));
         auto found = um::FindBuyer(ctx, conn(), b->ID, {"slug", "name"});
         ASSERT_TRUE(found.has_value());
         ASSERT_FALSE(b->SetNode(ctx, conn(), false, Node("n1")));
         EXPECT_EQ(b->NodeID, NullString("n1"));
         ASSERT_FALSE(b->RemoveNode(ctx, conn(), b->GetNode()));
         EXPECT_FALSE(b->NodeID.Valid);
         ASSERT_TRUE(um::BuyerExists(ctx, conn(), b->ID).value());
       },
       {R"(INSERT INTO "buyers" DEFAULT VALUES)",
        R"(INSERT INTO "buyers" DEFAULT VALUES RETURNING "id","display_name","description","enabled","created_at","updated_at","deleted_at","buyer_dsp","seat_id","node_id")",
        R"(select "slug","name" from "buyers" where "id"=$1 and "deleted_at" is null)",
        R"(UPDATE "buyers" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "buyers" SET "node_id"=$1 WHERE "id"=$2)",
        R"(select exists(select 1 from "buyers" where "id"=$1 and "deleted_at" is null limit 1))"}},
      {"deal activations",
       [&](const Context& ctx) {
         auto a = std::make_shared<um::DealActivation>();
         a->NodeID = "n1";
         a->DealID = "d1";
         a->DestinationID = "x1";
         a->StartDate = Time::Parse("2026-01-01 00:00:00+00").value();
         a->EndDate = Time::Parse("2026-02-01 00:00:00+00").value();
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(a->Delete(ctx, conn(), false).value(), 1);
         ASSERT_FALSE(um::DealActivationExists(ctx, conn(), a->ID).value());
         ASSERT_EQ(a->Delete(ctx, conn(), true).value(), 1);
       },
       {R"(INSERT INTO "deal_activations" ("node_id","deal_id","external_deal_id","destination_id","created_at","updated_at","ssp_deal_id","start_date","end_date") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING "id","deleted_at")",
        R"(UPDATE "deal_activations" SET "node_id"=$1,"deal_id"=$2,"external_deal_id"=$3,"destination_id"=$4,"updated_at"=$5,"deleted_at"=$6,"ssp_deal_id"=$7,"start_date"=$8,"end_date"=$9 WHERE "id"=$10)",
        R"(UPDATE "deal_activations" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(select exists(select 1 from "deal_activations" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(DELETE FROM "deal_activations" WHERE "id"=$1)"}},
      {"deal agent settings: the node after the deletion time",
       [&](const Context& ctx) {
         auto s = std::make_shared<um::DealAgentSetting>();
         s->NodeID = "n1";
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         auto on = std::make_shared<um::DealAgentSetting>();
         on->NodeID = "n2";
         on->Enabled = true;
         on->DisplayName = "agent";
         ASSERT_FALSE(on->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "deal_agent_settings" ("created_at","updated_at","node_id") VALUES ($1,$2,$3) RETURNING "id","enabled","deleted_at","display_name")",
        R"(INSERT INTO "deal_agent_settings" ("enabled","created_at","updated_at","node_id","display_name") VALUES ($1,$2,$3,$4,$5) RETURNING "id","deleted_at")",
        R"(UPDATE "deal_agent_settings" SET "enabled"=$1,"updated_at"=$2,"deleted_at"=$3,"node_id"=$4,"display_name"=$5 WHERE "id"=$6)"}},
      {"deal discovery requests and their deals",
       [&](const Context& ctx) {
         auto r = std::make_shared<um::DealDiscoveryRequest>();
         r->BuyerID = "b1";
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         auto deal = Inserted(DealRecord("1"));
         ASSERT_FALSE(r->SetDeals(ctx, conn(), false, {deal}));
         EXPECT_EQ(deal->DealDiscoveryRequestID, NullString(r->ID));
         // Only a deal that still belongs to this request is unlinked.
         ASSERT_FALSE(r->RemoveDeals(ctx, conn(), {deal}));
         EXPECT_FALSE(deal->DealDiscoveryRequestID.Valid);
         EXPECT_TRUE(r->GetDeals().empty());
       },
       {R"(INSERT INTO "deal_discovery_requests" ("buyer_id","name","external_id","temporal_workflow_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","deleted_at")",
        R"(update "deals" set "deal_discovery_request_id" = null where "deal_discovery_request_id" = $1)",
        R"(UPDATE "deals" SET "deal_discovery_request_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deals" SET "deal_discovery_request_id"=$1 WHERE "id"=$2 AND "deal_discovery_request_id"=$3)"}},
      {"deal templates: the node after the name",
       [&](const Context& ctx) {
         auto t = TemplateRecord("1.5");
         ASSERT_FALSE(t->Insert(ctx, conn(), Columns::Infer()));
         auto u = TemplateRecord("2");
         u->Status = "live";
         u->DeviceTypes = StringArray(std::vector<std::string>{});
         ASSERT_FALSE(u->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(um::DealTemplateExists(ctx, conn(), t->ID).value());
       },
       {R"(INSERT INTO "deal_templates" ("name","node_id","display_name","ad_format","channel","fee","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "id","status","deleted_at","device_types")",
        R"(INSERT INTO "deal_templates" ("name","node_id","display_name","ad_format","channel","fee","status","created_at","updated_at","device_types") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING "id","deleted_at")",
        R"(select exists(select 1 from "deal_templates" where "id"=$1 and "deleted_at" is null limit 1))"}},
      {"deals: soft and hard deletion, one and many",
       [&](const Context& ctx) {
         auto a = Inserted(DealRecord("1"));
         auto b = Inserted(DealRecord("2"));
         auto c = Inserted(DealRecord("3"));
         ASSERT_EQ(a->Delete(ctx, conn(), false).value(), 1);
         um::DealSlice two{b, c};
         ASSERT_EQ(two.DeleteAll(ctx, conn(), false).value(), 2);
         ASSERT_TRUE(um::Deals().DeleteAll(ctx, conn(), false).has_value());
         ASSERT_TRUE(um::Deals().DeleteAll(ctx, conn(), true).has_value());
         um::DealSlice three{a, b, c};
         ASSERT_EQ(three.DeleteAll(ctx, conn(), true).value(), 3);
         ASSERT_FALSE(um::DealExists(ctx, conn(), a->ID).value());
       },
       {R"(UPDATE "deals" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(UPDATE "deals" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(UPDATE "deals" SET "deleted_at" = $1 WHERE ("deals"."deleted_at" is null);)",
        R"(DELETE FROM "deals" WHERE ("deals"."deleted_at" is null);)",
        R"(DELETE FROM "deals" WHERE ("id"=$1) OR ("id"=$2) OR ("id"=$3))",
        R"(select exists(select 1 from "deals" where "id"=$1 and "deleted_at" is null limit 1))"}},
      {"ad products: the insert, the ad server removed, the node moved, loaders",
       [&](const Context& ctx) {
         auto p = AdProductRecord();
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(p->RemoveAdServer(ctx, conn(), nullptr));
         ASSERT_FALSE(p->SetNode(ctx, conn(), false, Node("n2")));
         auto q = AdProductRecord();
         q->AdServerID = NullString("s1");
         auto r = AdProductRecord();
         r->AdServerID = NullString("s2");
         um::AdProductSlice both{q, r, AdProductRecord()};
         ASSERT_FALSE(q->L.LoadAdServer(ctx, conn(), false, both));
         auto pkg = PackageRecord();
         pkg->ID = "x";
         ASSERT_FALSE(pkg->SetProduct(ctx, conn(), false, p));
         ASSERT_FALSE(pkg->L.LoadProduct(ctx, conn(), true, *pkg));
         EXPECT_EQ(pkg->GetProduct()->ID, p->ID);
       },
       {R"(INSERT INTO "ad_products" ("node_id","name","display_name","delivery_type","created_at","updated_at","line_item_type") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "id","description","status","channels","keywords","pricing_options","is_custom","deleted_at","ad_product_embedding","generated_summary","ad_server_id","partner_product_id","format_options","custom_targeting","buyer_audience_targeting_enabled","custom_metadata")",
        R"(UPDATE "ad_products" SET "ad_server_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "ad_products" SET "node_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "sales_agent_direct_ad_servers" WHERE ("sales_agent_direct_ad_servers"."id" IN ($1,$2));)",
        R"(UPDATE "media_buy_packages" SET "product_id"=$1 WHERE "id"=$2)",
        R"(SELECT * FROM "ad_products" WHERE ("ad_products"."id" IN ($1)) AND (ad_products.deleted_at is null);)"}},
      {"advertisers: no node column",
       [&](const Context& ctx) {
         auto a = std::make_shared<um::Advertiser>();
         a->BuyerID = "b1";
         a->Name = "n";
         a->DisplayName = "d";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(um::AdvertiserExists(ctx, conn(), a->ID).value());
         ASSERT_EQ(a->Delete(ctx, conn(), true).value(), 1);
       },
       {R"(INSERT INTO "advertisers" ("buyer_id","name","display_name","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","domain","brand_id","is_default","deleted_at")",
        R"(select exists(select 1 from "advertisers" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(DELETE FROM "advertisers" WHERE "id"=$1)"}},
      {"briefs: a creation time only, no soft delete",
       [&](const Context& ctx) {
         auto a = BriefRecord();
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto b = BriefRecord();
         ASSERT_FALSE(b->Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(b->CreatedAt.IsZero());  // the database's, read back
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         um::BriefSlice list{a, b};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"keywords", StringArray(std::vector<std::string>{"k"})}}).value(),
                   2);
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         auto c = BriefRecord();
         ASSERT_FALSE(c->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_TRUE(um::BriefExists(ctx, conn(), c->ID).value());
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
         ASSERT_EQ(c->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "briefs" ("buyer_id","buying_mode","brief","searched_node_ids","created_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","delivery_type","channels","countries","keywords")",
        R"(INSERT INTO "briefs" ("buyer_id","buying_mode","brief","searched_node_ids") VALUES ($1,$2,$3,$4) RETURNING "id","delivery_type","channels","countries","keywords","created_at")",
        R"(UPDATE "briefs" SET "buyer_id"=$1,"buying_mode"=$2,"brief"=$3,"delivery_type"=$4,"channels"=$5,"countries"=$6,"keywords"=$7,"searched_node_ids"=$8 WHERE "id"=$9)",
        R"(UPDATE "briefs" SET "keywords"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "briefs".* FROM "briefs" WHERE ("id"=$1) OR ("id"=$2))",
        R"(INSERT INTO "briefs" ("buyer_id", "buying_mode", "brief", "searched_node_ids", "created_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("id") DO UPDATE SET "buyer_id" = EXCLUDED."buyer_id","buying_mode" = EXCLUDED."buying_mode","brief" = EXCLUDED."brief","delivery_type" = EXCLUDED."delivery_type","channels" = EXCLUDED."channels","countries" = EXCLUDED."countries","keywords" = EXCLUDED."keywords","searched_node_ids" = EXCLUDED."searched_node_ids" RETURNING "id", "delivery_type", "channels", "countries", "keywords", "created_at")",
        R"(select exists(select 1 from "briefs" where "id"=$1 limit 1))",
        R"(DELETE FROM "briefs" WHERE ("id"=$1) OR ("id"=$2))",
        R"(DELETE FROM "briefs" WHERE "id"=$1)"}},
      {"briefs: the buyer loaded and set",
       [&](const Context& ctx) {
         auto a = BriefRecord();
         auto b = BriefRecord();
         b->BuyerID = "b2";
         um::BriefSlice list{a, b};
         ASSERT_FALSE(a->L.LoadBuyer(ctx, conn(), false, list));
         auto buyer = std::make_shared<um::Buyer>();
         buyer->ID = "b3";
         a->ID = "x";
         ASSERT_FALSE(a->SetBuyer(ctx, conn(), false, buyer));
         EXPECT_EQ(a->BuyerID, "b3");
       },
       {R"(SELECT * FROM "buyers" WHERE ("buyers"."id" IN ($1,$2)) AND (buyers.deleted_at is null);)",
        R"(UPDATE "briefs" SET "buyer_id"=$1 WHERE "id"=$2)"}},
      {"brief ad products: a key of two columns, nothing read back",
       [&](const Context& ctx) {
         auto e = Ranked("br1", "p1");
         ASSERT_FALSE(e->Insert(ctx, conn(), Columns::Infer()));
         auto f = Ranked("br2", "p2");
         ASSERT_FALSE(f->Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(e->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(e->SetNode(ctx, conn(), false, Node("n2")));
         um::BriefAdProductSlice list{e, f};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"display_name", "x"}, {"rank", 2}}).value(), 2);
         auto again = Ranked("br1", "p1");
         ASSERT_FALSE(again->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_TRUE(um::BriefAdProductExists(ctx, conn(), "br1", "p1").value());
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "brief_ad_products" ("brief_id","node_id","ad_product_id","display_name","rank","score") VALUES ($1,$2,$3,$4,$5,$6))",
        R"(UPDATE "brief_ad_products" SET "node_id"=$1,"display_name"=$2,"rank"=$3,"score"=$4 WHERE "brief_id"=$5 AND "ad_product_id"=$6)",
        R"(UPDATE "brief_ad_products" SET "node_id"=$1 WHERE "brief_id"=$2 AND "ad_product_id"=$3)",
        R"(UPDATE "brief_ad_products" SET "display_name"=$1,"rank"=$2 WHERE ("brief_id"=$3 AND "ad_product_id"=$4) OR ("brief_id"=$5 AND "ad_product_id"=$6))",
        R"(INSERT INTO "brief_ad_products" ("brief_id", "node_id", "ad_product_id", "display_name", "rank", "score") VALUES ($1,$2,$3,$4,$5,$6) ON CONFLICT ("brief_id", "ad_product_id") DO UPDATE SET "node_id" = EXCLUDED."node_id","display_name" = EXCLUDED."display_name","rank" = EXCLUDED."rank","score" = EXCLUDED."score" RETURNING "brief_id", "ad_product_id")",
        R"(select exists(select 1 from "brief_ad_products" where "brief_id"=$1 AND "ad_product_id"=$2 limit 1))",
        R"(DELETE FROM "brief_ad_products" WHERE ("brief_id"=$1 AND "ad_product_id"=$2) OR ("brief_id"=$3 AND "ad_product_id"=$4))"}},
      {"brief ad products: loaded for briefs and moved to one",
       [&](const Context& ctx) {
         auto a = BriefRecord();
         a->ID = "br1";
         auto b = BriefRecord();
         b->ID = "br2";
         um::BriefSlice list{a, b};
         ASSERT_FALSE(a->L.LoadBriefAdProducts(ctx, conn(), false, list));
         auto e = Ranked("old", "p1");
         ASSERT_FALSE(a->AddBriefAdProducts(ctx, conn(), false, {e}));
         EXPECT_EQ(e->BriefID, "br1");
         auto none = std::make_shared<um::BriefAdProduct>();
         EXPECT_TRUE(none->Insert(ctx, conn(), Columns::None()));  // the key has no default
       },
       {R"(SELECT * FROM "brief_ad_products" WHERE ("brief_ad_products"."brief_id" IN ($1,$2));)",
        R"(UPDATE "brief_ad_products" SET "brief_id"=$1 WHERE "brief_id"=$2 AND "ad_product_id"=$3)",
        R"(INSERT INTO "brief_ad_products" DEFAULT VALUES)"}},
      {"media buys and their packages",
       [&](const Context& ctx) {
         auto m = std::make_shared<um::MediaBuy>();
         m->ID = "m1";
         ASSERT_FALSE(um::MediaBuyExists(ctx, conn(), "m1").value());
         ASSERT_EQ(m->Delete(ctx, conn(), true).value(), 0);
         auto p = Inserted(PackageRecord());
         ASSERT_EQ(p->Delete(ctx, conn()).value(), 1);
         Inserted(PackageRecord());
         ASSERT_EQ(um::MediaBuyPackages().DeleteAll(ctx, conn()).value(), 1);
       },
       {R"(select exists(select 1 from "media_buys" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(DELETE FROM "media_buys" WHERE "id"=$1)",
        R"(DELETE FROM "media_buy_packages" WHERE "id"=$1)",
        R"(DELETE FROM "media_buy_packages";)"}},
      {"package audiences: the node among the columns, the key of two",
       [&](const Context& ctx) {
         auto a = PackageAudience("p1", "g1");
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto again = PackageAudience("p1", "g1");
         ASSERT_FALSE(again->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         auto pkg = PackageRecord();
         pkg->ID = "p2";
         ASSERT_FALSE(pkg->AddMediaBuyPackageAudiences(ctx, conn(), false, {a}));
         EXPECT_EQ(a->MediaBuyPackageID, "p2");
         ASSERT_TRUE(um::MediaBuyPackageAudienceExists(ctx, conn(), "p2", "g1").value());
         auto b = Inserted(PackageAudience("p3", "g3"));
         um::MediaBuyPackageAudienceSlice list{a, b};
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "media_buy_package_audiences" ("node_id","media_buy_package_id","foreign_audience_grant_id","keyword","created_at") VALUES ($1,$2,$3,$4,$5) RETURNING "keyspace")",
        R"(UPDATE "media_buy_package_audiences" SET "node_id"=$1,"keyword"=$2,"keyspace"=$3 WHERE "media_buy_package_id"=$4 AND "foreign_audience_grant_id"=$5)",
        R"(INSERT INTO "media_buy_package_audiences" ("node_id", "media_buy_package_id", "foreign_audience_grant_id", "keyword", "created_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("media_buy_package_id", "foreign_audience_grant_id") DO UPDATE SET "node_id" = EXCLUDED."node_id","keyword" = EXCLUDED."keyword","keyspace" = EXCLUDED."keyspace" RETURNING "media_buy_package_id", "foreign_audience_grant_id", "keyspace", "created_at")",
        R"(UPDATE "media_buy_package_audiences" SET "media_buy_package_id"=$1 WHERE "media_buy_package_id"=$2 AND "foreign_audience_grant_id"=$3)",
        R"(select exists(select 1 from "media_buy_package_audiences" where "media_buy_package_id"=$1 AND "foreign_audience_grant_id"=$2 limit 1))",
        R"(DELETE FROM "media_buy_package_audiences" WHERE ("media_buy_package_id"=$1 AND "foreign_audience_grant_id"=$2) OR ("media_buy_package_id"=$3 AND "foreign_audience_grant_id"=$4))"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- the holders -------------------------------------------------------------------------

template <typename Rec>
std::vector<std::string> Relations() {
  std::vector<std::string> out;
  for (const RelationSpec& r : TableOf<Rec>().spec().relations) out.emplace_back(r.name);
  return out;
}

// The relations each table has in this layer, in the order of its holder's
// fields. The tables without a node column have no Node.
TEST(CrossNodeDealsMediaBuysHolders, RelationsOfEachTable) {
  struct Case {
    const char* table;
    std::vector<std::string> got;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"partners_aws_attrs", Relations<um::PartnersAwsAttr>(), {"Connector", "Node", "AwsAttrPartners"}},
      {"partners_snowflake_attrs", Relations<um::PartnersSnowflakeAttr>(),
       {"Node", "YQWConnector", "SnowflakeAttrPartners"}},
      {"partnership_invites", Relations<um::PartnershipInvite>(),
       {"InviteeTenantTenant", "InviterAccount", "InviterTenantTenant", "PartnerInitTokens"}},
      {"partnership_settings", Relations<um::PartnershipSetting>(),
       {"Node", "PartnershipSettingsAwsAttrs", "PartnershipSettingsSnowflakeAttrs"}},
      {"partnership_settings_aws_attrs", Relations<um::PartnershipSettingsAwsAttr>(),
       {"Connector", "Node", "PartnershipSetting"}},
      {"partnership_settings_snowflake_attrs", Relations<um::PartnershipSettingsSnowflakeAttr>(),
       {"Connector", "Node", "PartnershipSetting"}},
      {"buyers", Relations<um::Buyer>(),
       {"Node", "Advertisers", "Briefs", "DealDiscoveryRequests", "Deals", "MediaBuys",
        "SalesAgentDirectCreatives"}},
      {"deals", Relations<um::Deal>(),
       {"Audience", "Buyer", "DealDiscoveryRequest", "DealTemplate", "Node", "DealActivations"}},
      {"deal_activations", Relations<um::DealActivation>(), {"Deal", "Destination", "Node"}},
      {"deal_agent_settings", Relations<um::DealAgentSetting>(), {"Node"}},
      {"deal_discovery_requests", Relations<um::DealDiscoveryRequest>(), {"Buyer", "Deals"}},
      {"deal_templates", Relations<um::DealTemplate>(), {"Node", "Deals"}},
      {"ad_products", Relations<um::AdProduct>(), {"AdServer", "Node", "ProductMediaBuyPackages"}},
      {"advertisers", Relations<um::Advertiser>(), {"Buyer"}},
      {"briefs", Relations<um::Brief>(), {"Buyer", "BriefAdProducts"}},
      {"brief_ad_products", Relations<um::BriefAdProduct>(), {"Brief", "Node"}},
      {"media_buys", Relations<um::MediaBuy>(), {"AdServer", "Buyer", "Node", "MediaBuyPackages"}},
      {"media_buy_packages", Relations<um::MediaBuyPackage>(),
       {"MediaBuy", "Node", "Product", "MediaBuyPackageAudiences"}},
      {"media_buy_package_audiences", Relations<um::MediaBuyPackageAudience>(),
       {"ForeignAudienceGrant", "MediaBuyPackage", "Node"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.got, c.want);
  }
}

// --- decimals and the embedding ----------------------------------------------------------

TEST_F(CrossNodeDealsMediaBuysTest, DecimalsRoundTripExactlyAndNaNIsRefused) {
  auto t = Inserted(TemplateRecord("0.0012345678901234567890"));
  EXPECT_EQ(um::FindDealTemplate(Context(), conn(), t->ID).value()->Fee.String(), "0.0012345678901234567890");
  auto d = Inserted(DealRecord("12.3400"));
  EXPECT_EQ(um::FindDeal(Context(), conn(), d->ID).value()->Fee.String(), "12.3400");
  auto empty = TemplateRecord("1");
  empty->Fee = Decimal();  // holds no number: written as 0
  Inserted(empty);
  EXPECT_EQ(um::FindDealTemplate(Context(), conn(), empty->ID).value()->Fee.String(), "0");
  auto p = PackageRecord();
  p->FixedPrice = NullDecimal(Dec("3.50"));
  Inserted(p);
  auto pkg = um::FindMediaBuyPackage(Context(), conn(), p->ID).value();
  EXPECT_EQ(pkg->Budget.String(), "250.50");
  EXPECT_EQ(pkg->FixedPrice, NullDecimal(Dec("3.50")));
  EXPECT_FALSE(pkg->FloorPrice.Valid);

  auto nan = TemplateRecord("NaN");
  Error err = nan->Insert(Context(), conn(), Columns::Infer());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unsafemodels: unable to insert into deal_templates: refusing to allow NaN into database");
  d->Fee = Dec("NaN");
  auto n = d->Update(Context(), conn(), Columns::Infer());
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "unsafemodels: unable to update deals row: refusing to allow NaN into database");
  EXPECT_EQ(um::FindDeal(Context(), conn(), d->ID).value()->Fee.String(), "12.3400");
  EXPECT_EQ(um::DealTemplates().Count(Context(), conn()).value(), 2);
}

TEST_F(CrossNodeDealsMediaBuysTest, AdProductEmbeddingRoundTrips) {
  for (const pgvectorx::NullVector& v :
       {pgvectorx::NullVector{{0.25f, -1.5f, 3.0f}, true}, pgvectorx::NullVector{}}) {
    auto p = AdProductRecord();
    p->AdProductEmbedding = v;
    Inserted(p);
    auto found = um::FindAdProduct(Context(), conn(), p->ID);
    ASSERT_TRUE(found.has_value()) << found.error().Message();
    EXPECT_EQ((*found)->AdProductEmbedding, v);
  }
}

// --- tables without a node ---------------------------------------------------------------

// Invitations, discovery requests, advertisers and briefs carry no node: they
// are written, found and related without one.
TEST_F(CrossNodeDealsMediaBuysTest, TablesWithoutANodeWorkWithoutANodeRelation) {
  auto inv = std::make_shared<um::PartnershipInvite>();
  inv->Name = "inv";
  inv->InviterTenant = "n1";
  Inserted(inv);
  EXPECT_EQ(um::FindPartnershipInvite(Context(), conn(), "inv").value()->InviterTenant, "n1");

  auto buyer = std::make_shared<um::Buyer>();
  buyer->Slug = "s";
  buyer->Name = "b";
  buyer->Capabilities = StringArray(std::vector<std::string>{});
  Inserted(buyer);

  auto req = std::make_shared<um::DealDiscoveryRequest>();
  req->BuyerID = buyer->ID;
  Inserted(req);
  auto adv = std::make_shared<um::Advertiser>();
  adv->BuyerID = buyer->ID;
  adv->Name = "a";
  adv->DisplayName = "A";
  Inserted(adv);
  auto brief = BriefRecord();
  brief->BuyerID = buyer->ID;
  Inserted(brief);

  um::BuyerSlice buyers{buyer};
  ASSERT_FALSE(buyer->L.LoadDealDiscoveryRequests(Context(), conn(), false, buyers));
  ASSERT_FALSE(buyer->L.LoadAdvertisers(Context(), conn(), false, buyers));
  ASSERT_FALSE(buyer->L.LoadBriefs(Context(), conn(), false, buyers));
  ASSERT_EQ(buyer->GetDealDiscoveryRequests().size(), 1u);
  EXPECT_EQ(buyer->GetDealDiscoveryRequests()[0]->GetBuyer(), buyer);
  ASSERT_EQ(buyer->GetAdvertisers().size(), 1u);
  EXPECT_EQ(buyer->GetAdvertisers()[0]->ID, adv->ID);
  ASSERT_EQ(buyer->GetBriefs().size(), 1u);
  EXPECT_EQ(buyer->GetBriefs()[0]->ID, brief->ID);

  // The node that the buyer is given reaches these rows only through it.
  auto node = Node("n7");
  ASSERT_FALSE(buyer->SetNode(Context(), conn(), false, node));
  EXPECT_EQ(node->GetNodeBuyer(), buyer);
  auto via = um::Advertisers({qm::InnerJoin("buyers on buyers.id = advertisers.buyer_id"),
                              qm::Where("buyers.node_id = ?", "n7")})
                 .All(Context(), conn());
  ASSERT_TRUE(via.has_value()) << via.error().Message();
  ASSERT_EQ(via->size(), 1u);
  EXPECT_EQ((*via)[0]->ID, adv->ID);
}

}  // namespace
}  // namespace corvane::lib::dbx
