// The buyer and deal tables, media buys with their packages and package
// audiences, ad products and their targeting, advertisers and their account
// links, and briefs with their ranked ad products, in the per-node admin layer
// against a real server: the statements they send, byte for byte, and what a
// table does beyond the record family (exact decimals and their refusals,
// keys that are foreign keys and move with a setter, a whitelisted update
// that leaves the update time alone, soft-deleted media buys).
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

// Rows are written without the rows they point at: the foreign keys are
// dropped, so each table stands alone.
class DealsMediaBuysTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  void Exec(const std::string& sql) {
    auto r = conn().Exec(Context(), sql, {});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static Decimal Dec(const char* text) { return Decimal::Parse(text).value(); }

  std::shared_ptr<am::Buyer> NewBuyer(const std::string& id) {
    auto b = std::make_shared<am::Buyer>();
    b->ID = id;
    b->Slug = id;
    b->Name = id;
    b->TokenID = "tok-" + id;
    b->HashedToken = "hash-" + id;
    b->Capabilities = StringArray{"deals"};
    return Inserted(b);
  }

  static std::shared_ptr<am::Deal> DealRecord(const char* fee) {
    auto d = std::make_shared<am::Deal>();
    d->Name = "n";
    d->BuyerID = "b1";
    d->DealTemplateID = "t1";
    d->AudienceID = "a1";
    d->Fee = Dec(fee);
    d->DisplayName = "d";
    return d;
  }

  static std::shared_ptr<am::MediaBuy> MediaBuyRecord() {
    auto m = std::make_shared<am::MediaBuy>();
    m->BuyerID = "b1";
    m->IdempotencyKey = "k";
    m->Currency = "EUR";
    m->TotalBudget = Dec("1000.00");
    m->FlightStartAt = Time::Parse("2026-01-01 00:00:00+00").value();
    m->FlightEndAt = Time::Parse("2026-02-01 00:00:00+00").value();
    m->AdServerID = "s1";
    m->AdvertiserID = "adv1";
    return m;
  }

  static std::shared_ptr<am::MediaBuyPackage> PackageRecord() {
    auto p = std::make_shared<am::MediaBuyPackage>();
    p->MediaBuyID = "m1";
    p->ProductID = "p1";
    p->PricingOptionID = "po";
    p->PricingModel = "cpm";
    p->Budget = Dec("250.50");
    p->AdServerID = "s1";
    p->BuyerID = "b1";
    return p;
  }

  static std::shared_ptr<am::MediaBuyPackageAudience> PackageAudience(const std::string& package,
                                                                      const std::string& grant) {
    auto a = std::make_shared<am::MediaBuyPackageAudience>();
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

TEST_F(DealsMediaBuysTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"deal insert, update and existence",
       [&](const Context& ctx) {
         auto d = DealRecord("1");
         ASSERT_FALSE(d->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(d->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::DealExists(ctx, conn(), d->ID).value());
       },
       {R"(INSERT INTO "deals" ("name","buyer_id","deal_template_id","audience_id","fee","created_at","updated_at","display_name") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "id","deal_discovery_request_id","deleted_at")",
        R"(UPDATE "deals" SET "name"=$1,"buyer_id"=$2,"deal_template_id"=$3,"audience_id"=$4,"deal_discovery_request_id"=$5,"fee"=$6,"updated_at"=$7,"deleted_at"=$8,"display_name"=$9 WHERE "id"=$10)",
        R"(select exists(select 1 from "deals" where "id"=$1 and "deleted_at" is null limit 1))"}},
      {"authorized buyers: keyed by the buyer, no soft delete",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::AuthorizedBuyer>();
         a->BuyerID = "b1";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto b = std::make_shared<am::AuthorizedBuyer>();
         b->BuyerID = "b2";
         ASSERT_FALSE(b->Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto again = std::make_shared<am::AuthorizedBuyer>();
         again->BuyerID = "b1";
         ASSERT_FALSE(again->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         EXPECT_EQ(again->CreatedAt, a->CreatedAt);  // the creation time survives the conflict
         am::AuthorizedBuyerSlice list{a, b};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"deals_agent_enabled", true}}).value(), 2);
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_TRUE(am::AuthorizedBuyerExists(ctx, conn(), "b1").value());
         ASSERT_EQ(a->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "authorized_buyers" ("buyer_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "deals_agent_enabled","global_audience_agent_enabled","sales_agent_direct_enabled","sales_agent_direct_audience_targeting_enabled")",
        R"(UPDATE "authorized_buyers" SET "updated_at"=$1,"deals_agent_enabled"=$2,"global_audience_agent_enabled"=$3,"sales_agent_direct_enabled"=$4,"sales_agent_direct_audience_targeting_enabled"=$5 WHERE "buyer_id"=$6)",
        R"(INSERT INTO "authorized_buyers" ("buyer_id", "created_at", "updated_at") VALUES ($1,$2,$3) ON CONFLICT ("buyer_id") DO UPDATE SET "updated_at" = EXCLUDED."updated_at","deals_agent_enabled" = EXCLUDED."deals_agent_enabled","global_audience_agent_enabled" = EXCLUDED."global_audience_agent_enabled","sales_agent_direct_enabled" = EXCLUDED."sales_agent_direct_enabled","sales_agent_direct_audience_targeting_enabled" = EXCLUDED."sales_agent_direct_audience_targeting_enabled" RETURNING "buyer_id", "created_at", "deals_agent_enabled", "global_audience_agent_enabled", "sales_agent_direct_enabled", "sales_agent_direct_audience_targeting_enabled")",
        R"(UPDATE "authorized_buyers" SET "deals_agent_enabled"=$1 WHERE ("buyer_id"=$2) OR ("buyer_id"=$3))",
        R"(SELECT "authorized_buyers".* FROM "authorized_buyers" WHERE ("buyer_id"=$1) OR ("buyer_id"=$2))",
        R"(select exists(select 1 from "authorized_buyers" where "buyer_id"=$1 limit 1))",
        R"(DELETE FROM "authorized_buyers" WHERE "buyer_id"=$1)"}},
      {"discovery request update and soft delete",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DealDiscoveryRequest>();
         r->BuyerID = "b1";
         ASSERT_FALSE(r->Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(r->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(r->Delete(ctx, conn(), true).value(), 1);
       },
       {R"(UPDATE "deal_discovery_requests" SET "buyer_id"=$1,"name"=$2,"external_id"=$3,"temporal_workflow_id"=$4,"updated_at"=$5,"deleted_at"=$6 WHERE "id"=$7)",
        R"(UPDATE "deal_discovery_requests" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "deal_discovery_requests" WHERE "id"=$1)"}},
      {"a buyer's to-many relations move the rows that name it",
       [&](const Context& ctx) {
         auto b = std::make_shared<am::Buyer>();
         b->ID = "b9";
         auto adv = std::make_shared<am::Advertiser>();
         adv->ID = "x";
         auto auth = std::make_shared<am::AuthorizedBuyer>();
         auth->BuyerID = "b1";
         auto brief = std::make_shared<am::Brief>();
         brief->ID = "x";
         auto req = std::make_shared<am::DealDiscoveryRequest>();
         req->ID = "x";
         auto deal = std::make_shared<am::Deal>();
         deal->ID = "x";
         auto buy = std::make_shared<am::MediaBuy>();
         buy->ID = "x";
         ASSERT_FALSE(b->AddAdvertisers(ctx, conn(), false, {adv}));
         ASSERT_FALSE(b->AddAuthorizedBuyers(ctx, conn(), false, {auth}));
         ASSERT_FALSE(b->AddBriefs(ctx, conn(), false, {brief}));
         ASSERT_FALSE(b->AddDealDiscoveryRequests(ctx, conn(), false, {req}));
         ASSERT_FALSE(b->AddDeals(ctx, conn(), false, {deal}));
         ASSERT_FALSE(b->AddMediaBuys(ctx, conn(), false, {buy}));
         EXPECT_EQ(auth->BuyerID, "b9");
       },
       {R"(UPDATE "advertisers" SET "buyer_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "authorized_buyers" SET "buyer_id"=$1 WHERE "buyer_id"=$2)",
        R"(UPDATE "briefs" SET "buyer_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deal_discovery_requests" SET "buyer_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deals" SET "buyer_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "media_buys" SET "buyer_id"=$1 WHERE "id"=$2)"}},
      {"deal relations: a buyer query, templates, discovery requests",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::AuthorizedBuyer>();
         a->BuyerID = "b1";
         auto none = a->Buyer().One(ctx, conn());
         EXPECT_TRUE(!none && none.error() == ErrNoRows());
         auto t = std::make_shared<am::DealTemplate>();
         t->ID = "t9";
         auto deal = std::make_shared<am::Deal>();
         deal->ID = "x";
         auto pricing = std::make_shared<am::DealAudiencePricing>();
         pricing->ID = "x";
         ASSERT_FALSE(t->AddDeals(ctx, conn(), false, {deal}));
         ASSERT_FALSE(t->AddDealAudiencePricings(ctx, conn(), false, {pricing}));
         auto r = std::make_shared<am::DealDiscoveryRequest>();
         r->ID = "r9";
         ASSERT_FALSE(r->AddDeals(ctx, conn(), false, {deal}));
         EXPECT_EQ(deal->DealDiscoveryRequestID, NullString("r9"));
         ASSERT_FALSE(deal->RemoveDealDiscoveryRequest(ctx, conn(), r));
         EXPECT_FALSE(deal->DealDiscoveryRequestID.Valid);
       },
       {R"(SELECT "buyers".* FROM "buyers" WHERE ("id" = $1) AND ("buyers"."deleted_at" is null) LIMIT 1;)",
        R"(UPDATE "deals" SET "deal_template_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deal_audience_pricings" SET "deal_template_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deals" SET "deal_discovery_request_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "deals" SET "deal_discovery_request_id"=$1 WHERE "id"=$2)"}},
      {"media buys: whitelists, lists and the query forms",
       [&](const Context& ctx) {
         auto a = MediaBuyRecord();
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto b = Inserted(MediaBuyRecord());
         a->Status = "active";
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Whitelist({"status"})).value(), 1);
         auto found = am::FindMediaBuy(ctx, conn(), a->ID, {"status", "currency"});
         ASSERT_TRUE(found.has_value());
         EXPECT_EQ((*found)->Status, "active");
         EXPECT_EQ((*found)->ID, "");
         am::MediaBuySlice list{a, b};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"status", "paused"}}).value(), 2);
         ASSERT_TRUE(am::MediaBuys().One(ctx, conn()).has_value());
         ASSERT_EQ(list.DeleteAll(ctx, conn(), false).value(), 2);
         ASSERT_EQ(am::MediaBuys().DeleteAll(ctx, conn(), true).value(), 0);
       },
       {R"(INSERT INTO "media_buys" ("buyer_id","idempotency_key","currency","total_budget","flight_start_at","flight_end_at","created_at","updated_at","ad_server_id","advertiser_id") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING "id","status","revision","confirmed_at","po_number","advertiser_context","deleted_at","external_id","advertiser_brand","advertiser_brand_domain","approved_at","status_reason","status_occurred_at","paused_at","completed_at","canceled_at","rejected_at")",
        R"(UPDATE "media_buys" SET "status"=$1 WHERE "id"=$2)",
        R"(select "status","currency" from "media_buys" where "id"=$1 and "deleted_at" is null)",
        R"(UPDATE "media_buys" SET "status"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "media_buys".* FROM "media_buys" WHERE ("media_buys"."deleted_at" is null) LIMIT 1;)",
        R"(UPDATE "media_buys" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(DELETE FROM "media_buys" WHERE ("media_buys"."deleted_at" is null);)"}},
      {"media buy packages: no soft delete",
       [&](const Context& ctx) {
         auto a = PackageRecord();
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_TRUE(a->FormatOptionIds.Valid);  // the database default, read back
         auto b = Inserted(PackageRecord());
         am::MediaBuyPackageSlice list{a, b};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"budget", "9"}}).value(), 2);
         ASSERT_TRUE(am::MediaBuyPackages().One(ctx, conn()).has_value());
         ASSERT_EQ(am::MediaBuyPackages().Count(ctx, conn()).value(), 2);
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "media_buy_packages" ("media_buy_id","product_id","pricing_option_id","pricing_model","budget","created_at","updated_at","ad_server_id","buyer_id") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING "id","fixed_price","floor_price","min_spend_per_package","bid_price","impression_goal","flight_start_at","flight_end_at","external_id","format_option_ids")",
        R"(UPDATE "media_buy_packages" SET "budget"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "media_buy_packages".* FROM "media_buy_packages" LIMIT 1;)",
        R"(SELECT COUNT(*) FROM "media_buy_packages";)",
        R"(DELETE FROM "media_buy_packages" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"package audiences: a key of two columns",
       [&](const Context& ctx) {
         auto a = PackageAudience("p1", "g1");
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         auto b = Inserted(PackageAudience("p2", "g2"));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindMediaBuyPackageAudience(ctx, conn(), "p1", "g1").has_value());
         auto c = PackageAudience("p1", "g1");
         ASSERT_FALSE(c->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         am::MediaBuyPackageAudienceSlice list{a, b};
         ASSERT_EQ(list.UpdateAll(ctx, conn(), {{"keyword", "k2"}}).value(), 2);
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "media_buy_package_audiences" ("media_buy_package_id","foreign_audience_grant_id","keyword","created_at") VALUES ($1,$2,$3,$4) RETURNING "keyspace")",
        R"(UPDATE "media_buy_package_audiences" SET "keyword"=$1,"keyspace"=$2 WHERE "media_buy_package_id"=$3 AND "foreign_audience_grant_id"=$4)",
        R"(select * from "media_buy_package_audiences" where "media_buy_package_id"=$1 AND "foreign_audience_grant_id"=$2)",
        R"(INSERT INTO "media_buy_package_audiences" ("media_buy_package_id", "foreign_audience_grant_id", "keyword", "created_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("media_buy_package_id", "foreign_audience_grant_id") DO UPDATE SET "keyword" = EXCLUDED."keyword","keyspace" = EXCLUDED."keyspace" RETURNING "media_buy_package_id", "foreign_audience_grant_id", "keyspace", "created_at")",
        R"(UPDATE "media_buy_package_audiences" SET "keyword"=$1 WHERE ("media_buy_package_id"=$2 AND "foreign_audience_grant_id"=$3) OR ("media_buy_package_id"=$4 AND "foreign_audience_grant_id"=$5))",
        R"(SELECT "media_buy_package_audiences".* FROM "media_buy_package_audiences" WHERE ("media_buy_package_id"=$1 AND "foreign_audience_grant_id"=$2) OR ("media_buy_package_id"=$3 AND "foreign_audience_grant_id"=$4))",
        R"(DELETE FROM "media_buy_package_audiences" WHERE ("media_buy_package_id"=$1 AND "foreign_audience_grant_id"=$2) OR ("media_buy_package_id"=$3 AND "foreign_audience_grant_id"=$4))"}},
      {"ad products and their targeting",
       [&](const Context& ctx) {
         auto p = std::make_shared<am::AdProduct>();
         p->Name = "n";
         p->DisplayName = "d";
         p->DeliveryType = "guaranteed";
         p->LineItemType = "standard";
         ASSERT_FALSE(p->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::AdProductExists(ctx, conn(), p->ID).value());
         auto t = std::make_shared<am::AdProductTargeting>();
         t->Dimension = "geo";
         t->Visibility = "public";
         t->TargetValues = StringArray{"DE"};
         ASSERT_FALSE(t->SetAdProduct(ctx, conn(), false, p));
         Inserted(t);
         am::AdProductTargetingSlice list{t};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_TRUE(am::AdProductTargetingExists(ctx, conn(), t->ID).value());
       },
       {R"(INSERT INTO "ad_products" ("name","display_name","delivery_type","created_at","updated_at","line_item_type") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","description","status","channels","keywords","pricing_options","is_custom","deleted_at","ad_product_embedding","generated_summary","ad_server_id","partner_product_id","format_options","custom_targeting","buyer_audience_targeting_enabled","custom_metadata")",
        R"(select exists(select 1 from "ad_products" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(UPDATE "ad_product_targeting" SET "ad_product_id"=$1 WHERE "id"=$2)",
        R"(SELECT "ad_product_targeting".* FROM "ad_product_targeting" WHERE ("id"=$1))",
        R"(select exists(select 1 from "ad_product_targeting" where "id"=$1 limit 1))"}},
      {"advertisers and their account links",
       [&](const Context& ctx) {
         auto adv = std::make_shared<am::Advertiser>();
         adv->BuyerID = "b1";
         adv->Name = "n";
         adv->DisplayName = "d";
         ASSERT_FALSE(adv->Insert(ctx, conn(), Columns::Infer()));
         auto link = std::make_shared<am::AdvertiserAccount>();
         link->AdvertiserID = adv->ID;
         link->AccountID = "acc1";
         ASSERT_FALSE(link->Insert(plain, conn(), Columns::Infer()));
         ASSERT_TRUE(am::AdvertiserAccountExists(ctx, conn(), adv->ID, "acc1").value());
         ASSERT_EQ(link->Delete(ctx, conn()).value(), 1);
         ASSERT_EQ(adv->Delete(ctx, conn(), false).value(), 1);
       },
       {R"(INSERT INTO "advertisers" ("buyer_id","name","display_name","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","domain","brand_id","is_default","deleted_at")",
        R"(select exists(select 1 from "advertiser_accounts" where "advertiser_id"=$1 AND "account_id"=$2 limit 1))",
        R"(DELETE FROM "advertiser_accounts" WHERE "advertiser_id"=$1 AND "account_id"=$2)",
        R"(UPDATE "advertisers" SET "deleted_at"=$1 WHERE "id"=$2)"}},
      {"briefs and their ranked ad products",
       [&](const Context& ctx) {
         auto b = std::make_shared<am::Brief>();
         b->BuyerID = "b1";
         b->BuyingMode = "auto";
         b->Brief = "sports fans";
         b->SearchedNodeIds = StringArray(std::vector<std::string>{});
         ASSERT_FALSE(b->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(b->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto e = std::make_shared<am::BriefAdProduct>();
         e->BriefID = "old";
         e->AdProductID = "p1";
         e->Rank = 1;
         ASSERT_FALSE(e->Insert(plain, conn(), Columns::Infer()));
         ASSERT_FALSE(e->SetBrief(ctx, conn(), false, b));
         EXPECT_EQ(e->BriefID, b->ID);
         ASSERT_TRUE(am::FindBriefAdProduct(ctx, conn(), b->ID, "p1").has_value());
       },
       {R"(INSERT INTO "briefs" ("buyer_id","buying_mode","brief","searched_node_ids","created_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","delivery_type","channels","countries","keywords")",
        R"(UPDATE "briefs" SET "buyer_id"=$1,"buying_mode"=$2,"brief"=$3,"delivery_type"=$4,"channels"=$5,"countries"=$6,"keywords"=$7,"searched_node_ids"=$8 WHERE "id"=$9)",
        R"(UPDATE "brief_ad_products" SET "brief_id"=$1 WHERE "brief_id"=$2 AND "ad_product_id"=$3)",
        R"(select * from "brief_ad_products" where "brief_id"=$1 AND "ad_product_id"=$2)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- decimals ----------------------------------------------------------------------------

TEST_F(DealsMediaBuysTest, DealFeeRoundTripsExactly) {
  auto d = Inserted(DealRecord("12.3400"));
  auto found = am::FindDeal(Context(), conn(), d->ID);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->Fee.String(), "12.3400");

  // A fee that holds no number is written as 0.
  auto zero = DealRecord("1");
  zero->Fee = Decimal();
  Inserted(zero);
  EXPECT_EQ(am::FindDeal(Context(), conn(), zero->ID).value()->Fee.String(), "0");
}

TEST_F(DealsMediaBuysTest, NaNAndInfiniteFeesAreRefused) {
  struct Case {
    const char* fee;
    const char* insert_error;
    const char* update_error;
  };
  const Case cases[] = {
      {"Infinity", "models: unable to insert into deals: refusing to allow infinity into database",
       "models: unable to update deals row: refusing to allow infinity into database"},
      {"-Infinity", "models: unable to insert into deals: refusing to allow infinity into database",
       "models: unable to update deals row: refusing to allow infinity into database"},
      {"NaN", "models: unable to insert into deals: refusing to allow NaN into database",
       "models: unable to update deals row: refusing to allow NaN into database"},
  };
  auto stored = Inserted(DealRecord("5"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fee);
    auto d = DealRecord(c.fee);
    Error err = d->Insert(Context(), conn(), Columns::Infer());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.insert_error);
    EXPECT_EQ(d->ID, "");

    stored->Fee = Dec(c.fee);
    auto n = stored->Update(Context(), conn(), Columns::Infer());
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), c.update_error);
  }
  // Nothing reached the table.
  EXPECT_EQ(am::FindDeal(Context(), conn(), stored->ID).value()->Fee.String(), "5");
  EXPECT_EQ(am::Deals().Count(Context(), conn()).value(), 1);
}

TEST_F(DealsMediaBuysTest, NullableFeeOverrideStaysNull) {
  auto p = std::make_shared<am::DealAudiencePricing>();
  p->Name = "n";
  p->AudienceID = "a1";
  p->DealTemplateID = "t1";
  Inserted(p);
  EXPECT_FALSE(p->FeeOverride.Valid);  // read back from the column's default
  auto found = am::FindDealAudiencePricing(Context(), conn(), p->ID);
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE((*found)->FeeOverride.Valid);

  p->FeeOverride = NullDecimal(Dec("0.50"));
  ASSERT_EQ(p->Update(Context(), conn(), Columns::Infer()).value(), 1);
  EXPECT_EQ(am::FindDealAudiencePricing(Context(), conn(), p->ID).value()->FeeOverride,
            NullDecimal(Dec("0.50")));

  p->FeeOverride = NullDecimal(Dec("Infinity"));
  auto refused = p->Update(Context(), conn(), Columns::Infer());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "models: unable to update deal_audience_pricings row: refusing to allow infinity into database");
}

TEST_F(DealsMediaBuysTest, NullReadIntoANonNullDecimalFails) {
  auto d = Inserted(DealRecord("3"));
  Exec(R"(ALTER TABLE "deals" ALTER COLUMN "fee" DROP NOT NULL)");
  Exec(R"(UPDATE "deals" SET "fee" = NULL)");
  auto found = am::FindDeal(Context(), conn(), d->ID);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().Message(),
            "models: unable to select from deals: failed to bind pointers to obj: column fee: "
            "null cannot be scanned into decimal");
}

// --- keys that move ------------------------------------------------------------------------

TEST_F(DealsMediaBuysTest, AuthorizedBuyerSetBuyerMovesTheRow) {
  auto b1 = NewBuyer("b1");
  auto b2 = NewBuyer("b2");
  auto b3 = NewBuyer("b3");
  auto a = std::make_shared<am::AuthorizedBuyer>();
  a->BuyerID = "b1";
  a->DealsAgentEnabled = true;
  Inserted(a);
  const Time created = a->CreatedAt;

  ClearTrace();
  Error err = a->SetBuyer(Traced(), conn(), false, b2);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(TracedStatements().size(), 1u);
  EXPECT_EQ(TracedStatements()[0].sql, R"(UPDATE "authorized_buyers" SET "buyer_id"=$1 WHERE "buyer_id"=$2)");
  EXPECT_EQ(a->BuyerID, "b2");
  EXPECT_EQ(a->GetBuyer(), b2);
  EXPECT_THAT(b2->GetAuthorizedBuyers(), ElementsAre(a));

  auto gone = am::FindAuthorizedBuyer(Context(), conn(), "b1");
  EXPECT_TRUE(!gone && gone.error() == ErrNoRows());
  auto moved = am::FindAuthorizedBuyer(Context(), conn(), "b2");
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE((*moved)->DealsAgentEnabled);
  EXPECT_EQ((*moved)->CreatedAt, created);

  // A buyer that already has its row: the key is taken, nothing moves.
  auto other = std::make_shared<am::AuthorizedBuyer>();
  other->BuyerID = "b3";
  Inserted(other);
  err = a->SetBuyer(Context(), conn(), false, b3);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::StartsWith("failed to update local table: "));
  EXPECT_EQ(a->BuyerID, "b2");
  EXPECT_EQ(a->GetBuyer(), b2);
  EXPECT_TRUE(b3->GetAuthorizedBuyers().empty());
}

TEST_F(DealsMediaBuysTest, AdvertiserAccountSetAccountMovesTheRow) {
  auto link = std::make_shared<am::AdvertiserAccount>();
  link->AdvertiserID = "adv1";
  link->AccountID = "acc1";
  Inserted(link);
  const Time created = link->CreatedAt;
  auto acc2 = std::make_shared<am::Account>();
  acc2->ID = "acc2";

  ClearTrace();
  Error err = link->SetAccount(Traced(), conn(), false, acc2);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(TracedStatements().size(), 1u);
  EXPECT_EQ(TracedStatements()[0].sql,
            R"(UPDATE "advertiser_accounts" SET "account_id"=$1 WHERE "advertiser_id"=$2 AND "account_id"=$3)");
  EXPECT_EQ(link->AccountID, "acc2");
  EXPECT_EQ(link->GetAccount(), acc2);
  EXPECT_THAT(acc2->GetAdvertiserAccounts(), ElementsAre(link));

  auto gone = am::FindAdvertiserAccount(Context(), conn(), "adv1", "acc1");
  EXPECT_TRUE(!gone && gone.error() == ErrNoRows());
  auto moved = am::FindAdvertiserAccount(Context(), conn(), "adv1", "acc2");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)->CreatedAt, created);
  // The record names the moved row: its own operations find it.
  EXPECT_TRUE(link->Exists(Context(), conn()).value());
}

// --- media buys -----------------------------------------------------------------------------

TEST_F(DealsMediaBuysTest, PackageUpdateWhitelistingBudgetLeavesTheUpdateTime) {
  auto p = PackageRecord();
  const Time before = Time::Parse("2025-06-01 12:00:00.123456+00").value();
  p->CreatedAt = before;
  p->UpdatedAt = before;
  Inserted(p);

  p->Budget = Dec("999.99");
  ClearTrace();
  ASSERT_EQ(p->Update(Traced(), conn(), Columns::Whitelist({"budget"})).value(), 1);
  EXPECT_EQ(TracedSqls(), std::vector<std::string>{R"(UPDATE "media_buy_packages" SET "budget"=$1 WHERE "id"=$2)"});
  EXPECT_NE(p->UpdatedAt, before);  // moved in memory, not written

  auto found = am::FindMediaBuyPackage(Context(), conn(), p->ID);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)->Budget.String(), "999.99");
  EXPECT_EQ((*found)->UpdatedAt, before);
}

TEST_F(DealsMediaBuysTest, SoftDeletedMediaBuyIsInvisibleToItsStarter) {
  auto live = Inserted(MediaBuyRecord());
  auto gone = Inserted(MediaBuyRecord());
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);
  EXPECT_TRUE(gone->DeletedAt.Valid);

  auto all = am::MediaBuys().All(Context(), conn());
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0]->ID, live->ID);
  EXPECT_EQ(am::MediaBuys().Count(Context(), conn()).value(), 1);
  EXPECT_FALSE(am::MediaBuyExists(Context(), conn(), gone->ID).value());
  auto missing = am::FindMediaBuy(Context(), conn(), gone->ID);
  EXPECT_TRUE(!missing && missing.error() == ErrNoRows());
  // The row is still there, and an update by key still reaches it.
  gone->Status = "canceled";
  EXPECT_EQ(gone->Update(Context(), conn(), Columns::Whitelist({"status"})).value(), 1);
}

}  // namespace
}  // namespace corvane::lib::dbx
