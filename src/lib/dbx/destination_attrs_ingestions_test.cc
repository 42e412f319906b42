// The per-kind destination attribute tables and the source ingestion tables
// (statistics, statistics errors, file tokens) of the per-node admin layer
// against a real server: the statements they send, byte for byte, and what
// they do beyond the record family (attribute rows linked to one or to many
// destinations, soft-deleted destinations and sources left out of loaders,
// an attribute row that must name its connector, children that an ingestion
// only adds, credential columns kept out of the trace).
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
using ::testing::UnorderedElementsAre;

class DestinationAttrsIngestionsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return am::SchemaDDL(); }

  // The one value of a one-row, one-column query; "<null>" for NULL.
  std::string Text(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return "<no row>";
    const Cell c = rows->Get(0, 0);
    return c.null ? "<null>" : std::string(c.text);
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  static std::shared_ptr<am::Destination> DestinationRecord(const std::string& name) {
    auto d = std::make_shared<am::Destination>();
    d->Kind = "gcs";
    d->State = "ready";
    d->DisplayName = name;
    d->Name = name;
    return d;
  }

  static std::shared_ptr<am::Source> SourceRecord(const std::string& name) {
    auto s = std::make_shared<am::Source>();
    s->Name = name;
    s->Kind = "API";
    s->DisplayName = name;
    s->IngestionMode = "STREAM";
    return s;
  }

  static std::shared_ptr<am::SourceIngestion> IngestionRecord(const std::string& source_id,
                                                              const std::string& name) {
    auto i = std::make_shared<am::SourceIngestion>();
    i->WriteStreamName = "stream-" + name;
    i->SourceID = source_id;
    i->RejectionThreshold = 0.5f;
    i->Name = name;
    return i;
  }

  static std::shared_ptr<am::SourceIngestionStat> StatRecord(const std::string& ingestion_id,
                                                             const std::string& path) {
    auto s = std::make_shared<am::SourceIngestionStat>();
    s->SourceIngestionID = ingestion_id;
    s->FieldPath = path;
    s->FieldType = "string";
    s->PopulatedCount = 10;
    s->RejectedCount = 1;
    s->SuppressedCount = 2;
    return s;
  }

  static std::shared_ptr<am::Connector> ConnectorRecord(const std::string& name) {
    auto c = std::make_shared<am::Connector>();
    c->Name = name;
    c->DisplayName = name;
    c->Kind = "AWS";
    c->State = "READY";
    c->CreateTime = Time::FromUnixMicros(1'700'000'000'000'000);
    c->UpdateTime = c->CreateTime;
    return c;
  }
};

template <typename List>
std::vector<std::string> IDs(const List& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->ID);
  return out;
}

// The relation operations a record type offers, by name.
template <typename Ing>
constexpr bool kOnlyAddsChildren =
    requires { &Ing::AddSourceFileTokens; &Ing::AddSourceIngestionStats; &Ing::AddSourceIngestionStatsErrors; } &&
    !requires { &Ing::SetSourceFileTokens; } && !requires { &Ing::RemoveSourceFileTokens; } &&
    !requires { &Ing::SetSourceIngestionStats; } && !requires { &Ing::RemoveSourceIngestionStats; } &&
    !requires { &Ing::SetSourceIngestionStatsErrors; } && !requires { &Ing::RemoveSourceIngestionStatsErrors; };

template <typename Child>
constexpr bool kMovesButNeverUnlinks =
    requires { &Child::SetSourceIngestion; } && !requires { &Child::RemoveSourceIngestion; };

template <typename Ing>
constexpr bool kAlwaysNamesSource = requires { &Ing::SetSource; } && !requires { &Ing::RemoveSource; };

template <typename Attr>
constexpr bool kAlwaysNamesConnector =
    requires { &Attr::SetAwsConnector; } && !requires { &Attr::RemoveAwsConnector; };

// --- golden statements ---------------------------------------------------------------

// Rows are written here without the rows they point at: the statements are
// what counts.
class DestinationAttrsIngestionsGoldenTest : public DestinationAttrsIngestionsTest {
 protected:
  void SetUp() override {
    DestinationAttrsIngestionsTest::SetUp();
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

TEST_F(DestinationAttrsIngestionsGoldenTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"Amazon DSP writes: every column has a default",
       [&](const Context& ctx) {
         am::DestinationAmazonDSPAttr a;
         a.ID = "dsp-1";
         a.Region = NullString("eu");
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(a.ExportTTLDays, 0);  // read back: the default
         am::DestinationAmazonDSPAttr empty;
         ASSERT_FALSE(empty.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(empty.ID.empty());
         EXPECT_TRUE(empty.DataSourceCountries.Valid);  // '{}', read back
         am::DestinationAmazonDSPAttr countries;
         countries.DataSourceCountries = StringArray(std::vector<std::string>{});  // present, so written
         ASSERT_FALSE(countries.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DestinationAmazonDSPAttr up;
         up.ID = "dsp-1";
         up.Region = NullString("us");
         ASSERT_FALSE(up.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "destination_amazon_dsp_attrs" ("id","region") VALUES ($1,$2) RETURNING "refresh_token","advertiser_id","advertiser_name","advertiser_options","data_source_countries","export_ttl_days")",
        R"(INSERT INTO "destination_amazon_dsp_attrs" DEFAULT VALUES RETURNING "id","refresh_token","advertiser_id","advertiser_name","region","advertiser_options","data_source_countries","export_ttl_days")",
        R"(INSERT INTO "destination_amazon_dsp_attrs" ("data_source_countries") VALUES ($1) RETURNING "id","refresh_token","advertiser_id","advertiser_name","region","advertiser_options","export_ttl_days")",
        R"(UPDATE "destination_amazon_dsp_attrs" SET "refresh_token"=$1,"advertiser_id"=$2,"advertiser_name"=$3,"region"=$4,"advertiser_options"=$5,"data_source_countries"=$6,"export_ttl_days"=$7 WHERE "id"=$8)",
        R"(INSERT INTO "destination_amazon_dsp_attrs" ("id", "region") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "refresh_token" = EXCLUDED."refresh_token","advertiser_id" = EXCLUDED."advertiser_id","advertiser_name" = EXCLUDED."advertiser_name","region" = EXCLUDED."region","advertiser_options" = EXCLUDED."advertiser_options","data_source_countries" = EXCLUDED."data_source_countries","export_ttl_days" = EXCLUDED."export_ttl_days" RETURNING "id", "refresh_token", "advertiser_id", "advertiser_name", "advertiser_options", "data_source_countries", "export_ttl_days")"}},
      {"Amazon DSP reads, list writes and deletes",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::DestinationAmazonDSPAttr>();
         ASSERT_FALSE(a->Insert(plain, conn(), Columns::Infer()));
         auto b = std::make_shared<am::DestinationAmazonDSPAttr>();
         ASSERT_FALSE(b->Insert(plain, conn(), Columns::Infer()));
         am::DestinationAmazonDSPAttrSlice both{a, b};
         ASSERT_TRUE(am::FindDestinationAmazonDSPAttr(ctx, conn(), a->ID, {"id", "region"}).has_value());
         ASSERT_TRUE(am::DestinationAmazonDSPAttrExists(ctx, conn(), a->ID).value());
         ASSERT_EQ(both.UpdateAll(ctx, conn(), {{"region", "eu"}}).value(), 2);
         ASSERT_FALSE(both.ReloadAll(ctx, conn()));
         ASSERT_EQ(am::DestinationAmazonDSPAttrs({qm::Where("region = ?", "eu")}).Count(ctx, conn()).value(), 2);
         ASSERT_EQ(a->Delete(ctx, conn()).value(), 1);
         ASSERT_EQ(both.DeleteAll(ctx, conn()).value(), 1);
       },
       {R"(select "id","region" from "destination_amazon_dsp_attrs" where "id"=$1)",
        R"(select exists(select 1 from "destination_amazon_dsp_attrs" where "id"=$1 limit 1))",
        R"(UPDATE "destination_amazon_dsp_attrs" SET "region"=$1 WHERE ("id"=$2) OR ("id"=$3))",
        R"(SELECT "destination_amazon_dsp_attrs".* FROM "destination_amazon_dsp_attrs" WHERE ("id"=$1) OR ("id"=$2))",
        R"(SELECT COUNT(*) FROM "destination_amazon_dsp_attrs" WHERE (region = $1);)",
        R"(DELETE FROM "destination_amazon_dsp_attrs" WHERE "id"=$1)",
        R"(DELETE FROM "destination_amazon_dsp_attrs" WHERE ("id"=$1) OR ("id"=$2))"}},
      {"to-many destinations: query, loader, add, set, remove",
       [&](const Context& ctx) {
         am::DestinationOpenxAttr o;
         o.ID = "openx-1";
         auto d = DestinationRecord("to-many");
         d->ID = "dst-1";
         ASSERT_EQ(o.OpenxAttrDestinations().Count(ctx, conn()).value(), 0);
         ASSERT_FALSE(o.L.LoadOpenxAttrDestinations(ctx, conn(), true, o));
         ASSERT_FALSE(o.AddOpenxAttrDestinations(ctx, conn(), false, {d}));
         ASSERT_FALSE(o.SetOpenxAttrDestinations(ctx, conn(), false, {}));
         ASSERT_FALSE(o.RemoveOpenxAttrDestinations(ctx, conn(), {d}));
       },
       {R"(SELECT COUNT(*) FROM "destinations" WHERE ("destinations"."openx_attr_id"=$1) AND ("destinations"."deleted_at" is null);)",
        R"(SELECT * FROM "destinations" WHERE ("destinations"."openx_attr_id" IN ($1)) AND (destinations.deleted_at is null);)",
        R"(UPDATE "destinations" SET "openx_attr_id"=$1 WHERE "id"=$2)",
        R"(update "destinations" set "openx_attr_id" = null where "openx_attr_id" = $1)",
        R"(UPDATE "destinations" SET "openx_attr_id"=$1 WHERE "id"=$2 AND "openx_attr_id"=$3)"}},
      {"Azure Blob Storage writes and its two relations",
       [&](const Context& ctx) {
         auto a = std::make_shared<am::DestinationAzureBlobStorageAttr>();
         a->Bucket = "bucket";
         ASSERT_FALSE(a->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto up = std::make_shared<am::DestinationAzureBlobStorageAttr>();
         up->ID = a->ID;
         up->Bucket = "other";
         ASSERT_FALSE(up->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         auto f = std::make_shared<am::FileExportAttr>();
         f->ID = "file-1";
         ASSERT_FALSE(a->SetFileAttr(ctx, conn(), false, f));
         ASSERT_FALSE(a->RemoveFileAttr(ctx, conn(), f));
         auto d = DestinationRecord("azure");
         d->ID = "dst-2";
         ASSERT_FALSE(a->SetAzureAttrDestination(ctx, conn(), false, d));
         ASSERT_FALSE(a->RemoveAzureAttrDestination(ctx, conn(), d));
         a->FileAttrID = NullString("file-1");
         ASSERT_EQ(a->FileAttr().Count(ctx, conn()).value(), 0);
         ASSERT_EQ(a->AzureAttrDestination().Count(ctx, conn()).value(), 0);
         ASSERT_FALSE(a->L.LoadFileAttr(ctx, conn(), true, *a));
         ASSERT_FALSE(a->L.LoadAzureAttrDestination(ctx, conn(), true, *a));
       },
       {R"(INSERT INTO "destination_azure_blob_storage_attrs" ("bucket","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","file_attr_id")",
        R"(UPDATE "destination_azure_blob_storage_attrs" SET "bucket"=$1,"updated_at"=$2,"file_attr_id"=$3 WHERE "id"=$4)",
        // The creation time survives a conflict: it is not updated, so it is read back.
        R"(INSERT INTO "destination_azure_blob_storage_attrs" ("id", "bucket", "created_at", "updated_at") VALUES ($1,$2,$3,$4) ON CONFLICT ("id") DO UPDATE SET "bucket" = EXCLUDED."bucket","updated_at" = EXCLUDED."updated_at","file_attr_id" = EXCLUDED."file_attr_id" RETURNING "id", "created_at", "file_attr_id")",
        R"(UPDATE "destination_azure_blob_storage_attrs" SET "file_attr_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "destination_azure_blob_storage_attrs" SET "file_attr_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "destinations" SET "azure_attr_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "destinations" SET "azure_attr_id"=$1 WHERE "id"=$2 AND "azure_attr_id"=$3)",
        R"(SELECT COUNT(*) FROM "file_export_attrs" WHERE ("id" = $1);)",
        R"(SELECT COUNT(*) FROM "destinations" WHERE ("azure_attr_id" = $1) AND ("destinations"."deleted_at" is null);)",
        R"(SELECT * FROM "file_export_attrs" WHERE ("file_export_attrs"."id" IN ($1));)",
        R"(SELECT * FROM "destinations" WHERE ("destinations"."azure_attr_id" IN ($1)) AND (destinations.deleted_at is null);)"}},
      {"storage rows whose key is not the first column",
       [&](const Context& ctx) {
         am::DestinationS3Attr s;
         s.Region = "eu-west-1";
         s.Bucket = "b";
         s.AccessID = "id";
         s.SecretKey = "key";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_GT(s.Number, 0);
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Whitelist({"file_attr_id"})).value(), 1);
         am::DestinationGCSAttr g;
         g.CredentialsBlob = "blob";
         g.Bucket = "b";
         ASSERT_FALSE(g.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(g.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DestinationMagniteS3Attr m;
         m.PartnerIdentifier = "partner";
         m.Owner = "owner";
         ASSERT_FALSE(m.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "destination_s3_attrs" ("region","bucket","access_id","secret_key") VALUES ($1,$2,$3,$4) RETURNING "number","endpoint","force_path_style","id","file_attr_id","use_aws_role","metadata_fields")",
        R"(UPDATE "destination_s3_attrs" SET "number"=$1,"region"=$2,"endpoint"=$3,"bucket"=$4,"access_id"=$5,"secret_key"=$6,"force_path_style"=$7,"file_attr_id"=$8,"use_aws_role"=$9,"metadata_fields"=$10 WHERE "id"=$11)",
        R"(UPDATE "destination_s3_attrs" SET "file_attr_id"=$1 WHERE "id"=$2)",
        R"(INSERT INTO "destination_gcs_attrs" ("credentials_blob","bucket") VALUES ($1,$2) RETURNING "number","id","file_attr_id")",
        R"(UPDATE "destination_gcs_attrs" SET "number"=$1,"credentials_blob"=$2,"bucket"=$3,"file_attr_id"=$4 WHERE "id"=$5)",
        R"(INSERT INTO "destination_magnite_s3_attrs" ("partner_identifier","owner","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(UPDATE "destination_magnite_s3_attrs" SET "partner_identifier"=$1,"owner"=$2,"updated_at"=$3 WHERE "id"=$4)"}},
      {"platform rows with stamps: FreeWheel, PubMatic, Magnite, Index Exchange",
       [&](const Context& ctx) {
         am::DestinationFreewheelAttr f;
         ASSERT_FALSE(f.Insert(ctx, conn(), Columns::Infer()));  // client_id 0 is written all the same
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DestinationPubmaticAttr p;
         p.DataProviderID = "dp";
         p.Country = "DE";
         p.CookieIdentifiersFilter = StringArray{"a", "b"};
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DestinationMagniteAttr m;
         m.AccountID = "acct";
         m.CustomerName = "customer";
         ASSERT_FALSE(m.Insert(ctx.WithSkipTimestamps(), conn(), Columns::Infer()));
         EXPECT_FALSE(m.CreatedAt.IsZero());  // the database's default, read back
         am::DestinationIndexExchangeAttr ix;
         ix.SeatID = 7;
         ix.PublisherID = NullInt64(0);  // present, so written
         ASSERT_FALSE(ix.Insert(ctx, conn(), Columns::Infer()));
       },
       {R"(INSERT INTO "destination_freewheel_attrs" ("client_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","export_ttl_days")",
        R"(UPDATE "destination_freewheel_attrs" SET "client_id"=$1,"export_ttl_days"=$2,"updated_at"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "destination_pubmatic_attrs" ("data_provider_id","country","cookie_identifiers_filter","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","export_ttl_days","taxonomy_path","audience_data_path","account_id")",
        R"(UPDATE "destination_pubmatic_attrs" SET "data_provider_id"=$1,"country"=$2,"cookie_identifiers_filter"=$3,"export_ttl_days"=$4,"updated_at"=$5,"taxonomy_path"=$6,"audience_data_path"=$7,"account_id"=$8 WHERE "id"=$9)",
        R"(INSERT INTO "destination_magnite_attrs" ("account_id","customer_name") VALUES ($1,$2) RETURNING "id","data_share_setting","platform","snowflake_account","snowflake_region","export_ttl_days","created_at","updated_at")",
        R"(INSERT INTO "destination_index_exchange_attrs" ("seat_id","publisher_id","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","audience_scope","advertiser_id","path")"}},
      {"Display & Video 360: one destination per row",
       [&](const Context& ctx) {
         auto v = std::make_shared<am::DV360DestinationAttr>();
         v->AppID = "app";
         v->ExportTTLDays = 30;
         ASSERT_FALSE(v->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(v->Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DV360DestinationAttr up;
         up.ID = v->ID;
         up.AppID = "app-2";
         ASSERT_FALSE(up.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         auto d = DestinationRecord("dv360");
         d->ID = "dst-3";
         ASSERT_TRUE(v->DV360AttrDestination().Exists(ctx, conn()).has_value());
         ASSERT_FALSE(v->SetDV360AttrDestination(ctx, conn(), false, d));
         ASSERT_FALSE(v->RemoveDV360AttrDestination(ctx, conn(), d));
         am::DV360DestinationAttrSlice none;
         ASSERT_FALSE(v->L.LoadDV360AttrDestination(ctx, conn(), false, none));  // no key: no statement
       },
       {R"(INSERT INTO "dv360_destination_attrs" ("app_id","export_ttl_days") VALUES ($1,$2) RETURNING "number","advertiser_id","advertiser_options","refresh_token","id")",
        R"(UPDATE "dv360_destination_attrs" SET "number"=$1,"advertiser_id"=$2,"advertiser_options"=$3,"refresh_token"=$4,"app_id"=$5,"export_ttl_days"=$6 WHERE "id"=$7)",
        R"(INSERT INTO "dv360_destination_attrs" ("id", "app_id") VALUES ($1,$2) ON CONFLICT ("id") DO UPDATE SET "number" = EXCLUDED."number","advertiser_id" = EXCLUDED."advertiser_id","advertiser_options" = EXCLUDED."advertiser_options","refresh_token" = EXCLUDED."refresh_token","app_id" = EXCLUDED."app_id","export_ttl_days" = EXCLUDED."export_ttl_days" RETURNING "number", "advertiser_id", "advertiser_options", "refresh_token", "id", "export_ttl_days")",
        R"(SELECT COUNT(*) FROM "destinations" WHERE ("dv360_attr_id" = $1) AND ("destinations"."deleted_at" is null) LIMIT 1;)",
        R"(UPDATE "destinations" SET "dv360_attr_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "destinations" SET "dv360_attr_id"=$1 WHERE "id"=$2 AND "dv360_attr_id"=$3)"}},
      {"TikTok and The Trade Desk rows",
       [&](const Context& ctx) {
         am::TiktokDestinationAttr t;
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::TiktokDestinationAttrExists(ctx, conn(), t.ID).value());
         am::TTDDestinationAttr d;
         d.AdvertiserID = "adv";
         d.AdvertiserSecretKey = "key";
         d.TDID = NullString("td");
         ASSERT_FALSE(d.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::TTDDestinationAttrExists(ctx, conn(), d.ID).value());
       },
       {R"(INSERT INTO "tiktok_destination_attrs" DEFAULT VALUES RETURNING "number","advertiser_id","id")",
        R"(select exists(select 1 from "tiktok_destination_attrs" where "id"=$1 limit 1))",
        R"(INSERT INTO "ttd_destination_attrs" ("advertiser_id","advertiser_secret_key","td_id") VALUES ($1,$2,$3) RETURNING "number","id","ramp_id","export_ttl_days","data_provider_id","data_provider_secret","integration")",
        R"(select exists(select 1 from "ttd_destination_attrs" where "id"=$1 limit 1))"}},
      {"source ingestion writes and its relations to source, insight and match result",
       [&](const Context& ctx) {
         auto i = IngestionRecord("src-1", "run");
         ASSERT_FALSE(i->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_FALSE(i->ID.empty());
         ASSERT_EQ(i->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(i->Source().One(ctx, conn()).error() == ErrNoRows());
         ASSERT_TRUE(i->DSTSourceIngestionMatchResult().One(ctx, conn()).error() == ErrNoRows());
         ASSERT_FALSE(i->L.LoadSource(ctx, conn(), true, *i));
         ASSERT_FALSE(i->L.LoadDSTSourceIngestionMatchResult(ctx, conn(), true, *i));
         auto s = SourceRecord("owner");
         s->ID = "src-2";
         ASSERT_FALSE(i->SetSource(ctx, conn(), false, s));
         auto m = std::make_shared<am::MatchResult>();
         m->ID = "mr-1";
         ASSERT_FALSE(i->SetDSTSourceIngestionMatchResult(ctx, conn(), false, m));
         ASSERT_FALSE(i->RemoveDSTSourceIngestionMatchResult(ctx, conn(), m));
       },
       {R"(INSERT INTO "source_ingestions" ("created_at","updated_at","write_stream_name","source_id","rejection_threshold","name") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","records","ingested_records","started_at","finished_at","state","suppressed_records","error_message","cached_insight_id","id","attempt_count")",
        R"(UPDATE "source_ingestions" SET "number"=$1,"records"=$2,"ingested_records"=$3,"started_at"=$4,"finished_at"=$5,"updated_at"=$6,"state"=$7,"suppressed_records"=$8,"error_message"=$9,"write_stream_name"=$10,"cached_insight_id"=$11,"source_id"=$12,"rejection_threshold"=$13,"attempt_count"=$14,"name"=$15 WHERE "id"=$16)",
        R"(SELECT "sources".* FROM "sources" WHERE ("id" = $1) AND ("sources"."deleted_at" is null) LIMIT 1;)",
        R"(SELECT "match_results".* FROM "match_results" WHERE ("dst_source_ingestion_id" = $1) LIMIT 1;)",
        R"(SELECT * FROM "sources" WHERE ("sources"."id" IN ($1)) AND (sources.deleted_at is null);)",
        R"(SELECT * FROM "match_results" WHERE ("match_results"."dst_source_ingestion_id" IN ($1));)",
        R"(UPDATE "source_ingestions" SET "source_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "match_results" SET "dst_source_ingestion_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "match_results" SET "dst_source_ingestion_id"=$1 WHERE "id"=$2 AND "dst_source_ingestion_id"=$3)"}},
      {"ingestion children: inserts, the ingestion's lists, adding",
       [&](const Context& ctx) {
         ASSERT_FALSE(StatRecord("ing-1", "traits.a")->Insert(ctx, conn(), Columns::Infer()));
         am::SourceIngestionStatsError e;
         e.SourceIngestionID = "ing-1";
         e.FieldPath = "traits.a";
         e.ErrorMessage = "bad value";
         e.ErrorCount = 3;
         ASSERT_FALSE(e.Insert(ctx, conn(), Columns::Infer()));
         am::SourceFileToken t;
         t.Token = "tok";
         t.FileName = "profiles.csv";
         t.SourceIngestionID = "ing-1";
         ASSERT_FALSE(t.Insert(ctx, conn(), Columns::Infer()));
         auto i = IngestionRecord("src-1", "children");
         i->ID = "ing-2";
         ASSERT_EQ(i->SourceIngestionStats().Count(ctx, conn()).value(), 0);
         ASSERT_FALSE(i->L.LoadSourceFileTokens(ctx, conn(), true, *i));
         ASSERT_FALSE(i->L.LoadSourceIngestionStatsErrors(ctx, conn(), true, *i));
         auto moved = std::make_shared<am::SourceFileToken>(t);
         ASSERT_FALSE(i->AddSourceFileTokens(ctx, conn(), false, {moved}));
         ASSERT_FALSE(moved->SetSourceIngestion(ctx, conn(), false, i));
       },
       {R"(INSERT INTO "source_ingestion_stats" ("source_ingestion_id","field_path","field_type","populated_count","rejected_count","suppressed_count","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "id","field_index")",
        R"(INSERT INTO "source_ingestion_stats_errors" ("source_ingestion_id","field_path","error_message","error_count","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","field_index","error_rows")",
        R"(INSERT INTO "source_file_tokens" ("token","file_name","source_ingestion_id") VALUES ($1,$2,$3) RETURNING "id","bytes_size")",
        R"(SELECT COUNT(*) FROM "source_ingestion_stats" WHERE ("source_ingestion_stats"."source_ingestion_id"=$1);)",
        R"(SELECT * FROM "source_file_tokens" WHERE ("source_file_tokens"."source_ingestion_id" IN ($1));)",
        R"(SELECT * FROM "source_ingestion_stats_errors" WHERE ("source_ingestion_stats_errors"."source_ingestion_id" IN ($1));)",
        R"(UPDATE "source_file_tokens" SET "source_ingestion_id"=$1 WHERE "id"=$2)",
        R"(UPDATE "source_file_tokens" SET "source_ingestion_id"=$1 WHERE "id"=$2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- what the tables do beyond the family ----------------------------------------------

// A GCS row serves one destination, a Cadent row several: each link writes
// the destination's reference column and fills the holders on both sides.
TEST_F(DestinationAttrsIngestionsTest, LinksToOneAndToManyDestinationsFillBothHolders) {
  auto gcs = std::make_shared<am::DestinationGCSAttr>();
  gcs->CredentialsBlob = "blob";
  gcs->Bucket = "gs://bucket";
  gcs = Inserted(gcs);
  auto solo = Inserted(DestinationRecord("solo"));

  ClearTrace();
  ASSERT_FALSE(gcs->SetGCSAttrDestination(Traced(), conn(), false, solo));
  auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(UPDATE "destinations" SET "gcs_attr_id"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[0].args, "[" + gcs->ID + " " + solo->ID + "]");
  EXPECT_EQ(Text("select gcs_attr_id from destinations where id = '" + solo->ID + "'"), gcs->ID);
  EXPECT_EQ(solo->GCSAttrID, NullString(gcs->ID));
  EXPECT_EQ(gcs->GetGCSAttrDestination(), solo);
  EXPECT_EQ(solo->GetGCSAttr(), gcs);

  // One destination at most names a GCS row.
  auto second = Inserted(DestinationRecord("second"));
  Error err = gcs->SetGCSAttrDestination(Context(), conn(), false, second);
  EXPECT_THAT(err.Message(), HasSubstr("destinations_gcs_attr_id_key"));
  EXPECT_EQ(Text("select gcs_attr_id from destinations where id = '" + second->ID + "'"), "<null>");

  auto cadent = std::make_shared<am::DestinationCadentAttr>();
  cadent->Bucket = "gs://cadent";
  cadent = Inserted(cadent);
  auto first = Inserted(DestinationRecord("first"));
  ClearTrace();
  ASSERT_FALSE(cadent->AddCadentAttrDestinations(Traced(), conn(), false, {first, second}));
  sent = TracedStatements();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sql, R"(UPDATE "destinations" SET "cadent_attr_id"=$1 WHERE "id"=$2)");
  EXPECT_EQ(sent[0].args, "[" + cadent->ID + " " + first->ID + "]");
  EXPECT_EQ(sent[1].args, "[" + cadent->ID + " " + second->ID + "]");
  EXPECT_EQ(Text("select count(*) from destinations where cadent_attr_id = '" + cadent->ID + "'"), "2");
  EXPECT_THAT(IDs(cadent->GetCadentAttrDestinations()), ElementsAre(first->ID, second->ID));
  EXPECT_EQ(first->GetCadentAttr(), cadent);
  EXPECT_EQ(second->GetCadentAttr(), cadent);

  // Loaded back from the database, both ways.
  auto read = am::FindDestinationCadentAttr(Context(), conn(), cadent->ID).value();
  ASSERT_FALSE(read->L.LoadCadentAttrDestinations(Context(), conn(), true, *read));
  EXPECT_THAT(IDs(read->GetCadentAttrDestinations()), UnorderedElementsAre(first->ID, second->ID));
  EXPECT_EQ(read->GetCadentAttrDestinations()[0]->GetCadentAttr(), read);
  auto via = am::Destinations({qm::Where("id = ?", solo->ID), qm::Load("GCSAttr")}).One(Context(), conn()).value();
  ASSERT_NE(via->GetGCSAttr(), nullptr);
  EXPECT_EQ(via->GetGCSAttr()->GetGCSAttrDestination(), via);
  EXPECT_EQ(via->GetGCSAttr()->CredentialsBlob, "blob");
}

// PubMatic rows load only live destinations, while detaching reaches the
// deleted ones too.
TEST_F(DestinationAttrsIngestionsTest, PubmaticLoadersLeaveOutSoftDeletedDestinations) {
  auto p = std::make_shared<am::DestinationPubmaticAttr>();
  p->DataProviderID = "dp";
  p->Country = "FR";
  p->CookieIdentifiersFilter = StringArray(std::vector<std::string>{});
  p = Inserted(p);
  auto other = std::make_shared<am::DestinationPubmaticAttr>(*p);
  other->ID.clear();
  other = Inserted(other);
  auto live = Inserted(DestinationRecord("live"));
  auto gone = Inserted(DestinationRecord("gone"));
  auto elsewhere = Inserted(DestinationRecord("elsewhere"));
  ASSERT_FALSE(p->AddPubmaticAttrDestinations(Context(), conn(), false, {live, gone}));
  ASSERT_FALSE(other->AddPubmaticAttrDestinations(Context(), conn(), false, {elsewhere}));
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  auto one = am::FindDestinationPubmaticAttr(Context(), conn(), p->ID).value();
  ASSERT_FALSE(one->L.LoadPubmaticAttrDestinations(Context(), conn(), true, *one));
  EXPECT_THAT(IDs(one->GetPubmaticAttrDestinations()), ElementsAre(live->ID));
  EXPECT_EQ(one->PubmaticAttrDestinations().Count(Context(), conn()).value(), 1);

  auto list = am::DestinationPubmaticAttrs({qm::OrderBy("id")}).All(Context(), conn()).value();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_FALSE(list[0]->L.LoadPubmaticAttrDestinations(Context(), conn(), false, list));
  for (const auto& r : list) {
    SCOPED_TRACE(r->ID);
    EXPECT_THAT(IDs(r->GetPubmaticAttrDestinations()),
                ElementsAre(r->ID == p->ID ? live->ID : elsewhere->ID));
  }
  auto eager = am::DestinationPubmaticAttrs({qm::Where("id = ?", p->ID), qm::Load("PubmaticAttrDestinations")})
                   .One(Context(), conn())
                   .value();
  EXPECT_THAT(IDs(eager->GetPubmaticAttrDestinations()), ElementsAre(live->ID));
  ASSERT_FALSE(one->L.LoadPubmaticAttrDestinations(Context(), conn(), true, *one, {qm::WithDeleted()}));
  EXPECT_THAT(IDs(one->GetPubmaticAttrDestinations()), UnorderedElementsAre(live->ID, gone->ID));

  // Setting the relation to nothing detaches every destination of the row, the deleted one too.
  ASSERT_FALSE(one->SetPubmaticAttrDestinations(Context(), conn(), false, {}));
  EXPECT_EQ(Text("select count(*) from destinations where pubmatic_attr_id = '" + p->ID + "'"), "0");
  EXPECT_EQ(Text("select pubmatic_attr_id from destinations where id = '" + elsewhere->ID + "'"), other->ID);
  EXPECT_THAT(one->GetPubmaticAttrDestinations(), IsEmpty());
}

// A Microsoft Curate row must name its AWS connector: the link is set, never
// removed, and a deleted connector is not loaded.
TEST_F(DestinationAttrsIngestionsTest, MicrosoftCurateRowAlwaysNamesItsConnector) {
  auto c = Inserted(ConnectorRecord("aws"));
  auto curate = std::make_shared<am::DestinationMicrosoftCurateAttr>();
  curate->AwsConnectorID = c->ID;
  curate->AwsS3Region = "us-east-1";
  curate = Inserted(curate);
  static_assert(kAlwaysNamesConnector<am::DestinationMicrosoftCurateAttr>);

  auto fresh = ConnectorRecord("aws-2");
  ASSERT_FALSE(curate->SetAwsConnector(Context(), conn(), true, fresh));  // inserts the connector first
  EXPECT_EQ(curate->AwsConnectorID, fresh->ID);
  EXPECT_EQ(Text("select aws_connector_id from destination_microsoft_curate_attrs where id = '" + curate->ID + "'"),
            fresh->ID);
  EXPECT_THAT(IDs(fresh->GetAwsConnectorDestinationMicrosoftCurateAttrs()), ElementsAre(curate->ID));

  auto missing = std::make_shared<am::DestinationMicrosoftCurateAttr>();
  missing->AwsS3Region = "us-east-1";
  EXPECT_THAT(missing->Insert(Context(), conn(), Columns::Infer()).Message(),  // no connector named
              HasSubstr("destination_microsoft_curate_attrs_aws_connector_id_fkey"));

  ASSERT_EQ(fresh->Delete(Context(), conn(), false).value(), 1);
  auto read = am::FindDestinationMicrosoftCurateAttr(Context(), conn(), curate->ID).value();
  ASSERT_FALSE(read->L.LoadAwsConnector(Context(), conn(), true, *read));
  EXPECT_EQ(read->GetAwsConnector(), nullptr);
  EXPECT_EQ(read->AwsConnector().Count(Context(), conn()).value(), 0);
}

// Statistics, error samples and file tokens belong to one ingestion each: the
// ingestion adds children (moving them from another ingestion), never sets or
// removes them, and a child can be moved but not unlinked.
TEST_F(DestinationAttrsIngestionsTest, IngestionChildrenAreOnlyAdded) {
  static_assert(kOnlyAddsChildren<am::SourceIngestion>);
  static_assert(kMovesButNeverUnlinks<am::SourceIngestionStat>);
  static_assert(kMovesButNeverUnlinks<am::SourceIngestionStatsError>);
  static_assert(kMovesButNeverUnlinks<am::SourceFileToken>);

  auto source = Inserted(SourceRecord("feed"));
  auto first = Inserted(IngestionRecord(source->ID, "first"));
  auto second = Inserted(IngestionRecord(source->ID, "second"));
  auto a = Inserted(StatRecord(first->ID, "traits.a"));
  auto b = StatRecord("", "traits.b");

  // Added with the insert flag, a new child takes the ingestion's key; without
  // it, a stored child moves over.
  ASSERT_FALSE(second->AddSourceIngestionStats(Context(), conn(), true, {b}));
  ASSERT_FALSE(second->AddSourceIngestionStats(Context(), conn(), false, {a}));
  EXPECT_EQ(b->SourceIngestionID, second->ID);
  EXPECT_EQ(a->SourceIngestionID, second->ID);
  EXPECT_EQ(Text("select count(*) from source_ingestion_stats where source_ingestion_id = '" + second->ID + "'"),
            "2");
  EXPECT_THAT(IDs(second->GetSourceIngestionStats()), ElementsAre(b->ID, a->ID));
  EXPECT_EQ(a->GetSourceIngestion(), second);

  am::SourceIngestionSlice both{am::FindSourceIngestion(Context(), conn(), first->ID).value(),
                                am::FindSourceIngestion(Context(), conn(), second->ID).value()};
  ASSERT_FALSE(both[0]->L.LoadSourceIngestionStats(Context(), conn(), false, both));
  EXPECT_THAT(both[0]->GetSourceIngestionStats(), IsEmpty());
  EXPECT_THAT(IDs(both[1]->GetSourceIngestionStats()), UnorderedElementsAre(a->ID, b->ID));
  EXPECT_EQ(both[1]->GetSourceIngestionStats()[0]->GetSourceIngestion(), both[1]);

  // A child with no ingestion is refused by the database.
  am::SourceFileToken orphan;
  orphan.Token = "tok";
  orphan.FileName = "f.csv";
  EXPECT_THAT(orphan.Insert(Context(), conn(), Columns::Infer()).Message(),
              HasSubstr("source_file_tokens_source_ingestion_id_fkey"));
  // Deleting the ingestion takes its children along.
  ASSERT_EQ(second->Delete(Context(), conn()).value(), 1);
  EXPECT_EQ(Text("select count(*) from source_ingestion_stats"), "0");
}

// An ingestion's source is never null and a deleted source is not loaded;
// a match result names at most one ingestion as its destination.
TEST_F(DestinationAttrsIngestionsTest, IngestionSourceAndMatchResult) {
  static_assert(kAlwaysNamesSource<am::SourceIngestion>);
  auto live = Inserted(SourceRecord("live"));
  auto gone = Inserted(SourceRecord("gone"));
  auto i = Inserted(IngestionRecord(live->ID, "run"));
  auto j = Inserted(IngestionRecord(gone->ID, "other"));
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  am::SourceIngestionSlice list{i, j};
  ASSERT_FALSE(i->L.LoadSource(Context(), conn(), false, list));
  ASSERT_NE(i->GetSource(), nullptr);
  EXPECT_EQ(i->GetSource()->ID, live->ID);
  EXPECT_THAT(IDs(i->GetSource()->GetSourceIngestions()), ElementsAre(i->ID));
  EXPECT_EQ(j->GetSource(), nullptr);
  EXPECT_TRUE(j->Source().One(Context(), conn()).error() == ErrNoRows());

  auto m = std::make_shared<am::MatchResult>();
  m->RunAt = Time::FromUnixMicros(1'700'000'000'000'000);
  m->UUID = "uuid-1";
  m->MatchID = "match-1";
  m->DSTSourceIngestionID = NullString(i->ID);
  ASSERT_FALSE(DropForeignKeys());  // no match row: the match is not part of this test
  m = Inserted(m);
  ASSERT_FALSE(j->L.LoadDSTSourceIngestionMatchResult(Context(), conn(), false, list));
  ASSERT_NE(i->GetDSTSourceIngestionMatchResult(), nullptr);
  EXPECT_EQ(i->GetDSTSourceIngestionMatchResult()->ID, m->ID);
  EXPECT_EQ(i->GetDSTSourceIngestionMatchResult()->GetDSTSourceIngestion(), i);
  EXPECT_EQ(j->GetDSTSourceIngestionMatchResult(), nullptr);

  // A second match result may not name the same ingestion.
  auto again = std::make_shared<am::MatchResult>(*m);
  again->ID.clear();
  again->R.reset();
  EXPECT_THAT(again->Insert(Context(), conn(), Columns::Infer()).Message(),
              HasSubstr("match_results_dst_source_ingestion_id_key"));

  ASSERT_FALSE(i->RemoveDSTSourceIngestionMatchResult(Context(), conn(), i->GetDSTSourceIngestionMatchResult()));
  EXPECT_EQ(Text("select dst_source_ingestion_id from match_results where id = '" + m->ID + "'"), "<null>");
  EXPECT_EQ(i->GetDSTSourceIngestionMatchResult(), nullptr);
}

std::string Msg(const Error& e) { return e ? e.Message() : "<ok>"; }
template <typename T>
std::string Msg(const Result<T>& r) {
  return r ? "<ok>" : r.error().Message();
}

// The family's messages name the table in its three forms; the Display &
// Video 360 table, whose record name begins with an initialism, shows them.
// Its table and the destinations are dropped, so every statement fails.
TEST_F(DestinationAttrsIngestionsTest, MessagesNameTheTableInItsThreeForms) {
  ASSERT_FALSE(conn().ExecScript(Context(), R"(DROP TABLE "dv360_destination_attrs", "destinations" CASCADE)"));
  auto v = std::make_shared<am::DV360DestinationAttr>();
  v->ID = "dv-1";
  am::DV360DestinationAttrSlice list{v};
  auto d = DestinationRecord("gone");
  d->ID = "dst-1";
  const TableDef& t = am::DV360DestinationAttr::Table();
  struct MessageCase {
    std::function<std::string()> run;
    std::string want;  // the whole message, or, ending in ": ", what precedes the cause
  };
  const Context ctx;
  const std::vector<MessageCase> cases = {
      {[&] { return Msg(am::DV360DestinationAttrs().One(ctx, conn())); },
       "models: failed to execute a one query for dv360_destination_attrs: "},
      {[&] { return Msg(am::DV360DestinationAttrs().All(ctx, conn())); },
       "models: failed to assign all query results to DV360DestinationAttr slice: "},
      {[&] { return Msg(am::DV360DestinationAttrs().Count(ctx, conn())); },
       "models: failed to count dv360_destination_attrs rows: "},
      {[&] { return Msg(am::DV360DestinationAttrs().Exists(ctx, conn())); },
       "models: failed to check if dv360_destination_attrs exists: "},
      {[&] { return Msg(am::FindDV360DestinationAttr(ctx, conn(), "dv-1")); },
       "models: unable to select from dv360_destination_attrs: "},
      {[&] { return Msg(v->Insert(ctx, conn(), Columns::Infer())); },
       "models: unable to insert into dv360_destination_attrs: "},
      {[&] { return Msg(v->Update(ctx, conn(), Columns::Infer())); },
       "models: unable to update dv360_destination_attrs row: "},
      {[&] { return Msg(v->Update(ctx, conn(), Columns::Whitelist({}))); },
       "models: unable to update dv360_destination_attrs, could not build whitelist"},
      {[&] { return Msg(am::DV360DestinationAttrs().UpdateAll(ctx, conn(), {{"app_id", "x"}})); },
       "models: unable to update all for dv360_destination_attrs: "},
      {[&] { return Msg(list.UpdateAll(ctx, conn(), {{"app_id", "x"}})); },
       "models: unable to update all in dv360DestinationAttr slice: "},
      {[&] { return Msg(list.UpdateAll(ctx, conn(), {})); },
       "models: update all requires at least one column argument"},
      {[&] { return Msg(v->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer())); },
       "models: unable to upsert dv360_destination_attrs: "},
      {[&] { return Msg(v->Upsert(ctx, conn(), true, {}, Columns::Whitelist({}), Columns::Infer())); },
       "models: unable to upsert dv360_destination_attrs, could not build update column list"},
      {[&] { return Msg(v->Delete(ctx, conn())); }, "models: unable to delete from dv360_destination_attrs: "},
      {[&] { return Msg(am::DV360DestinationAttrs().DeleteAll(ctx, conn())); },
       "models: unable to delete all from dv360_destination_attrs: "},
      {[&] { return Msg(list.DeleteAll(ctx, conn())); },
       "models: unable to delete all from dv360DestinationAttr slice: "},
      {[&] { return Msg(list.ReloadAll(ctx, conn())); }, "models: unable to reload all in DV360DestinationAttrSlice: "},
      {[&] { return Msg(am::DV360DestinationAttrExists(ctx, conn(), "dv-1")); },
       "models: unable to check if dv360_destination_attrs exists: "},
      {[&] { return Msg(InsertRow(t, nullptr, ctx, conn(), Columns::Infer())); },
       "models: no dv360_destination_attrs provided for insertion"},
      {[&] { return Msg(UpsertRow(t, nullptr, ctx, conn(), true, {}, Columns::Infer(), Columns::Infer(), {})); },
       "models: no dv360_destination_attrs provided for upsert"},
      {[&] { return Msg(DeleteRow(t, nullptr, ctx, conn(), true)); },
       "models: no DV360DestinationAttr provided for delete"},
      {[&] { return Msg(am::dv360DestinationAttrQuery().DeleteAll(ctx, conn())); },
       "models: no dv360DestinationAttrQuery provided for delete all"},
      {[&] { return Msg(v->L.LoadDV360AttrDestination(ctx, conn(), true, *v)); }, "failed to eager load Destination: "},
      {[&] { return Msg(v->SetDV360AttrDestination(ctx, conn(), false, d)); }, "failed to update foreign table: "},
      {[&] { return Msg(v->SetDV360AttrDestination(ctx, conn(), true, d)); }, "failed to insert into foreign table: "},
      {[&] { return Msg(v->RemoveDV360AttrDestination(ctx, conn(), d)); }, "failed to update local table: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string got = c.run();
    if (c.want.ends_with(": ")) {
      EXPECT_THAT(got, ::testing::StartsWith(c.want));
      EXPECT_GT(got.size(), c.want.size());  // the cause follows
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

// Every credential column is stored as given and never reaches the debug
// trace, whatever write binds it.
TEST_F(DestinationAttrsIngestionsTest, CredentialsNeverReachTheTrace) {
  struct SecretCase {
    const char* table;
    std::function<void(const Context& ctx)> run;
  };
  // Writes the record through Insert, Update, Upsert and both UpdateAll forms
  // (the last two setting `column` to `value`), then reads the column back.
  auto writes = [&](auto rec, const Context& ctx, const char* table, const std::string& column,
                    const std::string& value, auto starter) {
    ASSERT_FALSE(rec->Insert(ctx, conn(), Columns::Infer()));
    ASSERT_TRUE(rec->Update(ctx, conn(), Columns::Infer()).has_value());
    ASSERT_FALSE(rec->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
    using Rec = typename decltype(rec)::element_type;
    RecordSlice<Rec> list{rec};
    ASSERT_TRUE(list.UpdateAll(ctx, conn(), {{column, value + "-slice"}}).has_value());
    ASSERT_TRUE(starter().UpdateAll(ctx, conn(), {{column, value + "-query"}}).has_value());
    EXPECT_EQ(Text("select " + column + " from " + table + " where id = '" + rec->ID + "'"), value + "-query");
  };
  const std::vector<SecretCase> cases = {
      {"destination_amazon_dsp_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DestinationAmazonDSPAttr>();
         r->RefreshToken = NullString("SECRET-dsp");
         writes(r, ctx, "destination_amazon_dsp_attrs", "refresh_token", "SECRET-dsp",
                [] { return am::DestinationAmazonDSPAttrs(); });
       }},
      {"destination_gcs_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DestinationGCSAttr>();
         r->CredentialsBlob = "SECRET-gcs";
         r->Bucket = "b";
         writes(r, ctx, "destination_gcs_attrs", "credentials_blob", "SECRET-gcs",
                [] { return am::DestinationGCSAttrs(); });
       }},
      {"destination_s3_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DestinationS3Attr>();
         r->Region = "eu";
         r->Bucket = "b";
         r->AccessID = "SECRET-s3-access";
         r->SecretKey = "SECRET-s3-key";
         writes(r, ctx, "destination_s3_attrs", "secret_key", "SECRET-s3-key",
                [] { return am::DestinationS3Attrs(); });
         EXPECT_EQ(Text("select access_id from destination_s3_attrs where id = '" + r->ID + "'"),
                   "SECRET-s3-access");
       }},
      {"dv360_destination_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DV360DestinationAttr>();
         r->RefreshToken = NullString("SECRET-dv360");
         writes(r, ctx, "dv360_destination_attrs", "refresh_token", "SECRET-dv360",
                [] { return am::DV360DestinationAttrs(); });
       }},
      {"ttd_destination_attrs",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::TTDDestinationAttr>();
         r->AdvertiserID = "adv";
         r->AdvertiserSecretKey = "SECRET-ttd-key";
         r->DataProviderSecret = "SECRET-ttd-provider";
         writes(r, ctx, "ttd_destination_attrs", "data_provider_secret", "SECRET-ttd-provider",
                [] { return am::TTDDestinationAttrs(); });
         EXPECT_EQ(Text("select advertiser_secret_key from ttd_destination_attrs where id = '" + r->ID + "'"),
                   "SECRET-ttd-key");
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
