// The direct-sales tables of the cross-node admin layer against a real server:
// what they do differently there. The node is part of the key of creative
// packages and node creatives (in key order, not column order), a setter of
// the node moves the row, an upsert of a creative package works although its
// inferred update keeps the only other column, and the global proposed
// audiences keep node_id as a plain column with the record operations only.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/admin/unsafemodels/unsafemodels.h"

namespace corvane {

// Found beside the package's own functions by the lookup below, where a
// starter of the same name would be the better match.
struct NoStarter {};
NoStarter GlobalAudienceAgentProposedAudiences(...);
NoStarter SalesAgentDirectNodeCreatives(...);

}  // namespace corvane

namespace corvane::lib::dbx {
namespace {

namespace um = service::admin::unsafemodels;

namespace starters {
using namespace service::admin::unsafemodels;
using Mods = std::vector<QueryMod>;
static_assert(std::is_same_v<decltype(GlobalAudienceAgentProposedAudiences(Mods{})), NoStarter>);
static_assert(!std::is_same_v<decltype(SalesAgentDirectNodeCreatives(Mods{})), NoStarter>);
}  // namespace starters

class CrossNodeSalesAgentTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }
};

TEST_F(CrossNodeSalesAgentTest, CreativePackageKeyedByNodeInKeyOrder) {
  um::SalesAgentDirectCreativePackage p;
  p.NodeID = "node-1";
  p.BuyerID = "buyer-1";
  p.CreativeID = "creative-1";
  p.MediaBuyPackageID = "package-1";
  ASSERT_FALSE(p.Insert(Context(), conn(), Columns::Infer()));

  ClearTrace();
  auto found = um::FindSalesAgentDirectCreativePackage(Traced(), conn(), "node-1", "buyer-1", "package-1",
                                                       "creative-1");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_THAT(TracedSqls(),
              ::testing::ElementsAre(R"(select * from "sales_agent_direct_creative_packages" where "node_id"=$1 AND "buyer_id"=$2 AND "media_buy_package_id"=$3 AND "creative_id"=$4)"));
  // In column order the creative and the package swap: another key, no row.
  auto swapped = um::FindSalesAgentDirectCreativePackage(Context(), conn(), "node-1", "buyer-1", "creative-1",
                                                         "package-1");
  ASSERT_FALSE(swapped.has_value());
  EXPECT_TRUE(swapped.error() == ErrNoRows());
  // Every other column is part of the key or the creation time: nothing to set.
  auto updated = p.Update(Context(), conn(), Columns::Infer());
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().Message(),
            "unsafemodels: unable to update sales_agent_direct_creative_packages, could not build whitelist");
}

// The key and the creation time are all the columns, and an inferred upsert
// keeps the creation time: on a stored key the conflict sets the key to
// itself, so the upsert succeeds and reads the stored creation time back.
TEST_F(CrossNodeSalesAgentTest, CreativePackageUpsertTwiceKeepsTheFirstCreationTime) {
  const Time first_time = Time::Parse("2024-03-04 05:06:07.000008+00").value();
  um::SalesAgentDirectCreativePackage first;
  first.NodeID = "node-1";
  first.BuyerID = "buyer-1";
  first.CreativeID = "creative-1";
  first.MediaBuyPackageID = "package-1";
  first.CreatedAt = first_time;
  ASSERT_FALSE(first.Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));

  um::SalesAgentDirectCreativePackage second = first;
  second.CreatedAt = Time();
  ClearTrace();
  ASSERT_FALSE(second.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(),
              ::testing::ElementsAre(R"(INSERT INTO "sales_agent_direct_creative_packages" ("node_id", "buyer_id", "creative_id", "media_buy_package_id", "created_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("node_id", "buyer_id", "media_buy_package_id", "creative_id") DO UPDATE SET "node_id" = EXCLUDED."node_id","buyer_id" = EXCLUDED."buyer_id","media_buy_package_id" = EXCLUDED."media_buy_package_id","creative_id" = EXCLUDED."creative_id" RETURNING "created_at")"));
  EXPECT_EQ(second.CreatedAt, first_time);
  auto stored = um::FindSalesAgentDirectCreativePackage(Context(), conn(), "node-1", "buyer-1", "package-1",
                                                        "creative-1");
  ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  EXPECT_EQ((*stored)->CreatedAt, first_time);
  EXPECT_EQ(um::SalesAgentDirectCreativePackages().Count(Context(), conn()).value(), 1);

  // The same package under another node is another row.
  um::SalesAgentDirectCreativePackage elsewhere = first;
  elsewhere.NodeID = "node-2";
  elsewhere.CreatedAt = Time();
  ASSERT_FALSE(elsewhere.Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_NE(elsewhere.CreatedAt, first_time);
  EXPECT_EQ(um::SalesAgentDirectCreativePackages().Count(Context(), conn()).value(), 2);
}

TEST_F(CrossNodeSalesAgentTest, SettingTheNodeOfANodeCreativeMovesItsRow) {
  auto creative = std::make_shared<um::SalesAgentDirectNodeCreative>();
  creative->NodeID = "node-a";
  creative->BuyerID = "buyer-1";
  creative->CreativeID = "creative-1";
  ASSERT_FALSE(creative->Insert(Context(), conn(), Columns::Infer()));
  auto b = std::make_shared<um::Tenant>();
  b->ID = "node-b";
  ASSERT_FALSE(creative->SetNode(Context(), conn(), false, b));
  EXPECT_EQ(creative->NodeID, "node-b");
  EXPECT_TRUE(um::SalesAgentDirectNodeCreativeExists(Context(), conn(), "node-b", "buyer-1", "creative-1").value());
  EXPECT_FALSE(um::SalesAgentDirectNodeCreativeExists(Context(), conn(), "node-a", "buyer-1", "creative-1").value());
  EXPECT_TRUE(creative->Exists(Context(), conn()).value());
}

TEST_F(CrossNodeSalesAgentTest, GlobalProposedAudienceHasNoRelations) {
  EXPECT_TRUE(um::GlobalAudienceAgentProposedAudience::Table().spec().relations.empty());
  um::GlobalAudienceAgentProposedAudience a;
  a.GlobalAgentContextID = "context-1";
  a.NodeID = "node-1";
  a.AudienceID = "audience-1";
  a.AudienceExpression = "(audience 1)";
  a.CPM = Decimal::Parse("2.50").value();
  a.Summary = "s";
  ASSERT_FALSE(a.Insert(Context(), conn(), Columns::Infer()));
  ASSERT_FALSE(a.ID.empty());
  auto found = um::FindGlobalAudienceAgentProposedAudience(Context(), conn(), a.ID);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->NodeID, "node-1");
  EXPECT_EQ((*found)->CPM, a.CPM);
}

}  // namespace
}  // namespace corvane::lib::dbx
