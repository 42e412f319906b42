// The statement texts of the record family, byte for byte, as each layer
// sends them to a real server (captured through the debug trace).
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/admin/models/models.h"
#include "service/admin/unsafemodels/unsafemodels.h"
#include "service/cleanroom/models/models.h"
#include "service/fabric/models/models.h"

namespace corvane::lib::dbx {
namespace {

namespace am = service::admin::models;
namespace um = service::admin::unsafemodels;
namespace fm = service::fabric::models;
namespace cm = service::cleanroom::models;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Sent {
  std::string sql;
  std::string args;
};

// The statements of a trace, each with its argument line.
std::vector<Sent> Statements(const std::string& trace) {
  std::vector<Sent> out;
  std::size_t pos = 0;
  while (pos < trace.size()) {
    std::size_t nl = trace.find('\n', pos);
    std::size_t nl2 = trace.find('\n', nl + 1);
    out.push_back({trace.substr(pos, nl - pos), trace.substr(nl + 1, nl2 - nl - 1)});
    pos = nl2 + 1;
  }
  return out;
}

std::vector<std::string> Sqls(const std::string& trace) {
  std::vector<std::string> out;
  for (auto& s : Statements(trace)) out.push_back(s.sql);
  return out;
}

class AdminGoldenTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  // The roles and notifications that the accounts and statuses refer to.
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = conn().ExecScript(Context(), R"(
      INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', ''), ('r', 'R', '');
      INSERT INTO notifications (created_at, dedup_id, metadata_type, metadata, id)
      SELECT now(), id, 'test', '{}', id FROM unnest(ARRAY['n', 'n1', 'n2', 'n3', 'changed']) AS id;)");
    ASSERT_FALSE(err) << err.Message();
  }

  am::Account NewAccount(std::string email) {
    am::Account a;
    a.Email = email;
    a.Role = "admin";
    a.DisplayName = "Ann";
    a.Name = "ann";
    Error err = a.Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return a;
  }
};

TEST_F(AdminGoldenTest, NotificationStatusInsertForms) {
  am::Account acc = NewAccount("a@example.com");
  const auto& cache = am::AccountNotificationStatus::Table().insert_cache();

  am::AccountNotificationStatus s;
  s.AccountID = acc.ID;
  s.NotificationID = "n1";
  ASSERT_FALSE(s.Insert(Traced(), conn(), Columns::Infer()));
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(INSERT INTO "account_notification_status" ("account_id","notification_id") VALUES ($1,$2) RETURNING "read_at","id")");
  EXPECT_EQ(sent[0].args, "[" + acc.ID + " n1]");
  EXPECT_FALSE(s.ID.empty());  // read back from the database
  EXPECT_FALSE(s.ReadAt.Valid);

  ClearTrace();
  am::AccountNotificationStatus s2;
  s2.ID = "status-2";
  s2.AccountID = acc.ID;
  s2.NotificationID = "n2";
  ASSERT_FALSE(s2.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "account_notification_status" ("id","account_id","notification_id") VALUES ($1,$2,$3) RETURNING "read_at")"));

  ClearTrace();
  am::AccountNotificationStatus s3;
  s3.ID = "status-3";
  s3.AccountID = acc.ID;
  s3.NotificationID = "n3";
  ASSERT_FALSE(s3.Insert(Traced(), conn(), Columns::Whitelist({"account_id", "notification_id", "id"})));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "account_notification_status" ("account_id","notification_id","id") VALUES ($1,$2,$3) RETURNING "read_at")"));

  ClearTrace();
  am::AccountNotificationStatus none;
  Error err = none.Insert(Traced(), conn(), Columns::None());
  EXPECT_THAT(Sqls(trace()), ElementsAre(R"(INSERT INTO "account_notification_status" DEFAULT VALUES)"));
  ASSERT_TRUE(err);  // account_id has no default
  EXPECT_THAT(err.Message(), HasSubstr("models: unable to insert into account_notification_status: "));

  std::vector<std::string> keys = cache.Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_THAT(keys, ElementsAre("1", "1.id", "2account_id,notification_id,id.id"));
}

TEST_F(AdminGoldenTest, NotificationStatusUpdateFindDeleteForms) {
  am::Account acc = NewAccount("b@example.com");
  am::AccountNotificationStatusSlice list;
  for (const char* id : {"s1", "s2"}) {
    auto s = std::make_shared<am::AccountNotificationStatus>();
    s->ID = id;
    s->AccountID = acc.ID;
    s->NotificationID = "n";
    ASSERT_FALSE(s->Insert(Context(), conn(), Columns::Infer()));
    list.push_back(s);
  }
  am::AccountNotificationStatus& s = *list[0];

  ASSERT_TRUE(s.Update(Traced(), conn(), Columns::Infer()).has_value());
  s.ReadAt = Time::FromUnixMicros(1700000000123456);
  ASSERT_EQ(s.Update(Traced(), conn(), Columns::Whitelist({"read_at"})).value(), 1);
  auto none = s.Update(Traced(), conn(), Columns::None());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(),
            "models: unable to update account_notification_status, could not build whitelist");
  auto found = am::FindAccountNotificationStatus(Traced(), conn(), "s1", {"id", "read_at"});
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->ReadAt, s.ReadAt);
  EXPECT_TRUE((*found)->AccountID.empty());  // not selected
  ASSERT_TRUE(am::AccountNotificationStatusExists(Traced(), conn(), "s1").value());
  ASSERT_EQ(list.UpdateAll(Traced(), conn(), {{"read_at", Time::FromUnixMicros(0)}}).value(), 2);
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].sql,
            R"(UPDATE "account_notification_status" SET "read_at"=$1,"account_id"=$2,"notification_id"=$3 WHERE "id"=$4)");
  EXPECT_EQ(sent[0].args, "[<nil> " + acc.ID + " n s1]");
  EXPECT_EQ(sent[1].sql, R"(UPDATE "account_notification_status" SET "read_at"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[1].args, "[2023-11-14 22:13:20.123456+00 s1]");
  EXPECT_EQ(sent[2].sql, R"(select "id","read_at" from "account_notification_status" where "id"=$1)");
  EXPECT_EQ(sent[2].args, "[s1]");
  EXPECT_EQ(sent[3].sql,
            R"(select exists(select 1 from "account_notification_status" where "id"=$1 limit 1))");
  EXPECT_EQ(sent[3].args, "s1");  // the key alone
  EXPECT_EQ(sent[4].sql,
            R"(UPDATE "account_notification_status" SET "read_at"=$1 WHERE ("id"=$2) OR ("id"=$3))");
  EXPECT_EQ(sent[4].args, "1970-01-01 00:00:00.000000+00 s1 s2");  // values separated by blanks

  ClearTrace();
  ASSERT_EQ(s.Delete(Traced(), conn()).value(), 1);
  EXPECT_EQ(s.Delete(Traced(), conn()).value(), 0);  // already gone: 0 and no error
  ASSERT_EQ(list.DeleteAll(Traced(), conn()).value(), 1);
  sent = Statements(trace());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].sql, R"(DELETE FROM "account_notification_status" WHERE "id"=$1)");
  EXPECT_EQ(sent[0].args, "s1");
  EXPECT_EQ(sent[2].sql, R"(DELETE FROM "account_notification_status" WHERE ("id"=$1) OR ("id"=$2))");
  EXPECT_EQ(sent[2].args, "[s1 s2]");
}

TEST_F(AdminGoldenTest, NotificationStatusQueryForms) {
  am::Account acc = NewAccount("c@example.com");
  auto ctx = Traced();
  EXPECT_TRUE(am::AccountNotificationStatuses().All(ctx, conn())->empty());
  EXPECT_EQ(am::AccountNotificationStatuses().Count(ctx, conn()).value(), 0);
  EXPECT_FALSE(am::AccountNotificationStatuses().Exists(ctx, conn()).value());
  auto one = am::AccountNotificationStatuses().One(ctx, conn());
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error() == ErrNoRows());  // the executor's own error, unwrapped
  EXPECT_EQ(am::AccountNotificationStatuses({qm::Where("notification_id = ?", "n")})
                .UpdateAll(ctx, conn(), {{"read_at", nullptr}, {"account_id", acc.ID}})
                .value(),
            0);
  EXPECT_EQ(am::AccountNotificationStatuses().DeleteAll(ctx, conn()).value(), 0);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT "account_notification_status".* FROM "account_notification_status";)",
                          R"(SELECT COUNT(*) FROM "account_notification_status";)",
                          R"(SELECT COUNT(*) FROM "account_notification_status" LIMIT 1;)",
                          R"(SELECT "account_notification_status".* FROM "account_notification_status" LIMIT 1;)",
                          R"(UPDATE "account_notification_status" SET "account_id" = $1, "read_at" = $2 WHERE (notification_id = $3);)",
                          R"(DELETE FROM "account_notification_status";)"));
  auto find = am::FindAccountNotificationStatus(ctx, conn(), "nope");
  EXPECT_TRUE(!find && find.error() == ErrNoRows());
}

TEST_F(AdminGoldenTest, NotificationStatusUpsertForm) {
  am::Account acc = NewAccount("d@example.com");
  am::AccountNotificationStatus s;
  s.AccountID = acc.ID;
  s.NotificationID = "n1";
  ASSERT_FALSE(s.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "account_notification_status" ("account_id", "notification_id") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "read_at" = EXCLUDED."read_at","account_id" = EXCLUDED."account_id","notification_id" = EXCLUDED."notification_id" RETURNING "read_at", "id")"));
  EXPECT_FALSE(s.ID.empty());
  EXPECT_THAT(am::AccountNotificationStatus::Table().upsert_cache().Keys(), ElementsAre("t..1.1."));

  // Without update on conflict, an existing row answers nothing and the
  // record keeps its fields.
  ClearTrace();
  am::AccountNotificationStatus dup = s;
  dup.NotificationID = "changed";
  ASSERT_FALSE(dup.Upsert(Traced(), conn(), false, {"id"}, Columns::Infer(), Columns::Whitelist({"id", "account_id", "notification_id"})));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "account_notification_status" ("id", "account_id", "notification_id") VALUES ($1,$2,$3) ON CONFLICT ("id") DO NOTHING RETURNING "read_at", "id")"));
  EXPECT_EQ(dup.NotificationID, "changed");
  EXPECT_EQ(am::FindAccountNotificationStatus(Context(), conn(), s.ID).value()->NotificationID, "n1");

  auto err = s.Upsert(Context(), conn(), true, {}, Columns::None(), Columns::Infer());
  EXPECT_EQ(err.Message(),
            "models: unable to upsert account_notification_status, could not build update column list");
}

TEST_F(AdminGoldenTest, NotificationTypeSettingInferForms) {
  am::Account acc = NewAccount("e@example.com");
  am::AccountNotificationTypeSetting a;
  a.NotificationType = "deal";
  a.AccountID = acc.ID;
  ASSERT_FALSE(a.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_TRUE(a.InAppNotification);  // the database default, read back
  am::AccountNotificationTypeSetting b;
  b.NotificationType = "deal";
  b.AccountID = acc.ID;
  b.InAppNotification = true;
  ASSERT_FALSE(b.Insert(Traced(), conn(), Columns::Infer()));
  ASSERT_TRUE(b.Update(Traced(), conn(), Columns::Infer()).has_value());
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "account_notification_type_settings" ("notification_type","account_id") VALUES ($1,$2) RETURNING "in_app_notification","email_notification","id")",
                          R"(INSERT INTO "account_notification_type_settings" ("notification_type","in_app_notification","account_id") VALUES ($1,$2,$3) RETURNING "email_notification","id")",
                          R"(UPDATE "account_notification_type_settings" SET "notification_type"=$1,"in_app_notification"=$2,"email_notification"=$3,"account_id"=$4 WHERE "id"=$5)"));
}

TEST_F(AdminGoldenTest, AccountTimestamps) {
  am::Account acc = NewAccount("f@example.com");
  EXPECT_FALSE(acc.CreatedAt.IsZero());
  EXPECT_EQ(acc.CreatedAt, acc.UpdatedAt);  // one reading of the clock
  const Time created = acc.CreatedAt;
  ASSERT_EQ(acc.Update(Traced(), conn(), Columns::Infer()).value(), 1);
  EXPECT_GE(acc.UpdatedAt, created);
  acc.CreatedAt = Time::FromUnixMicros(0);
  ASSERT_EQ(acc.Update(Traced(), conn(), Columns::Whitelist({"created_at"})).value(), 1);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(UPDATE "accounts" SET "number"=$1,"email"=$2,"updated_at"=$3,"kind"=$4,"status"=$5,"role"=$6,"display_name"=$7,"name"=$8,"ui_flags"=$9,"expires_at"=$10,"logged_out_at"=$11,"parent_account_id"=$12,"activated_at"=$13 WHERE "id"=$14)",
                          R"(UPDATE "accounts" SET "created_at"=$1 WHERE "id"=$2)"));
  EXPECT_EQ(am::FindAccount(Context(), conn(), acc.ID).value()->CreatedAt, Time::FromUnixMicros(0));

  // With the skip-timestamps flag nothing is stamped: the database's
  // defaults come back.
  am::Account b;
  b.Email = "g@example.com";
  b.Role = "r";
  b.DisplayName = "B";
  b.Name = "b";
  ASSERT_FALSE(b.Insert(Context().WithSkipTimestamps(), conn(), Columns::Infer()));
  EXPECT_FALSE(b.CreatedAt.IsZero());
}

TEST_F(AdminGoldenTest, AdProductSoftDelete) {
  auto make = [&](const char* name) {
    auto p = std::make_shared<am::AdProduct>();
    p->Name = name;
    p->DisplayName = name;
    p->DeliveryType = "guaranteed";
    p->LineItemType = "standard";
    EXPECT_FALSE(p->Insert(Context(), conn(), Columns::Infer()));
    return p;
  };
  auto p = make("p1");
  auto q = make("p2");
  auto r = make("p3");
  const std::string id = p->ID;

  Context skip = Traced().WithSkipTimestamps();
  ASSERT_EQ(p->Delete(skip, conn(), false).value(), 1);
  EXPECT_TRUE(p->DeletedAt.Valid);  // the skip flag does not apply
  auto find = am::FindAdProduct(Traced(), conn(), id);
  EXPECT_TRUE(!find && find.error() == ErrNoRows());
  EXPECT_FALSE(am::AdProductExists(Traced(), conn(), id).value());
  EXPECT_EQ(am::AdProducts().Count(Traced(), conn()).value(), 2);
  am::AdProductSlice all{p, q};
  ASSERT_FALSE(all.ReloadAll(Traced(), conn()));
  ASSERT_EQ(all.size(), 1u);  // the deleted row dropped out
  EXPECT_EQ(all[0]->ID, q->ID);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(UPDATE "ad_products" SET "deleted_at"=$1 WHERE "id"=$2)",
                          R"(select * from "ad_products" where "id"=$1 and "deleted_at" is null)",
                          R"(select exists(select 1 from "ad_products" where "id"=$1 and "deleted_at" is null limit 1))",
                          R"(SELECT COUNT(*) FROM "ad_products" WHERE ("ad_products"."deleted_at" is null);)",
                          R"(SELECT "ad_products".* FROM "ad_products" WHERE (("id"=$1) OR ("id"=$2)) and "deleted_at" is null)"));

  // The deleted row is still there for a query that asks for it; a hard
  // delete removes it.
  EXPECT_EQ(am::AdProducts({qm::WithDeleted()}).Count(Context(), conn()).value(), 3);
  ClearTrace();
  ASSERT_EQ(p->Delete(Traced(), conn(), true).value(), 1);
  EXPECT_EQ(am::AdProducts({qm::WithDeleted()}).Count(Context(), conn()).value(), 2);

  am::AdProductSlice rest{q, r};
  ASSERT_EQ(rest.DeleteAll(Traced(), conn(), false).value(), 2);
  EXPECT_TRUE(q->DeletedAt.Valid && r->DeletedAt.Valid);
  EXPECT_EQ(am::AdProducts().DeleteAll(Traced(), conn(), false).value(), 0);  // already marked
  EXPECT_EQ(am::AdProducts({qm::WithDeleted()}).DeleteAll(Traced(), conn(), true).value(), 2);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(DELETE FROM "ad_products" WHERE "id"=$1)",
                          R"(UPDATE "ad_products" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))",
                          R"(UPDATE "ad_products" SET "deleted_at" = $1 WHERE ("ad_products"."deleted_at" is null);)",
                          R"(DELETE FROM "ad_products";)"));
}

TEST_F(AdminGoldenTest, RecordOperationMessages) {
  am::AccountNotificationStatusSlice empty;
  EXPECT_EQ(empty.UpdateAll(Context(), conn(), {}).value(), 0);
  EXPECT_EQ(empty.DeleteAll(Context(), conn()).value(), 0);
  am::AccountNotificationStatusSlice one{std::make_shared<am::AccountNotificationStatus>()};
  EXPECT_EQ(one.UpdateAll(Context(), conn(), {}).error().Message(),
            "models: update all requires at least one column argument");
  const TableDef& t = am::AccountNotificationStatus::Table();
  EXPECT_EQ(InsertRow(t, nullptr, Context(), conn(), Columns::Infer()).Message(),
            "models: no account_notification_status provided for insertion");
  EXPECT_EQ(UpsertRow(t, nullptr, Context(), conn(), true, {}, Columns::Infer(), Columns::Infer(), {})
                .Message(),
            "models: no account_notification_status provided for upsert");
  EXPECT_EQ(DeleteRow(t, nullptr, Context(), conn(), true).error().Message(),
            "models: no AccountNotificationStatus provided for delete");
  am::accountNotificationStatusQuery absent;
  EXPECT_EQ(absent.DeleteAll(Context(), conn()).error().Message(),
            "models: no accountNotificationStatusQuery provided for delete all");
}

// --- cross-node layer ------------------------------------------------------------

class CrossNodeGoldenTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }
};

um::Tenant NewTenant(const std::string& id) {
  um::Tenant t;
  for (std::string* f : {&t.ID, &t.Auth0ClientID, &t.Auth0OrgID, &t.Host, &t.CertDer, &t.Auth0Audience,
                         &t.FabricGraphName, &t.BigqueryDataset, &t.BigquerySharedDataset,
                         &t.GraphBigtableTablePrefix, &t.InstanceServiceAccountEmail, &t.NodeKind,
                         &t.NodeTier}) {
    *f = id + "-x";
  }
  t.ID = id;
  t.CertPrivDer = "PRIVATE-KEY-" + id;
  return t;
}

TEST_F(CrossNodeGoldenTest, TenantInsertAndSecretLeftOut) {
  um::Tenant t = NewTenant("node-1");
  ASSERT_FALSE(t.Insert(Traced(), conn(), Columns::Infer()));
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            "INSERT INTO \"tenants\" (\"id\",\"auth0_client_id\",\"auth0_org_id\",\"created_at\",\"updated_at\",\"host\",\"cert_der\",\"cert_priv_der\",\"auth0_audience\",\"fabric_graph_name\",\"bigquery_dataset\",\"bigquery_shared_dataset\",\"graph_bigtable_table_prefix\",\"instance_service_account_email\",\"node_kind\",\"node_tier\") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16) RETURNING \"number\",\"disabled_at\",\"vault_principal\",\"vault_delegates\",\"theme\",\"register_host\",\"cleanroom_member_name\",\"aws_role_arn\",\"project\",\"organization\",\"state\",\"tenant_vaults_id\",\"vault_principal_unique_id\",\"edge_clusters_replication\",\"edge_clusters_inline_max\",\"edge_clusters_replication_partitions\",\"warehouse_bucket_url\",\"ingestions_bucket_url_primary\",\"ingestions_bucket_url_dr\",\"ingestions_bucket_active\",\"last_activity\",\"active_since\",\"auth0_resource_prefix\",\"scratch_bucket_url\",\"scratch_bucket_active\",\"scratch_bucket_migrated_at\",\"opendsr_bucket_url\",\"prevent_deletion\",\"scratch_bucket_url_dr\",\"scratch_bucket_dr_active\",\"parent_node_id\"");
  EXPECT_EQ(sent[0].args.find("PRIVATE-KEY"), std::string::npos) << sent[0].args;
  EXPECT_GT(t.Number, 0);
  EXPECT_THAT(um::Tenant::Table().insert_cache().Keys(), ElementsAre("1.created_at,updated_at"));

  um::Tenant u = NewTenant("node-2");
  u.State = std::string("active");
  ClearTrace();
  ASSERT_FALSE(u.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(trace(), HasSubstr("\"cert_priv_der\",\"auth0_audience\""));
  EXPECT_THAT(trace(), HasSubstr("\"node_kind\",\"state\",\"node_tier\""));
  std::vector<std::string> keys = um::Tenant::Table().insert_cache().Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_THAT(keys, ElementsAre("1.created_at,updated_at", "1.created_at,updated_at,state"));
}

TEST_F(CrossNodeGoldenTest, UpsertKeepsTheCreationTime) {
  um::Tenant t = NewTenant("node-1");
  t.CreatedAt = Time::FromUnixMicros(1000000);
  ASSERT_FALSE(t.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  std::string sql = Sqls(trace()).at(0);
  EXPECT_THAT(sql, HasSubstr(" ON CONFLICT (\"id\") DO UPDATE SET \"number\" = EXCLUDED.\"number\",\"auth0_client_id\""));
  EXPECT_THAT(sql, ::testing::Not(HasSubstr("\"created_at\" = EXCLUDED")));
  EXPECT_THAT(sql, HasSubstr(" RETURNING \"number\", \"id\", \"created_at\", \"disabled_at\""));

  // A second upsert of the same node with a later creation time keeps the
  // stored one and reads it back.
  um::Tenant again = NewTenant("node-1");
  again.CreatedAt = Time::FromUnixMicros(5000000);
  again.Host = "moved";
  ASSERT_FALSE(again.Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_EQ(again.CreatedAt, Time::FromUnixMicros(1000000));
  auto stored = um::FindTenant(Context(), conn(), "node-1").value();
  EXPECT_EQ(stored->Host, "moved");
  EXPECT_EQ(stored->CreatedAt, Time::FromUnixMicros(1000000));
}

TEST_F(CrossNodeGoldenTest, NodeOwnedRowsCarryTheirNode) {
  ASSERT_FALSE(NewTenant("node-1").Insert(Context(), conn(), Columns::Infer()));
  um::AdProduct p;
  p.NodeID = "node-1";
  p.Name = "n";
  p.DisplayName = "d";
  p.DeliveryType = "t";
  p.LineItemType = "l";
  ASSERT_FALSE(p.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre("INSERT INTO \"ad_products\" (\"node_id\",\"name\",\"display_name\",\"delivery_type\",\"created_at\",\"updated_at\",\"line_item_type\") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING \"id\",\"description\",\"status\",\"channels\",\"keywords\",\"pricing_options\",\"is_custom\",\"deleted_at\",\"ad_product_embedding\",\"generated_summary\",\"ad_server_id\",\"partner_product_id\",\"format_options\",\"custom_targeting\",\"buyer_audience_targeting_enabled\",\"custom_metadata\""));
  EXPECT_EQ(um::AdProduct::Table().layer().error_prefix, "unsafemodels: ");
  EXPECT_EQ(um::AccountNotificationStatus::Table().num_columns(), 5u);
  EXPECT_EQ(am::AccountNotificationStatus::Table().num_columns(), 4u);
  ASSERT_EQ(um::AdProduct::Table().spec().relations.front().name, "Node");
  EXPECT_EQ(um::AdProduct::Table().spec().relations.front().back, "NodeAdProducts");

  // The per-node layer sees the same row without node_id.
  auto mine = am::FindAdProduct(Context(), conn(), p.ID);
  ASSERT_TRUE(mine.has_value()) << mine.error().Message();
  EXPECT_EQ((*mine)->Name, "n");
  auto find = um::FindTenant(Context(), conn(), "missing");
  EXPECT_TRUE(!find && find.error() == ErrNoRows());
  auto bad = um::FindTenant(Context(), conn(), "node-1", {"nope"});
  EXPECT_EQ(bad.error().Message(),
            "unsafemodels: unable to select from tenants: unknown column \"nope\" in table tenants");
}

// --- data-fabric and clean-room layers ---------------------------------------------

class FabricGoldenTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return fm::SchemaDDL(); }
};

TEST_F(FabricGoldenTest, GraphInsertStampsCreateAndUpdateTime) {
  fm::Graph g;
  g.Name = "g1";
  g.BigqueryDataset = "ds";
  g.BigquerySharedDataset = "shared";
  ASSERT_FALSE(g.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre("INSERT INTO \"graphs\" (\"name\",\"bigquery_dataset\",\"create_time\",\"update_time\",\"bigquery_shared_dataset\") VALUES ($1,$2,$3,$4,$5) RETURNING \"deleted_at\",\"expire_time\",\"grants\",\"annotations\",\"schema\",\"identity_resolution_max_neighbors\",\"identity_resolution_max_cluster_size\",\"max_traits\",\"bigquery_principal\",\"bigquery_delegates\",\"enable_async_replication\",\"paused\",\"event_schemas\",\"events_look_back_in_days\",\"secondary_match_pattern\",\"skip_identity_resolution\",\"last_identity_resolution_time\",\"async_replication_concurrency\",\"async_replication_chunk_bytes\",\"async_replication_batch_records\",\"tertiary_match_pattern\",\"tertiary_include_sources\",\"warehouse_bucket_url\",\"warehouse_bucket_bigquery_connection_id\",\"files_bucket_url\",\"files_bucket_bigquery_connection_id\",\"identity_resolution_max_neighbors_primary\",\"identity_resolution_max_neighbors_secondary\",\"identity_resolution_max_neighbors_tertiary\",\"scheduler_pool\",\"last_flush_append_log_time\",\"active_since\",\"last_expunge_time\",\"state\""));
  EXPECT_EQ(g.State, "ACTIVE");
  ClearTrace();
  ASSERT_EQ(g.Update(Traced(), conn(), Columns::Infer()).value(), 1);
  std::string sql = Sqls(trace()).at(0);
  EXPECT_THAT(sql, ::testing::StartsWith(
                       "UPDATE \"graphs\" SET \"bigquery_dataset\"=$1,\"update_time\"=$2,\"deleted_at\"=$3,"));
  EXPECT_THAT(sql, HasSubstr("\"state\"=$37 WHERE \"name\"=$38"));
  ASSERT_EQ(g.Delete(Context(), conn(), false).value(), 1);
  EXPECT_FALSE(fm::GraphExists(Context(), conn(), "g1").value());
}

class CleanroomGoldenTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return cm::SchemaDDL(); }
};

TEST_F(CleanroomGoldenTest, CreateTimeIsAnOrdinaryColumnHere) {
  cm::Cleanroom c;
  c.Name = "cr";
  c.CleanroomTitle = "t";
  c.Initiator = "i";
  c.InitiatorMemberName = "m";
  ASSERT_FALSE(c.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre("INSERT INTO \"cleanrooms\" (\"name\",\"cleanroom_title\",\"initiator\",\"initiator_member_name\") VALUES ($1,$2,$3,$4) RETURNING \"create_time\",\"update_time\",\"expire_time\",\"description\",\"max_initiator_trait_keys\",\"max_member_trait_keys\",\"gc_time\",\"state\",\"threshold\",\"duration\",\"cleanroom_type\""));
  EXPECT_FALSE(c.CreateTime.IsZero());  // the database's default, read back
  EXPECT_THAT(cm::Cleanroom::Table().insert_cache().Keys(), ElementsAre("1"));
}

}  // namespace
}  // namespace corvane::lib::dbx
