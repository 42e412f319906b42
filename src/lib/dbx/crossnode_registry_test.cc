// The node registry of the cross-node admin layer against a real server: the
// relationship queries and setters of a node as sent, every relation of the
// registry loaded for three linked nodes, a row moved from one node to
// another, the order a removal leaves, a key the database assigns, and the
// secret columns kept out of the trace.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/made_up.h"
#include "lib/dbx/testing/pgtest.h"
#include "service/admin/unsafemodels/unsafemodels.h"

namespace corvane::lib::dbx {
namespace {

namespace um = service::admin::unsafemodels;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class CrossNodeRegistryTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Rows are written without the rows they point at.
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  void Sql(const std::string& sql) {
    Error err = conn().ExecScript(Context(), sql);
    ASSERT_FALSE(err) << err.Message() << "\n" << sql;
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
    t->CertPrivDer = "PRIVATE-KEY-" + id;
    return t;
  }

  std::shared_ptr<um::Tenant> NewNode(const std::string& id) {
    auto t = Node(id);
    Error err = t->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return t;
  }
};

template <typename List>
std::vector<std::string> IDs(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->ID);
  return out;
}

struct GoldenCase {
  const char* name;
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

TEST_F(CrossNodeRegistryTest, StatementsAsSent) {
  const std::vector<GoldenCase> cases = {
      {"to-one by name, the node without an organisation",
       [&](const Context& ctx) {
         auto n = NewNode("q1");
         auto one = n->TenantOrganization().One(ctx, conn());
         ASSERT_FALSE(one.has_value());
         EXPECT_TRUE(one.error() == ErrNoRows());
         EXPECT_EQ(n->TenantOrganization().Count(ctx, conn()).value(), 0);
       },
       {R"(SELECT "organizations".* FROM "organizations" WHERE ("name" = $1) LIMIT 1;)",
        R"(SELECT COUNT(*) FROM "organizations" WHERE ("name" = $1);)"}},
      {"one-to-one and to-many, the soft-deleted rows left out",
       [&](const Context& ctx) {
         auto n = NewNode("q2");
         EXPECT_TRUE(n->NodeBuyer().One(ctx, conn()).error() == ErrNoRows());
         ASSERT_TRUE(n->NodeTenantSetting().All(ctx, conn()).has_value());
         ASSERT_TRUE(n->NodeAccounts().All(ctx, conn()).has_value());
         EXPECT_EQ(n->NodeAdProducts().Count(ctx, conn()).value(), 0);
         EXPECT_FALSE(n->EdgeDataLocations().Exists(ctx, conn()).value());
       },
       {R"(SELECT "buyers".* FROM "buyers" WHERE ("node_id" = $1) AND ("buyers"."deleted_at" is null) LIMIT 1;)",
        R"(SELECT "tenant_settings".* FROM "tenant_settings" WHERE ("node_id" = $1);)",
        R"(SELECT "accounts".* FROM "accounts" WHERE ("accounts"."node_id"=$1);)",
        R"(SELECT COUNT(*) FROM "ad_products" WHERE ("ad_products"."node_id"=$1) AND ("ad_products"."deleted_at" is null);)",
        R"(SELECT COUNT(*) FROM "edge_data_locations" INNER JOIN "node_edge_data_locations" on "edge_data_locations"."id" = "node_edge_data_locations"."edge_data_location_id" WHERE ("node_edge_data_locations"."node_id"=$1) LIMIT 1;)"}},
      {"the caller's condition: after a to-one's, before a to-many's",
       [&](const Context& ctx) {
         auto n = NewNode("q3");
         ASSERT_TRUE(n->TenantOrganization({qm::Where("\"theme\"=?", "t")}).Count(ctx, conn()).has_value());
         ASSERT_TRUE(n->NodeAccounts({qm::Where("\"accounts\".\"email\"=?", "e")}).Count(ctx, conn()).has_value());
       },
       {R"(SELECT COUNT(*) FROM "organizations" WHERE ("name" = $1) AND ("theme"=$2);)",
        R"(SELECT COUNT(*) FROM "accounts" WHERE ("accounts"."email"=$1) AND ("accounts"."node_id"=$2);)"}},
      {"announcements and nodes through their pairing table",
       [&](const Context& ctx) {
         auto n = NewNode("q4");
         auto m = NewNode("q5");
         auto o = NewNode("q6");
         ASSERT_TRUE(n->Announcements().All(ctx, conn()).has_value());
         auto a = std::make_shared<um::Announcement>();
         a->Type = "maintenance";
         a->Message = "m";
         ASSERT_FALSE(a->Insert(Context(), conn(), Columns::Infer()));
         ASSERT_FALSE(a->AddNodeTenants(ctx, conn(), false, {n, m}));
         auto paired = a->NodeTenants().All(ctx, conn());
         ASSERT_TRUE(paired.has_value());
         EXPECT_THAT(IDs(*paired), ::testing::UnorderedElementsAre("q4", "q5"));
         ASSERT_FALSE(a->RemoveNodeTenants(ctx, conn(), {n, m, o}));
         EXPECT_THAT(IDs(a->GetNodeTenants()), ElementsAre());
         EXPECT_THAT(IDs(m->GetAnnouncements()), ElementsAre());
       },
       {R"(SELECT "announcements".* FROM "announcements" INNER JOIN "announcement_nodes" on "announcements"."id" = "announcement_nodes"."announcement_id" WHERE ("announcement_nodes"."node_id"=$1);)",
        R"(insert into "announcement_nodes" ("announcement_id", "node_id") values ($1, $2))",
        R"(insert into "announcement_nodes" ("announcement_id", "node_id") values ($1, $2))",
        R"(SELECT "tenants".* FROM "tenants" INNER JOIN "announcement_nodes" on "tenants"."id" = "announcement_nodes"."node_id" WHERE ("announcement_nodes"."announcement_id"=$1);)",
        R"(delete from "announcement_nodes" where "announcement_id" = $1 and "node_id" in ($2,$3,$4))"}},
      {"a node's one-to-one setter and a to-many add",
       [&](const Context& ctx) {
         auto n = NewNode("q7");
         auto settings = std::make_shared<um::TenantSetting>();
         settings->ID = "settings-1";
         ASSERT_FALSE(n->SetNodeTenantSetting(ctx, conn(), false, settings));
         EXPECT_EQ(settings->NodeID, "q7");
         EXPECT_EQ(settings->GetNode(), n);
         auto label = std::make_shared<um::Label>();
         label->ID = "label-1";
         ASSERT_FALSE(n->AddNodeLabels(ctx, conn(), false, {label}));
         EXPECT_EQ(label->NodeID, "q7");
       },
       {R"(UPDATE "tenant_settings" SET "node_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "labels" SET "node_id"=$1 WHERE "id"=$2)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- every relation of the registry ---------------------------------------------------

// The rows of `t` that point at the three nodes, one per node, made up
// generically; `link` names the column that holds the node's id.
std::vector<std::shared_ptr<void>> RowsFor(const TableDef& t, std::string_view link,
                                           const std::vector<std::string>& nodes) {
  std::vector<std::shared_ptr<void>> rows;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::shared_ptr<void> rec = t.spec().ops.make();
    testing::FillAll(t, rec.get(), static_cast<int>(i) + 1);
    if (!link.empty()) testing::SetText(t, link, rec.get(), nodes[i]);
    rows.push_back(rec);
  }
  return rows;
}

// The record that a holder field links to, or nothing.
const void* Linked(const RelationSpec& r, void* holder) {
  if (holder == nullptr) return nullptr;
  if (r.one) return r.one(holder)->lock().get();
  auto* list = r.many(holder);
  return list->empty() ? nullptr : (*list)[0].lock().get();
}

// Every relation of the node registry, loaded by name for three nodes each
// linked to its own row (or rows): one statement for the nodes and one for
// the relation, every node gets its row, and every loaded row links back to
// its node. The walk covers whatever relations the layer has.
TEST_F(CrossNodeRegistryTest, EveryRelationLoadsOnceAndLinksBack) {
  const TableDef& tenants = um::Tenant::Table();
  ASSERT_FALSE(tenants.spec().relations.empty());
  const Context plain;
  for (const RelationSpec& r : tenants.spec().relations) {
    SCOPED_TRACE("relation " + std::string(r.name));
    const TableDef& other = r.target();
    const std::string prefix = std::string(r.name) + "-";
    const std::vector<std::string> ids = {prefix + "a", prefix + "b", prefix + "c"};
    Sql("DELETE FROM \"tenants\"; DELETE FROM \"" + std::string(other.name()) + "\";" +
        (r.join_table.empty() ? "" : " DELETE FROM \"" + std::string(r.join_table) + "\";"));

    std::vector<std::shared_ptr<um::Tenant>> nodes;
    for (const std::string& id : ids) nodes.push_back(Node(id));
    switch (r.kind) {
      case RelationKind::kToOne: {
        if (&other == &tenants) {
          // Each node's parent is the first node.
          for (auto& n : nodes) n->ParentNodeID = NullString(ids[0]);
          break;
        }
        auto rows = RowsFor(other, {}, ids);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          ASSERT_FALSE(InsertRow(other, rows[i].get(), plain, conn(), Columns::Infer()));
          const int fc = other.ColumnIndex(r.foreign_column);
          const std::string key = TraceText(other.column(static_cast<std::size_t>(fc)).access.encode(rows[i].get()));
          ASSERT_NO_FATAL_FAILURE(testing::SetText(tenants, r.local_column, nodes[i].get(), key));
        }
        break;
      }
      case RelationKind::kOneToOne:
      case RelationKind::kToMany: {
        if (&other == &tenants) {
          for (auto& n : nodes) n->ParentNodeID = NullString(n->ID);
          break;
        }
        for (auto& rec : RowsFor(other, r.foreign_column, ids)) {
          ASSERT_FALSE(InsertRow(other, rec.get(), plain, conn(), Columns::Infer()));
        }
        break;
      }
      case RelationKind::kManyToMany: {
        auto rows = RowsFor(other, {}, ids);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          ASSERT_FALSE(InsertRow(other, rows[i].get(), plain, conn(), Columns::Infer()));
          const int fc = other.ColumnIndex(r.foreign_column);
          const std::string key = TraceText(other.column(static_cast<std::size_t>(fc)).access.encode(rows[i].get()));
          Sql("INSERT INTO \"" + std::string(r.join_table) + "\" (\"" + std::string(r.join_local_column) +
              "\", \"" + std::string(r.join_foreign_column) + "\") VALUES ('" + ids[i] + "', '" + key + "')");
        }
        break;
      }
    }
    for (auto& n : nodes) ASSERT_FALSE(n->Insert(plain, conn(), Columns::Infer()));

    ClearTrace();
    auto loaded = um::Tenants({qm::OrderBy("\"id\""), qm::Load(std::string(r.name))}).All(Traced(), conn());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ(TracedSqls().size(), 2u);
    const RelationSpec& back = other.spec().relations[static_cast<std::size_t>(r.back_index)];
    ASSERT_GE(r.back_index, 0);
    for (const auto& n : *loaded) {
      SCOPED_TRACE("node " + n->ID);
      const void* row = Linked(r, tenants.spec().ops.holder(n.get(), false));
      ASSERT_NE(row, nullptr) << "nothing loaded";
      if (r.kind == RelationKind::kToOne && &other == &tenants) continue;  // the first node's parent
      void* row_holder = other.spec().ops.holder(const_cast<void*>(row), false);
      if (back.one) {
        EXPECT_EQ(Linked(back, row_holder), n.get()) << "no back link";
      } else {
        ASSERT_NE(row_holder, nullptr);
        bool found = false;
        for (const Link& l : *back.many(row_holder)) found = found || l.Is(n.get());
        EXPECT_TRUE(found) << "no back link";
      }
    }
  }
}

TEST_F(CrossNodeRegistryTest, ToOneWithEveryKeyNullSendsNothing) {
  for (const char* id : {"n1", "n2", "n3"}) NewNode(id);
  ClearTrace();
  auto loaded = um::Tenants({qm::Load("TenantOrganization"), qm::Load("TenantVault")}).All(Traced(), conn());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  EXPECT_EQ(TracedSqls().size(), 1u);
  for (const auto& n : *loaded) EXPECT_EQ(n->GetTenantOrganization(), nullptr);
}

// --- writes ----------------------------------------------------------------------------

TEST_F(CrossNodeRegistryTest, AddingAProviderRowToAnotherNodeMovesIt) {
  auto a = NewNode("node-a");
  auto b = NewNode("node-b");
  auto row = std::make_shared<um::NodeDatahubProvider>();
  row->DatahubProviderID = "provider-1";
  ASSERT_FALSE(a->AddNodeNodeDatahubProviders(Context(), conn(), true, {row}));
  ClearTrace();
  ASSERT_FALSE(b->AddNodeNodeDatahubProviders(Traced(), conn(), false, {row}));
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(UPDATE "node_datahub_providers" SET "node_id"=$1 WHERE "node_id"=$2 AND "datahub_provider_id"=$3)");
  EXPECT_THAT(sent[0].args, HasSubstr("node-b"));
  EXPECT_THAT(sent[0].args, HasSubstr("node-a"));
  EXPECT_EQ(row->NodeID, "node-b");
  EXPECT_EQ(row->GetNode(), b);
  EXPECT_TRUE(um::NodeDatahubProviderExists(Context(), conn(), "node-b", "provider-1").value());
  EXPECT_FALSE(um::NodeDatahubProviderExists(Context(), conn(), "node-a", "provider-1").value());
}

TEST_F(CrossNodeRegistryTest, RemovingAnOrganisationMovesTheLastNodeIntoTheGap) {
  auto org = std::make_shared<um::Organization>();
  org->Name = "org-1";
  ASSERT_FALSE(org->Insert(Context(), conn(), Columns::Infer()));
  struct Case {
    const char* removed;
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{"A", {"C", "B"}}, Case{"C", {"A", "B"}}}) {
    SCOPED_TRACE(c.removed);
    org->R.reset();
    Sql("DELETE FROM \"tenants\"");
    std::vector<std::shared_ptr<um::Tenant>> nodes;
    for (const char* id : {"A", "B", "C"}) {
      nodes.push_back(NewNode(id));
      ASSERT_FALSE(nodes.back()->SetTenantOrganization(Context(), conn(), false, org));
    }
    auto& gone = nodes[c.removed[0] - 'A'];
    ASSERT_FALSE(gone->RemoveTenantOrganization(Context(), conn(), org));
    EXPECT_EQ(IDs(org->GetTenants()), c.left);
    EXPECT_FALSE(gone->Organization.Valid);
    EXPECT_EQ(gone->GetTenantOrganization(), nullptr);
  }
}

TEST_F(CrossNodeRegistryTest, VaultInsertedThroughTheNodeTakesTheDatabasesKey) {
  auto n = NewNode("vaulted");
  auto vault = std::make_shared<um::TenantVault>();
  ASSERT_FALSE(n->SetTenantVault(Context(), conn(), true, vault));
  ASSERT_FALSE(vault->ID.empty());
  EXPECT_EQ(n->TenantVaultsID, NullString(vault->ID));
  auto stored = um::FindTenant(Context(), conn(), "vaulted");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)->TenantVaultsID, NullString(vault->ID));
}

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : s) {
    out += kDigits[ch >> 4];
    out += kDigits[ch & 15];
  }
  return out;
}

// Every secret column of the layer, written under a value of its own, never
// reaches the trace: inserted, updated and found.
TEST_F(CrossNodeRegistryTest, SecretColumnsStayOutOfTheTrace) {
  int secrets = 0;
  for (const TableDef* t : um::Tables()) {
    std::shared_ptr<void> rec = t->spec().ops.make();
    ASSERT_NO_FATAL_FAILURE(testing::FillAll(*t, rec.get(), 1));
    std::vector<std::string> planted;
    for (std::size_t i = 0; i < t->num_columns(); ++i) {
      const ColumnSpec& c = t->column(i);
      if ((c.flags & kSecret) == 0) continue;
      planted.push_back("SECRET-" + std::string(t->name()) + "-" + std::string(c.name));
      // A byte column gets the same text as bytes (its hex form, whatever
      // the trace would print, is checked too).
      std::string text = planted.back();
      if (c.sql_type == "bytea") text = "\\x" + Hex(text);
      ASSERT_NO_FATAL_FAILURE(testing::SetText(*t, c.name, rec.get(), text));
    }
    if (planted.empty()) continue;
    secrets += static_cast<int>(planted.size());
    SCOPED_TRACE(std::string(t->name()));
    ClearTrace();
    ASSERT_FALSE(InsertRow(*t, rec.get(), Traced(), conn(), Columns::Infer()));
    ASSERT_TRUE(UpdateRow(*t, rec.get(), Traced(), conn(), Columns::Infer()).has_value());
    ASSERT_FALSE(UpsertRow(*t, rec.get(), Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer(), {}));
    EXPECT_THAT(trace(), Not(HasSubstr("SECRET-")));
    EXPECT_THAT(trace(), Not(HasSubstr(Hex("SECRET-"))));
  }
  // tenants, destinations, the connector, partner, settings and token tables, service keys.
  EXPECT_GE(secrets, 8);
}

}  // namespace
}  // namespace corvane::lib::dbx
