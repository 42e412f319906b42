// Sources, connectors, their OAuth and per-kind attribute rows and the OAuth
// states of the per-node admin layer against a real server: the statements
// they send, byte for byte, and what these tables do beyond the record family
// (per-kind links kept in step on both sides, a table reached by key only,
// integer arrays, soft-deleted connectors in loaders, credential columns).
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

class AdminConnectorsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  std::string One(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    std::string out = "<none>";
    if (rows && rows->size() == 1) {
      if (rows->Get(0, 0).null) return "<null>";
      EXPECT_FALSE(Scan(rows->Get(0, 0), &out));
    }
    return out;
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static std::shared_ptr<am::Connector> NewConnectorRecord(const std::string& name) {
    auto c = std::make_shared<am::Connector>();
    c->Name = name;
    c->DisplayName = name + " display";
    c->Kind = "KIND";
    c->State = "READY";
    c->CreateTime = Time::FromUnixMicros(1'700'000'000'000'000);
    c->UpdateTime = c->CreateTime;
    return c;
  }

  std::shared_ptr<am::Connector> NewConnector(const std::string& name) {
    return Inserted(NewConnectorRecord(name));
  }

  static std::shared_ptr<am::Source> NewSourceRecord(const std::string& name) {
    auto s = std::make_shared<am::Source>();
    s->Name = name;
    s->Kind = "API";
    s->DisplayName = name + " display";
    s->IngestionMode = "STREAM";
    return s;
  }

  std::shared_ptr<am::OauthAttr> NewOauth() {
    auto o = std::make_shared<am::OauthAttr>();
    o->ClientID = "client";
    o->ClientSecret = "client-secret";
    return Inserted(o);
  }
};

template <typename List>
std::vector<std::string> IDs(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->ID);
  return out;
}

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class AdminConnectorsGoldenTest : public AdminConnectorsTest {
 protected:
  void SetUp() override {
    AdminConnectorsTest::SetUp();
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

TEST_F(AdminConnectorsGoldenTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"source insert and update",
       [&](const Context& ctx) {
         auto s = NewSourceRecord("golden");
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(s->ID.empty());
         EXPECT_GT(s->Number, 0);
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "sources" ("created_at","updated_at","name","kind","display_name","ingestion_mode") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","deleted_at","expiry","ingested_messages","processed_messages","processed_bytes","processed_at","state","expire_time","bigquery_source_id","origin_id","id","snowflake_source_id","last_truncate_time","rejection_threshold","connector_id","gcs_source_id","databricks_source_id","s3_source_id","azure_source_id","schedule_id","description","accept_multi_line_fields","last_computed_insights_count","annotations","record_kind","reject_empty_ingestions","data_origin","synced_at","managed_by","owned_by")",
        R"(UPDATE "sources" SET "number"=$1,"updated_at"=$2,"deleted_at"=$3,"expiry"=$4,"ingested_messages"=$5,"processed_messages"=$6,"processed_bytes"=$7,"processed_at"=$8,"name"=$9,"kind"=$10,"state"=$11,"expire_time"=$12,"display_name"=$13,"bigquery_source_id"=$14,"origin_id"=$15,"snowflake_source_id"=$16,"last_truncate_time"=$17,"rejection_threshold"=$18,"connector_id"=$19,"gcs_source_id"=$20,"databricks_source_id"=$21,"s3_source_id"=$22,"azure_source_id"=$23,"schedule_id"=$24,"ingestion_mode"=$25,"description"=$26,"accept_multi_line_fields"=$27,"last_computed_insights_count"=$28,"annotations"=$29,"record_kind"=$30,"reject_empty_ingestions"=$31,"data_origin"=$32,"synced_at"=$33,"managed_by"=$34,"owned_by"=$35 WHERE "id"=$36)"}},
      {"source find, exists, reload all, soft delete",
       [&](const Context& ctx) {
         auto a = Inserted(NewSourceRecord("g-a"));
         auto b = Inserted(NewSourceRecord("g-b"));
         am::SourceSlice list{a, b};
         ASSERT_TRUE(am::FindSource(ctx, conn(), a->ID).has_value());
         ASSERT_TRUE(am::SourceExists(ctx, conn(), a->ID).value());
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(a->Delete(ctx, conn(), false).value(), 1);
         ASSERT_EQ(list.DeleteAll(ctx, conn(), false).value(), 2);
       },
       {R"(select * from "sources" where "id"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "sources" where "id"=$1 and "deleted_at" is null limit 1))",
        R"(SELECT "sources".* FROM "sources" WHERE (("id"=$1) OR ("id"=$2)) and "deleted_at" is null)",
        R"(UPDATE "sources" SET "deleted_at"=$1 WHERE "id"=$2)",
        R"(UPDATE "sources" SET "deleted_at"=$1 WHERE ("id"=$2) OR ("id"=$3))"}},
      {"source upsert",
       [&](const Context& ctx) {
         auto s = NewSourceRecord("g-up");
         ASSERT_FALSE(s->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       // The creation time survives a conflict: it is not updated, so it is read back.
       {R"(INSERT INTO "sources" ("created_at", "updated_at", "name", "kind", "display_name", "ingestion_mode") VALUES ($1,$2,$3,$4,$5,$6) ON CONFLICT ("id") DO UPDATE SET "number" = EXCLUDED."number","updated_at" = EXCLUDED."updated_at","deleted_at" = EXCLUDED."deleted_at","expiry" = EXCLUDED."expiry","ingested_messages" = EXCLUDED."ingested_messages","processed_messages" = EXCLUDED."processed_messages","processed_bytes" = EXCLUDED."processed_bytes","processed_at" = EXCLUDED."processed_at","name" = EXCLUDED."name","kind" = EXCLUDED."kind","state" = EXCLUDED."state","expire_time" = EXCLUDED."expire_time","display_name" = EXCLUDED."display_name","bigquery_source_id" = EXCLUDED."bigquery_source_id","origin_id" = EXCLUDED."origin_id","snowflake_source_id" = EXCLUDED."snowflake_source_id","last_truncate_time" = EXCLUDED."last_truncate_time","rejection_threshold" = EXCLUDED."rejection_threshold","connector_id" = EXCLUDED."connector_id","gcs_source_id" = EXCLUDED."gcs_source_id","databricks_source_id" = EXCLUDED."databricks_source_id","s3_source_id" = EXCLUDED."s3_source_id","azure_source_id" = EXCLUDED."azure_source_id","schedule_id" = EXCLUDED."schedule_id","ingestion_mode" = EXCLUDED."ingestion_mode","description" = EXCLUDED."description","accept_multi_line_fields" = EXCLUDED."accept_multi_line_fields","last_computed_insights_count" = EXCLUDED."last_computed_insights_count","annotations" = EXCLUDED."annotations","record_kind" = EXCLUDED."record_kind","reject_empty_ingestions" = EXCLUDED."reject_empty_ingestions","data_origin" = EXCLUDED."data_origin","synced_at" = EXCLUDED."synced_at","managed_by" = EXCLUDED."managed_by","owned_by" = EXCLUDED."owned_by" RETURNING "number", "created_at", "deleted_at", "expiry", "ingested_messages", "processed_messages", "processed_bytes", "processed_at", "state", "expire_time", "bigquery_source_id", "origin_id", "id", "snowflake_source_id", "last_truncate_time", "rejection_threshold", "connector_id", "gcs_source_id", "databricks_source_id", "s3_source_id", "azure_source_id", "schedule_id", "description", "accept_multi_line_fields", "last_computed_insights_count", "annotations", "record_kind", "reject_empty_ingestions", "data_origin", "synced_at", "managed_by", "owned_by")"}},
      {"connector insert stamps nothing",
       [&](const Context& ctx) {
         auto c = NewConnectorRecord("g-conn");
         ASSERT_FALSE(c->Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "connectors" ("name","display_name","kind","state","create_time","update_time") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","deleted_at","last_error","connector_azure_attrs_id","readonly","connector_gcp_attrs_id","connector_aws_attrs_id","connector_databricks_attrs_id","connector_snowflake_attrs_id","connector_meta_ads_attrs_id","connector_tiktok_attrs_id","connector_google_oauth_attrs_id","connector_amazon_dsp_attrs_id","connector_sftp_attrs_id","connector_microsoft_curate_attrs_id","connector_index_exchange_attrs_id","connector_pubmatic_attrs_id","connector_stackadapt_attrs_id","connector_cadent_attrs_id")"}},
      {"connector per-kind links and the sources of a connector",
       [&](const Context& ctx) {
         auto c = NewConnector("g-links");
         auto dsp = std::make_shared<am::ConnectorAmazonDSPAttr>();
         dsp->ID = "dsp-1";
         auto meta = std::make_shared<am::ConnectorMetaAdsAttr>();
         meta->ID = "meta-1";
         auto source = NewSourceRecord("g-linked");
         source->ID = "source-1";
         ASSERT_FALSE(c->SetConnectorAmazonDSPAttr(ctx, conn(), false, dsp));
         ASSERT_FALSE(c->RemoveConnectorAmazonDSPAttr(ctx, conn(), dsp));
         ASSERT_FALSE(meta->SetConnector(ctx, conn(), false, c));
         ASSERT_FALSE(meta->RemoveConnector(ctx, conn(), c));
         ASSERT_FALSE(c->AddSources(ctx, conn(), false, {source}));
         ASSERT_FALSE(c->SetSources(ctx, conn(), false, {}));
       },
       {R"(UPDATE "connectors" SET "connector_amazon_dsp_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_amazon_dsp_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_meta_ads_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_meta_ads_attrs_id"=$1 WHERE "id"=$2 AND "connector_meta_ads_attrs_id"=$3)",
        R"(UPDATE "sources" SET "connector_id"=$1 WHERE "id"=$2)",
        R"(update "sources" set "connector_id" = null where "connector_id" = $1)"}},
      {"loaders of connectors, OAuth rows and attribute rows",
       [&](const Context& ctx) {
         auto c = NewConnectorRecord("g-load");
         c->ConnectorAmazonDSPAttrsID = NullString("dsp-2");
         ASSERT_FALSE(c->Insert(plain, conn(), Columns::Infer()));
         ASSERT_FALSE(c->L.LoadConnectorAmazonDSPAttr(ctx, conn(), true, *c));
         auto dsp = std::make_shared<am::ConnectorAmazonDSPAttr>();
         dsp->ID = "dsp-2";
         dsp->OauthAttrsID = "oauth-2";
         ASSERT_FALSE(dsp->L.LoadConnectors(ctx, conn(), true, *dsp));
         ASSERT_FALSE(dsp->L.LoadOauthAttr(ctx, conn(), true, *dsp));
         auto o = std::make_shared<am::OauthAttr>();
         o->ID = "oauth-2";
         ASSERT_FALSE(o->L.LoadConnectorTiktokAttrs(ctx, conn(), true, *o));
         ASSERT_EQ(o->ConnectorPubmaticAttrs().Count(ctx, conn()).value(), 0);
       },
       {R"(SELECT * FROM "connector_amazon_dsp_attrs" WHERE ("connector_amazon_dsp_attrs"."id" IN ($1));)",
        R"(SELECT * FROM "connectors" WHERE ("connectors"."connector_amazon_dsp_attrs_id" IN ($1)) AND (connectors.deleted_at is null);)",
        R"(SELECT * FROM "oauth_attrs" WHERE ("oauth_attrs"."id" IN ($1));)",
        R"(SELECT * FROM "connector_tiktok_attrs" WHERE ("connector_tiktok_attrs"."oauth_attrs_id" IN ($1));)",
        R"(SELECT COUNT(*) FROM "connector_pubmatic_attrs" WHERE ("connector_pubmatic_attrs"."oauth_attrs_id"=$1);)"}},
      {"connector OAuth state by key",
       [&](const Context& ctx) {
         am::ConnectorOauthState s;
         s.ConnectorName = "conn";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindConnectorOauthState(ctx, conn(), s.ID).has_value());
         ASSERT_TRUE(am::ConnectorOauthStateExists(ctx, conn(), s.ID).value());
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Whitelist({"callback_url"})).value(), 1);
         ASSERT_EQ(s.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "connector_oauth_states" ("connector_name") VALUES ($1) RETURNING "id","callback_url","expires_at")",
        R"(select * from "connector_oauth_states" where "id"=$1)",
        R"(select exists(select 1 from "connector_oauth_states" where "id"=$1 limit 1))",
        R"(UPDATE "connector_oauth_states" SET "callback_url"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "connector_oauth_states" WHERE "id"=$1)"}},
      {"AWS row and its role access delegation",
       [&](const Context& ctx) {
         auto aws = std::make_shared<am::ConnectorAwsAttr>();
         ASSERT_FALSE(aws->Insert(ctx, conn(), Columns::Infer()));
         auto role = std::make_shared<am::ConnectorAwsRoleAccessDelegationAttr>();
         role->ID = "role-1";
         ASSERT_FALSE(aws->SetRoleAccessDelegationAttr(ctx, conn(), false, role));
         ASSERT_FALSE(role->SetRoleAccessDelegationAttrConnectorAwsAttrs(ctx, conn(), false, {}));
       },
       {R"(INSERT INTO "connector_aws_attrs" ("created_at","updated_at") VALUES ($1,$2) RETURNING "id","aws_access_key_id","aws_secret_key_id","role_access_delegation_attrs_id")",
        R"(UPDATE "connector_aws_attrs" SET "role_access_delegation_attrs_id"=$1 WHERE "id"=$2)",
        R"(update "connector_aws_attrs" set "role_access_delegation_attrs_id" = null where "role_access_delegation_attrs_id" = $1)"}},
      {"Snowflake row: its times are its own",
       [&](const Context& ctx) {
         am::ConnectorSnowflakeAttr s;
         s.AccountID = "acct";
         s.Host = "h";
         s.Warehouse = "w";
         s.Region = "r";
         s.Role = "role";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(s.CreateTime.Valid);
       },
       {R"(INSERT INTO "connector_snowflake_attrs" ("account_id","host","warehouse","region","role") VALUES ($1,$2,$3,$4,$5) RETURNING "number","account_locator_id","username","password","create_time","update_time","id","oauth_attrs_id","storage_integration_name")"}},
      {"OAuth row insert and update",
       [&](const Context& ctx) {
         am::OauthAttr o;
         o.ClientID = "client";
         o.ClientSecret = "secret";
         ASSERT_FALSE(o.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(o.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "oauth_attrs" ("client_id","client_secret") VALUES ($1,$2) RETURNING "id","refresh_token","access_token","refreshed_at")",
        R"(UPDATE "oauth_attrs" SET "client_id"=$1,"client_secret"=$2,"refresh_token"=$3,"access_token"=$4,"refreshed_at"=$5 WHERE "id"=$6)"}},
      {"Azure row: chosen columns, reload all",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::ConnectorAzureAttr>();
         a->AzureTenantID = "tenant";
         a->AzureClientID = "client";
         a->AzureClientSecret = "secret";
         ASSERT_FALSE(a->Insert(plain, conn(), Columns::Infer()));
         auto b = std::make_shared<am::ConnectorAzureAttr>(*a);
         b->ID.clear();
         ASSERT_FALSE(b->Insert(plain, conn(), Columns::Infer()));
         auto found = am::FindConnectorAzureAttr(ctx, conn(), a->ID, {"id", "azure_client_id"}).value();
         EXPECT_EQ(found->AzureClientID, "client");
         EXPECT_EQ(found->AzureTenantID, "");
         am::ConnectorAzureAttrSlice list{a, b};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
       },
       {R"(select "id","azure_client_id" from "connector_azure_attrs" where "id"=$1)",
        R"(SELECT "connector_azure_attrs".* FROM "connector_azure_attrs" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"AWS rows insert what is set",
       [&](const Context& ctx) {
         am::ConnectorAwsAttr aws;
         aws.AwsAccessKeyID = NullString("AKIA");
         aws.AwsSecretKeyID = NullString("secret");
         ASSERT_FALSE(aws.Insert(ctx, conn(), Columns::Infer()));
         am::ConnectorAwsRoleAccessDelegationAttr role;
         role.PrincipalAccountID = "p";
         role.ResourceRoleArn = "arn";
         role.ExternalID = "x";
         role.S3Buckets = StringArray{"bucket"};
         ASSERT_FALSE(role.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "connector_aws_attrs" ("aws_access_key_id","aws_secret_key_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","role_access_delegation_attrs_id")",
        R"(INSERT INTO "connector_aws_role_access_delegation_attrs" ("principal_account_id","resource_role_arn","external_id","s3_buckets","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id")"}},
      {"GCP row: delegates absent, present, updated",
       [&](const Context& ctx) {
         am::ConnectorGCPAttr g;
         g.ServiceAccountEmail = "sa@example";
         g.ServiceAccountKeyRef = "ref";
         ASSERT_FALSE(g.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(g.Delegates.Valid);
         am::ConnectorGCPAttr with = g;
         with.ID.clear();
         with.Delegates = StringArray(std::vector<std::string>{});
         ASSERT_FALSE(with.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(g.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "connector_gcp_attrs" ("service_account_email","service_account_key_ref","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","delegates")",
        R"(INSERT INTO "connector_gcp_attrs" ("delegates","service_account_email","service_account_key_ref","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id")",
        R"(UPDATE "connector_gcp_attrs" SET "delegates"=$1,"service_account_email"=$2,"service_account_key_ref"=$3,"updated_at"=$4 WHERE "id"=$5)"}},
      {"SFTP row inserts and update",
       [&](const Context& ctx) {
         am::ConnectorSFTPAttr s;
         s.Host = "sftp.example";
         s.Username = "user";
         s.Password = "pw";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         am::ConnectorSFTPAttr full = s;
         full.ID = "sftp-full";
         full.Path = NullString("/in");
         full.Port = "2222";
         ASSERT_FALSE(full.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(full.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "connector_sftp_attrs" ("host","username","password","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","path","port")",
        R"(INSERT INTO "connector_sftp_attrs" ("id","host","username","password","path","created_at","updated_at","port") VALUES ($1,$2,$3,$4,$5,$6,$7,$8))",
        R"(UPDATE "connector_sftp_attrs" SET "host"=$1,"username"=$2,"password"=$3,"path"=$4,"updated_at"=$5,"port"=$6 WHERE "id"=$7)"}},
      {"Cadent row: timestamps stamped or skipped, its connectors",
       [&](const Context& ctx) {
         am::ConnectorCadentAttr a;
         a.Credentials = "creds";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         am::ConnectorCadentAttr b;
         b.Credentials = "creds";
         ASSERT_FALSE(b.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(b.CreatedAt.IsZero());
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(a.Connectors().Count(ctx, conn()).value(), 0);
         am::ConnectorCadentAttrSlice both{std::make_shared<am::ConnectorCadentAttr>(a),
                                           std::make_shared<am::ConnectorCadentAttr>(b)};
         ASSERT_FALSE(both[0]->L.LoadConnectors(ctx, conn(), false, both));
         auto c = NewConnector("cadent-linked");
         ASSERT_FALSE(a.SetConnectors(ctx, conn(), false, {}));
         ASSERT_FALSE(a.AddConnectors(ctx, conn(), false, {c}));
         ASSERT_FALSE(a.RemoveConnectors(ctx, conn(), {c}));
       },
       {R"(INSERT INTO "connector_cadent_attrs" ("credentials","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id")",
        R"(INSERT INTO "connector_cadent_attrs" ("credentials") VALUES ($1) RETURNING "id","created_at","updated_at")",
        R"(UPDATE "connector_cadent_attrs" SET "credentials"=$1,"updated_at"=$2 WHERE "id"=$3)",
        R"(SELECT COUNT(*) FROM "connectors" WHERE ("connectors"."connector_cadent_attrs_id"=$1) AND ("connectors"."deleted_at" is null);)",
        R"(SELECT * FROM "connectors" WHERE ("connectors"."connector_cadent_attrs_id" IN ($1,$2)) AND (connectors.deleted_at is null);)",
        R"(update "connectors" set "connector_cadent_attrs_id" = null where "connector_cadent_attrs_id" = $1)",
        R"(UPDATE "connectors" SET "connector_cadent_attrs_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "connectors" SET "connector_cadent_attrs_id"=$1 WHERE "id"=$2 AND "connector_cadent_attrs_id"=$3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- what the tables do beyond the family ----------------------------------------------

// A source's connector and a connector's per-kind rows: every link and unlink
// writes the column and keeps both holders in step, whether the reverse is a
// list (several connectors share an Amazon DSP row, several sources a
// connector) or a single record (one connector per Meta Ads row).
TEST_F(AdminConnectorsTest, LinksKeepTheRowAndBothHoldersInStep) {
  auto oauth = NewOauth();
  auto c = NewConnector("linked");
  auto source = Inserted(NewSourceRecord("linked-source"));

  ASSERT_FALSE(source->SetConnector(Context(), conn(), false, c));
  EXPECT_EQ(One("select connector_id from sources where id = '" + source->ID + "'"), c->ID);
  EXPECT_EQ(source->ConnectorID, NullString(c->ID));
  EXPECT_EQ(source->GetConnector(), c);
  EXPECT_THAT(IDs(c->GetSources()), ElementsAre(source->ID));
  ASSERT_FALSE(source->RemoveConnector(Context(), conn(), c));
  EXPECT_EQ(One("select connector_id from sources where id = '" + source->ID + "'"), "<null>");
  EXPECT_FALSE(source->ConnectorID.Valid);
  EXPECT_EQ(source->GetConnector(), nullptr);
  EXPECT_THAT(c->GetSources(), IsEmpty());

  auto dsp = std::make_shared<am::ConnectorAmazonDSPAttr>();
  dsp->OauthAttrsID = oauth->ID;
  ASSERT_FALSE(c->SetConnectorAmazonDSPAttr(Context(), conn(), true, dsp));  // inserts the row too
  EXPECT_EQ(One("select connector_amazon_dsp_attrs_id from connectors where id = '" + c->ID + "'"), dsp->ID);
  EXPECT_EQ(c->GetConnectorAmazonDSPAttr(), dsp);
  EXPECT_THAT(IDs(dsp->GetConnectors()), ElementsAre(c->ID));
  ASSERT_FALSE(c->RemoveConnectorAmazonDSPAttr(Context(), conn(), dsp));
  EXPECT_EQ(One("select connector_amazon_dsp_attrs_id from connectors where id = '" + c->ID + "'"), "<null>");
  EXPECT_EQ(c->GetConnectorAmazonDSPAttr(), nullptr);
  EXPECT_THAT(dsp->GetConnectors(), IsEmpty());

  auto meta = std::make_shared<am::ConnectorMetaAdsAttr>();
  meta->OauthAttrsID = oauth->ID;
  ASSERT_FALSE(c->SetConnectorMetaAdsAttr(Context(), conn(), true, meta));
  EXPECT_EQ(One("select connector_meta_ads_attrs_id from connectors where id = '" + c->ID + "'"), meta->ID);
  EXPECT_EQ(c->GetConnectorMetaAdsAttr(), meta);
  EXPECT_EQ(meta->GetConnector(), c);
  ASSERT_FALSE(c->RemoveConnectorMetaAdsAttr(Context(), conn(), meta));
  EXPECT_EQ(One("select connector_meta_ads_attrs_id from connectors where id = '" + c->ID + "'"), "<null>");
  EXPECT_EQ(c->GetConnectorMetaAdsAttr(), nullptr);
  EXPECT_EQ(meta->GetConnector(), nullptr);

  // The same link from the Meta Ads side, then loaded back both ways.
  ASSERT_FALSE(meta->SetConnector(Context(), conn(), false, c));
  EXPECT_EQ(c->ConnectorMetaAdsAttrsID, NullString(meta->ID));
  EXPECT_EQ(c->GetConnectorMetaAdsAttr(), meta);
  auto loaded = am::Connectors({qm::Where("id = ?", c->ID), qm::Load("ConnectorMetaAdsAttr.OauthAttr")})
                    .One(Context(), conn())
                    .value();
  ASSERT_NE(loaded->GetConnectorMetaAdsAttr(), nullptr);
  EXPECT_EQ(loaded->GetConnectorMetaAdsAttr()->GetConnector(), loaded);
  ASSERT_NE(loaded->GetConnectorMetaAdsAttr()->GetOauthAttr(), nullptr);
  EXPECT_EQ(loaded->GetConnectorMetaAdsAttr()->GetOauthAttr()->ID, oauth->ID);

  // A second connector may not take a Meta Ads row that has one already.
  auto other = NewConnector("other");
  EXPECT_TRUE(other->SetConnectorMetaAdsAttr(Context(), conn(), false, meta));
  EXPECT_EQ(One("select count(*)::text from connectors where connector_meta_ads_attrs_id = '" + meta->ID + "'"),
            "1");
}

// The OAuth states are reached by key only; the TikTok lists keep an absent
// list (NULL), an empty one ('{}') and a filled one apart; the source's
// threshold is a nullable 32-bit float.
TEST_F(AdminConnectorsTest, KeyOnlyStatesAndListsRoundTrip) {
  am::ConnectorOauthState state;
  state.ConnectorName = "conn-a";
  state.ExpiresAt = Time::FromUnixMicros(1'800'000'000'123'456);
  ASSERT_FALSE(state.Insert(Context(), conn(), Columns::Infer()));
  auto found = am::FindConnectorOauthState(Context(), conn(), state.ID).value();
  EXPECT_EQ(found->ConnectorName, "conn-a");
  EXPECT_EQ(found->ExpiresAt, state.ExpiresAt);
  EXPECT_EQ(found->CallbackURL, "");
  state.CallbackURL = "https://node.example/callback";
  ASSERT_FALSE(state.Upsert(Context(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  ASSERT_FALSE(found->Reload(Context(), conn()));
  EXPECT_EQ(found->CallbackURL, "https://node.example/callback");
  ASSERT_EQ(state.Delete(Context(), conn()).value(), 1);
  EXPECT_FALSE(am::ConnectorOauthStateExists(Context(), conn(), state.ID).value());
  EXPECT_TRUE(am::FindConnectorOauthState(Context(), conn(), state.ID).error() == ErrNoRows());

  auto oauth = NewOauth();
  struct ListCase {
    const char* name;
    StringArray options;
    Int64Array scopes;
    const char* stored_scopes;
  };
  const ListCase lists[] = {
      {"absent", StringArray(), Int64Array(), "<null>"},
      {"empty", StringArray(std::vector<std::string>{}), Int64Array(std::vector<std::int64_t>{}), "{}"},
      {"filled", StringArray{"adv-1", "adv 2"}, Int64Array{1, -2, 9'000'000'000}, "{1,-2,9000000000}"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    am::ConnectorTiktokAttr t;
    t.OauthAttrsID = oauth->ID;
    t.AdvertiserOptions = l.options;
    t.AccessScopes = l.scopes;
    ASSERT_FALSE(t.Insert(Context(), conn(), Columns::Infer()));
    EXPECT_EQ(One("select access_scopes::text from connector_tiktok_attrs where id = '" + t.ID + "'"),
              l.stored_scopes);
    auto back = am::FindConnectorTiktokAttr(Context(), conn(), t.ID).value();
    EXPECT_EQ(back->AccessScopes, l.scopes);
    EXPECT_EQ(back->AdvertiserOptions, l.options);
  }

  for (NullFloat32 threshold : {NullFloat32(), NullFloat32(0.25f)}) {
    auto s = NewSourceRecord("threshold");
    s->RejectionThreshold = threshold;
    ASSERT_FALSE(s->Insert(Context(), conn(), Columns::Infer()));
    EXPECT_EQ(am::FindSource(Context(), conn(), s->ID).value()->RejectionThreshold, threshold);
  }
}

// A connector marked deleted is left out when an attribute row loads its
// connectors, while the writers of the link still reach its row.
TEST_F(AdminConnectorsTest, SoftDeletedConnectorIsNotLoadedButStillLinked) {
  auto oauth = NewOauth();
  auto dsp = std::make_shared<am::ConnectorAmazonDSPAttr>();
  dsp->OauthAttrsID = oauth->ID;
  ASSERT_FALSE(dsp->Insert(Context(), conn(), Columns::Infer()));
  auto meta = std::make_shared<am::ConnectorMetaAdsAttr>();
  meta->OauthAttrsID = oauth->ID;
  ASSERT_FALSE(meta->Insert(Context(), conn(), Columns::Infer()));
  auto live = NewConnector("live");
  auto gone = NewConnector("gone");
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  ASSERT_FALSE(dsp->AddConnectors(Context(), conn(), false, {live, gone}));
  ASSERT_FALSE(meta->SetConnector(Context(), conn(), false, gone));
  EXPECT_EQ(One("select count(*)::text from connectors where connector_amazon_dsp_attrs_id = '" + dsp->ID + "'"),
            "2");
  EXPECT_EQ(One("select connector_meta_ads_attrs_id from connectors where id = '" + gone->ID + "'"), meta->ID);

  auto dsp_read = am::FindConnectorAmazonDSPAttr(Context(), conn(), dsp->ID).value();
  ASSERT_FALSE(dsp_read->L.LoadConnectors(Context(), conn(), true, *dsp_read));
  EXPECT_THAT(IDs(dsp_read->GetConnectors()), ElementsAre(live->ID));
  EXPECT_EQ(dsp_read->Connectors().Count(Context(), conn()).value(), 1);
  ASSERT_FALSE(dsp_read->L.LoadConnectors(Context(), conn(), true, *dsp_read, {qm::WithDeleted()}));
  EXPECT_EQ(dsp_read->GetConnectors().size(), 2u);

  auto meta_read = am::ConnectorMetaAdsAttrs({qm::Where("id = ?", meta->ID), qm::Load("Connector")})
                       .One(Context(), conn())
                       .value();
  EXPECT_EQ(meta_read->GetConnector(), nullptr);
}

// Every credential column is stored as given and never reaches the debug
// trace, whatever write binds it.
TEST_F(AdminConnectorsTest, CredentialsNeverReachTheTrace) {
  auto oauth_for_rows = NewOauth();
  // Each case writes its table's credential columns with texts that begin
  // "SECRET-" through Insert, Update, Upsert and both UpdateAll forms, and
  // checks what was stored.
  struct SecretCase {
    const char* table;
    std::function<void(const Context& ctx)> run;
  };
  auto writes = [&](auto rec, const Context& ctx, const std::string& column, const std::string& value,
                    auto starter, auto stored) {
    ASSERT_FALSE(rec->Insert(ctx, conn(), Columns::Infer()));
    ASSERT_TRUE(rec->Update(ctx, conn(), Columns::Infer()).has_value());
    ASSERT_FALSE(rec->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
    using Rec = typename decltype(rec)::element_type;
    RecordSlice<Rec> list{rec};
    ASSERT_TRUE(list.UpdateAll(ctx, conn(), {{column, value + "-slice"}}).has_value());
    ASSERT_TRUE(starter().UpdateAll(ctx, conn(), {{column, value + "-query"}}).has_value());
    EXPECT_EQ(stored(rec->ID), value + "-query");
  };
  const std::vector<SecretCase> cases = {
      {"oauth_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::OauthAttr>();
         r->ClientID = "client";
         r->ClientSecret = "SECRET-client";
         r->RefreshToken = NullString("SECRET-refresh");
         r->AccessToken = NullString("SECRET-access");
         writes(r, ctx, "access_token", "SECRET-access", [] { return am::OauthAttrs(); },
                [&](const std::string& id) { return One("select access_token from oauth_attrs where id = '" + id + "'"); });
         EXPECT_EQ(One("select client_secret || refresh_token from oauth_attrs where id = '" + r->ID + "'"),
                   "SECRET-clientSECRET-refresh");
       }},
      {"connector_azure_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorAzureAttr>();
         r->AzureTenantID = "tenant";
         r->AzureClientID = "client";
         r->AzureClientSecret = "SECRET-azure";
         writes(r, ctx, "azure_client_secret", "SECRET-azure", [] { return am::ConnectorAzureAttrs(); },
                [&](const std::string& id) {
                  return One("select azure_client_secret from connector_azure_attrs where id = '" + id + "'");
                });
       }},
      {"connector_aws_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorAwsAttr>();
         r->AwsAccessKeyID = NullString("AKIA");
         r->AwsSecretKeyID = NullString("SECRET-aws");
         writes(r, ctx, "aws_secret_key_id", "SECRET-aws", [] { return am::ConnectorAwsAttrs(); },
                [&](const std::string& id) {
                  return One("select aws_secret_key_id from connector_aws_attrs where id = '" + id + "'");
                });
       }},
      {"connector_sftp_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorSFTPAttr>();
         r->Host = "sftp.example";
         r->Username = "user";
         r->Password = "SECRET-sftp";
         writes(r, ctx, "password", "SECRET-sftp", [] { return am::ConnectorSFTPAttrs(); },
                [&](const std::string& id) {
                  return One("select password from connector_sftp_attrs where id = '" + id + "'");
                });
       }},
      {"connector_cadent_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorCadentAttr>();
         r->Credentials = "SECRET-cadent";
         writes(r, ctx, "credentials", "SECRET-cadent", [] { return am::ConnectorCadentAttrs(); },
                [&](const std::string& id) {
                  return One("select credentials from connector_cadent_attrs where id = '" + id + "'");
                });
       }},
      {"connector_stackadapt_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorStackadaptAttr>();
         r->APIToken = "SECRET-stackadapt";
         writes(r, ctx, "api_token", "SECRET-stackadapt", [] { return am::ConnectorStackadaptAttrs(); },
                [&](const std::string& id) {
                  return One("select api_token from connector_stackadapt_attrs where id = '" + id + "'");
                });
       }},
      {"connector_databricks_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorDatabricksAttr>();
         r->ShareCredentialsVersion = 1;
         r->BearerToken = "SECRET-databricks";
         r->Endpoint = "https://share.example";
         r->ExpirationTime = Time::FromUnixMicros(1'900'000'000'000'000);
         writes(r, ctx, "bearer_token", "SECRET-databricks", [] { return am::ConnectorDatabricksAttrs(); },
                [&](const std::string& id) {
                  return One("select bearer_token from connector_databricks_attrs where id = '" + id + "'");
                });
       }},
      {"connector_microsoft_curate_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorMicrosoftCurateAttr>();
         r->Username = "user";
         r->Password = "SECRET-curate-password";
         r->AuthToken = "SECRET-curate-token";
         writes(r, ctx, "password", "SECRET-curate-password",
                [] { return am::ConnectorMicrosoftCurateAttrs(); }, [&](const std::string& id) {
                  return One("select password from connector_microsoft_curate_attrs where id = '" + id + "'");
                });
       }},
      {"connector_pubmatic_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorPubmaticAttr>();
         r->SFTPUsername = NullString("user");
         r->SFTPPassword = NullString("SECRET-pubmatic");
         writes(r, ctx, "sftp_password", "SECRET-pubmatic", [] { return am::ConnectorPubmaticAttrs(); },
                [&](const std::string& id) {
                  return One("select sftp_password from connector_pubmatic_attrs where id = '" + id + "'");
                });
       }},
      {"connector_snowflake_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::ConnectorSnowflakeAttr>();
         r->AccountID = "acct";
         r->Host = "h";
         r->Warehouse = "w";
         r->Region = "r";
         r->Role = "role";
         r->Password = NullString("SECRET-snowflake");
         r->OauthAttrsID = NullString(oauth_for_rows->ID);
         writes(r, ctx, "password", "SECRET-snowflake", [] { return am::ConnectorSnowflakeAttrs(); },
                [&](const std::string& id) {
                  return One("select password from connector_snowflake_attrs where id = '" + id + "'");
                });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    ClearTrace();
    c.run(Traced());
    const std::string trace_text = trace();
    EXPECT_THAT(trace_text, HasSubstr(std::string(kSecretMask)));
    EXPECT_THAT(trace_text, Not(HasSubstr("SECRET-")));
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
