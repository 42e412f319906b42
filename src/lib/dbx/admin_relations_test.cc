// The relations of the accounts, notifications, keys, roles and permissions
// of the per-node admin layer against a real server: the statements they
// send, byte for byte, and how they link records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/admin/models/models.h"
#include "service/admin/unsafemodels/unsafemodels.h"

namespace corvane::lib::dbx {
namespace {

namespace am = service::admin::models;
namespace um = service::admin::unsafemodels;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Sent {
  std::string sql;
  std::string args;
};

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

template <typename List>
std::vector<std::string> Names(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->Name);
  return out;
}

class AdminRelationsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  void Sql(const std::string& sql) {
    Error err = conn().ExecScript(Context(), sql);
    ASSERT_FALSE(err) << err.Message();
  }

  std::shared_ptr<am::RbacRole> Role(const std::string& name) {
    auto r = std::make_shared<am::RbacRole>();
    r->Name = name;
    r->Title = name;
    return r;
  }

  std::shared_ptr<am::Account> NewAccount(const std::string& name, const std::string& role) {
    auto a = std::make_shared<am::Account>();
    a->Email = name + "@example.com";
    a->Role = role;
    a->DisplayName = name;
    a->Name = name;
    Error err = a->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return a;
  }

  std::int64_t Count(const std::string& sql, const std::string& arg) {
    const Value args[] = {Value::Text(arg)};
    auto rows = conn().Query(Context(), sql, args);
    EXPECT_TRUE(rows.has_value());
    std::int64_t n = -1;
    EXPECT_FALSE(Scan(rows->Get(0, 0), &n));
    return n;
  }
};

TEST_F(AdminRelationsTest, PluralToOneLoadSendsEachKeyOnce) {
  Sql(R"(INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', '');
         INSERT INTO notifications (created_at, dedup_id, metadata_type, metadata, id)
         VALUES (now(), 'd', 'deal', '{}', 'n1');)");
  auto a1 = NewAccount("ann", "admin");
  auto a2 = NewAccount("bob", "admin");
  am::AccountNotificationStatusSlice statuses;
  for (const auto& acc : {a1, a2, a1}) {
    auto s = std::make_shared<am::AccountNotificationStatus>();
    s->AccountID = acc->ID;
    s->NotificationID = "n1";
    ASSERT_FALSE(s->Insert(Context(), conn(), Columns::Infer()));
    statuses.push_back(s);
  }

  ASSERT_FALSE(statuses[0]->L.LoadAccount(Traced(), conn(), false, statuses));
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(SELECT * FROM "accounts" WHERE ("accounts"."id" IN ($1,$2));)");
  EXPECT_EQ(sent[0].args, "[" + a1->ID + " " + a2->ID + "]");
  auto first = statuses[0]->GetAccount();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ID, a1->ID);
  EXPECT_EQ(statuses[2]->GetAccount(), first);  // the same object
  EXPECT_NE(statuses[1]->GetAccount(), first);
  EXPECT_EQ(first->GetAccountNotificationStatuses(),
            am::AccountNotificationStatusSlice({statuses[0], statuses[2]}));

  // The other direction: one notification's statuses, each linked back.
  ClearTrace();
  auto n = am::FindNotification(Context(), conn(), "n1").value();
  ASSERT_FALSE(n->L.LoadAccountNotificationStatuses(Traced(), conn(), true, *n));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT * FROM "account_notification_status" WHERE ("account_notification_status"."notification_id" IN ($1));)"));
  ASSERT_EQ(n->GetAccountNotificationStatuses().size(), 3u);
  EXPECT_EQ(n->GetAccountNotificationStatuses()[0]->GetNotification(), n);
}

TEST_F(AdminRelationsTest, NestedLoadOfRolesAndTheirPermissions) {
  Sql(R"(INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', ''), ('viewer', 'Viewer', '');
         INSERT INTO rbac_permissions (name, description) VALUES ('read', ''), ('write', '');
         INSERT INTO rbac_role_permissions_bind (role_name, permission_name)
         VALUES ('admin', 'read'), ('admin', 'write'), ('viewer', 'read');)");
  NewAccount("x", "admin");
  NewAccount("y", "viewer");
  NewAccount("z", "admin");

  auto accounts = am::Accounts({qm::OrderBy("name"),
                                qm::Load("RoleRbacRole.PermissionNameRbacPermissions",
                                         {qm::OrderBy("\"rbac_permissions\".\"name\"")})})
                      .All(Traced(), conn());
  ASSERT_TRUE(accounts.has_value()) << accounts.error().Message();
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].sql, R"(SELECT "accounts".* FROM "accounts" ORDER BY name;)");
  EXPECT_EQ(sent[1].sql, R"(SELECT * FROM "rbac_roles" WHERE ("rbac_roles"."name" IN ($1,$2));)");
  EXPECT_EQ(sent[1].args, "[admin viewer]");
  EXPECT_EQ(sent[2].sql,
            R"(SELECT "rbac_permissions"."name", "rbac_permissions"."description", "a"."role_name" FROM "rbac_permissions" INNER JOIN "rbac_role_permissions_bind" as "a" on "rbac_permissions"."name" = "a"."permission_name" WHERE ("a"."role_name" IN ($1,$2)) ORDER BY "rbac_permissions"."name";)");

  const auto& x = (*accounts)[0];
  const auto& y = (*accounts)[1];
  const auto& z = (*accounts)[2];
  auto admin = x->GetRoleRbacRole();
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(z->GetRoleRbacRole(), admin);
  EXPECT_THAT(Names(admin->GetRoleAccounts()), ElementsAre("x", "z"));
  EXPECT_THAT(Names(admin->GetPermissionNameRbacPermissions()), ElementsAre("read", "write"));
  auto viewer = y->GetRoleRbacRole();
  EXPECT_THAT(Names(viewer->GetPermissionNameRbacPermissions()), ElementsAre("read"));
  // A permission bound to two roles comes back as one object per role.
  auto read1 = admin->GetPermissionNameRbacPermissions()[0];
  auto read2 = viewer->GetPermissionNameRbacPermissions()[0];
  EXPECT_NE(read1, read2);
  EXPECT_THAT(Names(read1->GetRoleNameRbacRoles()), ElementsAre("admin"));
}

TEST_F(AdminRelationsTest, ManyToManyAddRemoveSet) {
  auto p = std::make_shared<am::RbacPermission>();
  p->Name = "audit";
  ASSERT_FALSE(p->Insert(Context(), conn(), Columns::Infer()));
  am::RbacRoleSlice roles = {Role("r1"), Role("r2"), Role("r3"), Role("r4")};
  ASSERT_FALSE(p->AddRoleNameRbacRoles(Traced(), conn(), true, roles));
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[0].sql,
            R"(INSERT INTO "rbac_roles" ("name","title","description","created_at","updated_at") VALUES ($1,$2,$3,$4,$5))");
  EXPECT_EQ(sent[4].sql,
            R"(insert into "rbac_role_permissions_bind" ("permission_name", "role_name") values ($1, $2))");
  EXPECT_EQ(sent[4].args, "[audit r1]");
  EXPECT_THAT(Names(roles[0]->GetPermissionNameRbacPermissions()), ElementsAre("audit"));

  ClearTrace();
  ASSERT_FALSE(p->RemoveRoleNameRbacRoles(Traced(), conn(), {roles[0], roles[1], roles[2]}));
  sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(delete from "rbac_role_permissions_bind" where "permission_name" = $1 and "role_name" in ($2,$3,$4))");
  EXPECT_EQ(sent[0].args, "[audit r1 r2 r3]");
  EXPECT_THAT(Names(p->GetRoleNameRbacRoles()), ElementsAre("r4"));
  EXPECT_TRUE(roles[0]->GetPermissionNameRbacPermissions().empty());

  // The relationship query reads what is left.
  ClearTrace();
  auto left = p->RoleNameRbacRoles().All(Traced(), conn());
  ASSERT_TRUE(left.has_value()) << left.error().Message();
  EXPECT_THAT(Names(*left), ElementsAre("r4"));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT "rbac_roles".* FROM "rbac_roles" INNER JOIN "rbac_role_permissions_bind" on "rbac_roles"."name" = "rbac_role_permissions_bind"."role_name" WHERE ("rbac_role_permissions_bind"."permission_name"=$1);)"));

  // Set with no records deletes every join row of the owner.
  Sql("INSERT INTO rbac_role_permissions_bind (role_name, permission_name) VALUES ('r1', 'audit')");
  ClearTrace();
  ASSERT_FALSE(p->SetRoleNameRbacRoles(Traced(), conn(), false, {}));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(delete from "rbac_role_permissions_bind" where "permission_name" = $1)"));
  EXPECT_EQ(Count("select count(*) from rbac_role_permissions_bind where permission_name = $1", "audit"), 0);
  EXPECT_TRUE(p->GetRoleNameRbacRoles().empty());
  // A record that was linked and not given keeps its back link.
  EXPECT_THAT(Names(roles[3]->GetPermissionNameRbacPermissions()), ElementsAre("audit"));
}

TEST_F(AdminRelationsTest, AccountInsertAndRoleUpsertStatements) {
  Sql("INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', '')");
  am::Account a;
  a.Email = "ann@example.com";
  a.Role = "admin";
  a.DisplayName = "Ann";
  a.Name = "ann";
  ASSERT_FALSE(a.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "accounts" ("email","created_at","updated_at","role","display_name","name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","kind","status","id","ui_flags","expires_at","logged_out_at","parent_account_id","activated_at")"));
  EXPECT_FALSE(a.ID.empty());

  // The role's upsert, its update columns named as the inferred choice
  // gives them in the table's description.
  ClearTrace();
  auto role = Role("admin");
  role->Title = "Administrator";
  ASSERT_FALSE(role->Upsert(Traced(), conn(), true, {},
                            Columns::Whitelist({"title", "description", "created_at", "updated_at"}),
                            Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "rbac_roles" ("name", "title", "description", "created_at", "updated_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("name") DO UPDATE SET "title" = EXCLUDED."title","description" = EXCLUDED."description","created_at" = EXCLUDED."created_at","updated_at" = EXCLUDED."updated_at" RETURNING "name")"));
  // The inferred update choice keeps the stored creation time.
  ClearTrace();
  ASSERT_FALSE(role->Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "rbac_roles" ("name", "title", "description", "created_at", "updated_at") VALUES ($1,$2,$3,$4,$5) ON CONFLICT ("name") DO UPDATE SET "title" = EXCLUDED."title","description" = EXCLUDED."description","updated_at" = EXCLUDED."updated_at" RETURNING "name", "created_at")"));

  ClearTrace();
  am::RbacPermission perm;
  perm.Name = "read";
  ASSERT_FALSE(perm.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(INSERT INTO "rbac_permissions" ("name", "description") VALUES ($1,$2) ON CONFLICT ("name") DO UPDATE SET "description" = EXCLUDED."description" RETURNING "name")"));
}

TEST_F(AdminRelationsTest, KeysAndToManyStatements) {
  Sql("INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', ''), ('ops', 'Ops', '')");
  auto acc = NewAccount("ann", "admin");
  auto other = NewAccount("bob", "admin");

  // The key material never reaches the debug trace.
  auto key = std::make_shared<am::ServiceAccountKey>();
  key->Kid = "kid-1";
  key->Key = "-----BEGIN PUBLIC KEY----- secret material";
  key->AccountID = other->ID;
  key->Name = "ci";
  ASSERT_FALSE(key->Insert(Traced(), conn(), Columns::Infer()));
  auto sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(INSERT INTO "service_account_keys" ("kid","key","created_at","account_id","name") VALUES ($1,$2,$3,$4,$5) RETURNING "id","kind")");
  EXPECT_THAT(sent[0].args, HasSubstr("kid-1 <redacted> "));
  EXPECT_THAT(sent[0].args, Not(HasSubstr("secret material")));

  ClearTrace();
  ASSERT_FALSE(key->SetAccount(Traced(), conn(), false, acc));
  sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(UPDATE "service_account_keys" SET "account_id"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[0].args, "[" + acc->ID + " " + key->ID + "]");
  EXPECT_EQ(key->AccountID, acc->ID);
  EXPECT_EQ(key->GetAccount(), acc);
  EXPECT_EQ(acc->GetServiceAccountKeys(), am::ServiceAccountKeySlice({key}));

  // Relationship queries of both directions.
  ClearTrace();
  EXPECT_EQ(acc->ServiceAccountKeys().Count(Traced(), conn()).value(), 1);
  EXPECT_EQ(key->Account().One(Traced(), conn()).value()->ID, acc->ID);
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT COUNT(*) FROM "service_account_keys" WHERE ("service_account_keys"."account_id"=$1);)",
                          R"(SELECT "accounts".* FROM "accounts" WHERE ("id" = $1) LIMIT 1;)"));

  // Adding an existing row with a two-column key matches it by its old key.
  Sql("INSERT INTO buyers (id, slug, name, token_id, hashed_token, capabilities) VALUES ('b', 'b', 'b', 't', 'h', '{}');"
      "INSERT INTO advertisers (id, buyer_id, name, display_name) VALUES ('adv', 'b', 'a', 'a');"
      "INSERT INTO advertiser_accounts (advertiser_id, account_id) VALUES ('adv', '" + other->ID + "')");
  auto link = std::make_shared<am::AdvertiserAccount>();
  link->AdvertiserID = "adv";
  link->AccountID = other->ID;
  ClearTrace();
  ASSERT_FALSE(acc->AddAdvertiserAccounts(Traced(), conn(), false, {link}));
  sent = Statements(trace());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql,
            R"(UPDATE "advertiser_accounts" SET "account_id"=$1 WHERE "advertiser_id"=$2 AND "account_id"=$3)");
  EXPECT_EQ(sent[0].args, "[" + acc->ID + " adv " + other->ID + "]");
  EXPECT_EQ(link->AccountID, acc->ID);
  EXPECT_EQ(link->GetAccount(), acc);

  // A nullable to-many relation clears its links before a Set.
  ClearTrace();
  ASSERT_FALSE(acc->SetInviterAccountPartnershipInvites(Traced(), conn(), false, {}));
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(update "partnership_invites" set "inviter_account_id" = null where "inviter_account_id" = $1)"));

  // The role's accounts, moved with the role's statement; the account's role.
  ClearTrace();
  auto ops = am::FindRbacRole(Context(), conn(), "ops").value();
  ASSERT_FALSE(ops->AddRoleAccounts(Traced(), conn(), false, {other}));
  ASSERT_FALSE(acc->SetRoleRbacRole(Traced(), conn(), false, ops));
  EXPECT_THAT(Sqls(trace()), ElementsAre(R"(UPDATE "accounts" SET "role"=$1 WHERE "id"=$2)",
                                         R"(UPDATE "accounts" SET "role"=$1 WHERE "id"=$2)"));
  EXPECT_EQ(other->Role, "ops");
  EXPECT_EQ(acc->GetRoleRbacRole(), ops);
  EXPECT_THAT(Names(ops->GetRoleAccounts()), ElementsAre("bob", "ann"));
  EXPECT_EQ(am::FindAccount(Context(), conn(), acc->ID).value()->Role, "ops");
}

// The same machinery in the cross-node layer: every node-owned row relates to
// its node, and the account relations are those of the cross-node tables.
TEST_F(AdminRelationsTest, CrossNodeRelations) {
  Sql(R"(INSERT INTO rbac_roles (name, title, description) VALUES ('admin', 'Admin', '');
         INSERT INTO tenants (id, auth0_client_id, auth0_org_id, host, cert_der, cert_priv_der,
           auth0_audience, fabric_graph_name, bigquery_dataset, bigquery_shared_dataset,
           graph_bigtable_table_prefix, instance_service_account_email, node_kind, node_tier)
         SELECT id, '', '', '', '', '', '', '', '', '', '', '', '', '' FROM unnest(ARRAY['n1', 'n2']) AS id;)");
  for (const char* node : {"n1", "n2", "n1"}) {
    um::Account a;
    a.Email = std::string(node) + "@example.com";
    a.Role = "admin";
    a.DisplayName = node;
    a.Name = node;
    a.NodeID = node;
    ASSERT_FALSE(a.Insert(Context(), conn(), Columns::Infer()));
  }
  auto accounts = um::Accounts({qm::OrderBy("number"), qm::Load("Node"), qm::Load("ServiceAccountKeys")})
                      .All(Traced(), conn());
  ASSERT_TRUE(accounts.has_value()) << accounts.error().Message();
  EXPECT_THAT(Sqls(trace()),
              ElementsAre(R"(SELECT "accounts".* FROM "accounts" ORDER BY number;)",
                          R"(SELECT * FROM "tenants" WHERE ("tenants"."id" IN ($1,$2));)",
                          R"(SELECT * FROM "service_account_keys" WHERE ("service_account_keys"."account_id" IN ($1,$2,$3));)"));
  ASSERT_EQ(accounts->size(), 3u);
  EXPECT_EQ((*accounts)[0]->GetNode()->ID, "n1");
  EXPECT_EQ((*accounts)[0]->GetNode(), (*accounts)[2]->GetNode());
  EXPECT_EQ(um::Account::Table().spec().relations.size(), 6u);
}

// This layer keys an announcement's node row by the announcement alone (its
// cross-node rows carry the node too): the to-many relation's column in the
// other table is that table's whole key, and a key names one row. Its load
// and relationship query run as the statements of one record do, with the
// caller's setting; a to-many load by a foreign key stays planned for its
// keys at every run, and so does one into a key of several columns that the
// foreign key leads (an advertiser's account links: one advertiser, many
// rows).
TEST_F(AdminRelationsTest, AToManyLoadByTheOtherTablesWholeKeyRunsWithTheCallersSetting) {
  constexpr int kRuns = 7;  // past the sixth, from which a generic plan may be kept
  auto session = Connect();
  Conn& c = *session;
  ASSERT_FALSE(c.ExecScript(Context(), "SET plan_cache_mode TO force_generic_plan"));
  am::AnnouncementSlice announcements;
  for (const char* id : {"a1", "a2"}) {
    announcements.push_back(std::make_shared<am::Announcement>());
    announcements.back()->ID = id;
  }
  am::RbacRoleSlice roles{Role("admin"), Role("viewer")};
  am::AdvertiserSlice advertisers;
  for (const char* id : {"ad1", "ad2"}) {
    advertisers.push_back(std::make_shared<am::Advertiser>());
    advertisers.back()->ID = id;
  }
  auto ran = [](const auto& r) { return r ? Error() : r.error(); };
  struct Case {
    const char* name;
    std::function<Error(const Context&)> run;
    std::string plans;  // "<generic plans>/<custom plans>" of its statement
  };
  const Case cases[] = {
      {"a to-many load by the other's whole key",
       [&](const Context& x) { return announcements[0]->L.LoadAnnouncementNodes(x, c, false, announcements); },
       std::to_string(kRuns) + "/0"},
      {"its relationship query",
       [&](const Context& x) { return ran(announcements[0]->AnnouncementNodes().All(x, c)); },
       std::to_string(kRuns) + "/0"},
      {"a to-many load by a foreign key",
       [&](const Context& x) { return roles[0]->L.LoadRoleAccounts(x, c, false, roles); },
       "0/" + std::to_string(kRuns)},
      {"a to-many load into a key of several columns led by the foreign key",
       [&](const Context& x) { return advertisers[0]->L.LoadAdvertiserAccounts(x, c, false, advertisers); },
       "0/" + std::to_string(kRuns)},
      {"the relationship query into that key",
       [&](const Context& x) { return ran(advertisers[0]->AdvertiserAccounts().All(x, c)); },
       "0/" + std::to_string(kRuns)},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    ClearTrace();
    for (int run = 0; run < kRuns; ++run) {
      Error err = cs.run(run == 0 ? Traced() : Context());
      ASSERT_FALSE(err) << err.Message();
    }
    const auto sent = Statements(trace());
    ASSERT_EQ(sent.size(), 1u);
    auto held = c.QueryRow(
        Context(), "SELECT generic_plans || '/' || custom_plans FROM pg_prepared_statements WHERE statement = $1",
        std::vector<Value>{Value::Text(sent[0].sql)});
    ASSERT_TRUE(held.has_value()) << sent[0].sql << ": " << held.error().Message();
    EXPECT_EQ(held->Get(0, 0).text, cs.plans) << sent[0].sql;
    auto mode = c.QueryRow(Context(), "SELECT current_setting('plan_cache_mode')", {});
    ASSERT_TRUE(mode.has_value()) << mode.error().Message();
    EXPECT_EQ(mode->Get(0, 0).text, "force_generic_plan");
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
