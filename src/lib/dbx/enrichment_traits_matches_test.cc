// The data hub, enrichment and attribute-catalogue tables, expressions and
// the trait and event tables, matches and look-alike models of the per-node
// admin layer against a real server: the statements they send, byte for
// byte, and what a table does beyond the record family (a key-only table, a
// key of three columns and lists of them, a node-keyed table, record-only
// tables, a relation keyed by name, soft-deleted targets of loaders).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
using ::testing::IsEmpty;

class EnrichmentTraitsMatchesTest : public testing::PgTest {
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

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }

  std::shared_ptr<am::Expression> NewExpression(const std::string& text) {
    auto e = std::make_shared<am::Expression>();
    e->Expression = text;
    return Inserted(e);
  }

  std::shared_ptr<am::Audience> NewAudience(const std::string& expression_id) {
    auto a = std::make_shared<am::Audience>();
    a->ExpressionID = expression_id;
    return Inserted(a);
  }

  static std::shared_ptr<am::TraitSchema> TraitSchemaRecord(const std::string& name) {
    auto t = std::make_shared<am::TraitSchema>();
    t->Key = name + "-key";
    t->BigqueryColumnName = name + "_col";
    t->Schema = JSON{"{}"};
    t->Name = name;
    return t;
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
class EnrichmentTraitsMatchesGoldenTest : public EnrichmentTraitsMatchesTest {
 protected:
  void SetUp() override {
    EnrichmentTraitsMatchesTest::SetUp();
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

TEST_F(EnrichmentTraitsMatchesGoldenTest, StatementsAsSent) {
  const Context plain;
  const std::vector<GoldenCase> cases = {
      {"data hub provider insert and update",
       [&](const Context& ctx) {
         am::DatahubProvider p;
         p.Name = "n";
         p.Kind = "k";
         p.ProviderNodeID = "node";
         p.ReturnIdentifierType = "rid";
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "datahub_providers" ("name","kind","provider_node_id","return_identifier_type") VALUES ($1,$2,$3,$4) RETURNING "id","display_name","supported_resolver_matchers","identifier_type","visible_for_tenants","key_identifier_prefixes","contract_id","matcher_type")",
        R"(UPDATE "datahub_providers" SET "name"=$1,"kind"=$2,"provider_node_id"=$3,"display_name"=$4,"supported_resolver_matchers"=$5,"identifier_type"=$6,"visible_for_tenants"=$7,"return_identifier_type"=$8,"key_identifier_prefixes"=$9,"contract_id"=$10,"matcher_type"=$11 WHERE "id"=$12)"}},
      {"identifier mapping: a key of three columns",
       [&](const Context& ctx) {
         auto m = std::make_shared<am::DatahubProviderEidMapping>();
         m->DatahubProviderID = "p1";
         m->IdentifierTypeID = "it1";
         m->EidSource = "src";
         m->Number = 7;
         m->DisplayName = "d";
         ASSERT_FALSE(m->Insert(plain, conn(), Columns::Infer()));
         ASSERT_TRUE(am::FindDatahubProviderEidMapping(ctx, conn(), "p1", m->EidMappingKind, "it1").has_value());
         ASSERT_EQ(m->Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::DatahubProviderEidMappingSlice list{m, m};
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 1);
       },
       {R"(select * from "datahub_provider_eid_mappings" where "datahub_provider_id"=$1 AND "eid_mapping_kind"=$2 AND "identifier_type_id"=$3)",
        R"(UPDATE "datahub_provider_eid_mappings" SET "eid_source"=$1,"number"=$2,"match_method"=$3,"atype"=$4,"display_name"=$5,"visible_for_tenants"=$6,"rank_group"=$7,"ortb_ext_field"=$8 WHERE "datahub_provider_id"=$9 AND "eid_mapping_kind"=$10 AND "identifier_type_id"=$11)",
        R"(DELETE FROM "datahub_provider_eid_mappings" WHERE ("datahub_provider_id"=$1 AND "eid_mapping_kind"=$2 AND "identifier_type_id"=$3) OR ("datahub_provider_id"=$4 AND "eid_mapping_kind"=$5 AND "identifier_type_id"=$6))"}},
      {"provider request: the key is the only column",
       [&](const Context& ctx) {
         auto r = std::make_shared<am::DatahubProviderRequest>();
         r->DatahubProviderID = "p1";
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Whitelist({"datahub_provider_id"})).value(), 1);
         ASSERT_FALSE(r->Upsert(ctx, conn(), false, {}, Columns::Infer(), Columns::Infer()));
         auto a = std::make_shared<am::DatahubProviderRequest>();
         a->DatahubProviderID = "a";
         auto b = std::make_shared<am::DatahubProviderRequest>();
         b->DatahubProviderID = "b";
         am::DatahubProviderRequestSlice three{r, a, b};
         ASSERT_EQ(three.UpdateAll(ctx, conn(), {{"datahub_provider_id", "p2"}}).value(), 1);
       },
       {R"(INSERT INTO "datahub_provider_requests" ("datahub_provider_id") VALUES ($1))",
        R"(UPDATE "datahub_provider_requests" SET "datahub_provider_id"=$1 WHERE "datahub_provider_id"=$2)",
        R"(INSERT INTO "datahub_provider_requests" ("datahub_provider_id") VALUES ($1) ON CONFLICT  DO NOTHING RETURNING "datahub_provider_id")",
        R"(UPDATE "datahub_provider_requests" SET "datahub_provider_id"=$1 WHERE ("datahub_provider_id"=$2) OR ("datahub_provider_id"=$3) OR ("datahub_provider_id"=$4))"}},
      {"provider relations re-key the rows that hold the provider",
       [&](const Context& ctx) {
         auto p = std::make_shared<am::DatahubProvider>();
         p->ID = "p9";
         auto m = std::make_shared<am::DatahubProviderEidMapping>();
         m->DatahubProviderID = "p1";
         m->EidMappingKind = "k";
         m->IdentifierTypeID = "it";
         ASSERT_FALSE(m->SetDatahubProvider(ctx, conn(), false, p));
         EXPECT_EQ(m->DatahubProviderID, "p9");
         auto r = std::make_shared<am::DatahubProviderRequest>();
         r->DatahubProviderID = "p1";
         ASSERT_FALSE(p->AddDatahubProviderRequests(ctx, conn(), false, {r}));
         EXPECT_EQ(r->DatahubProviderID, "p9");
         ASSERT_FALSE(p->L.LoadNodeDatahubProviders(ctx, conn(), true, *p));
       },
       {R"(UPDATE "datahub_provider_eid_mappings" SET "datahub_provider_id"=$1 WHERE "datahub_provider_id"=$2 AND "eid_mapping_kind"=$3 AND "identifier_type_id"=$4)",
        R"(UPDATE "datahub_provider_requests" SET "datahub_provider_id"=$1 WHERE "datahub_provider_id"=$2)",
        R"(SELECT * FROM "node_datahub_providers" WHERE ("node_datahub_providers"."datahub_provider_id" IN ($1));)"}},
      {"node provider settings: keyed by the provider in the node's layer",
       [&](const Context& ctx) {
         am::NodeDatahubProvider n;
         n.DatahubProviderID = "p1";
         ASSERT_FALSE(n.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_TRUE(n.Enabled);  // the database default, read back
         ASSERT_EQ(n.Update(ctx, conn(), Columns::Infer()).value(), 1);
         n.Rank = 5;
         ASSERT_FALSE(n.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "node_datahub_providers" ("datahub_provider_id") VALUES ($1) RETURNING "enabled","max_enriched_hem_count","rank","disabled_resolver_matchers","enabled_eid_mappings","key_identifier_mapping")",
        R"(UPDATE "node_datahub_providers" SET "enabled"=$1,"max_enriched_hem_count"=$2,"rank"=$3,"disabled_resolver_matchers"=$4,"enabled_eid_mappings"=$5,"key_identifier_mapping"=$6 WHERE "datahub_provider_id"=$7)",
        R"(INSERT INTO "node_datahub_providers" ("datahub_provider_id", "enabled", "max_enriched_hem_count", "rank", "disabled_resolver_matchers", "enabled_eid_mappings", "key_identifier_mapping") VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT ("datahub_provider_id") DO UPDATE SET "enabled" = EXCLUDED."enabled","max_enriched_hem_count" = EXCLUDED."max_enriched_hem_count","rank" = EXCLUDED."rank","disabled_resolver_matchers" = EXCLUDED."disabled_resolver_matchers","enabled_eid_mappings" = EXCLUDED."enabled_eid_mappings","key_identifier_mapping" = EXCLUDED."key_identifier_mapping" RETURNING "datahub_provider_id")"}},
      {"enrichment datasets and a node's state for one",
       [&](const Context& ctx) {
         auto d = std::make_shared<am::EnrichmentDataset>();
         d->Name = "n";
         d->DisplayName = "d";
         d->IcebergTable = "t";
         d->IcebergWarehouse = "w";
         ASSERT_FALSE(d->Insert(ctx, conn(), Columns::Infer()));
         auto n = std::make_shared<am::NodeEnrichmentDataset>();
         n->EnrichmentDatasetID = d->ID;
         ASSERT_FALSE(n->Insert(ctx, conn(), Columns::Infer()));
         EXPECT_EQ(n->State, "pending");
         ASSERT_EQ(n->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(n->RemoveSource(ctx, conn(), nullptr));
       },
       {R"(INSERT INTO "enrichment_datasets" ("name","display_name","iceberg_table","iceberg_warehouse","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","description","visible_for_nodes")",
        R"(INSERT INTO "node_enrichment_datasets" ("enrichment_dataset_id","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "id","state","source_id")",
        R"(UPDATE "node_enrichment_datasets" SET "enrichment_dataset_id"=$1,"state"=$2,"source_id"=$3,"updated_at"=$4 WHERE "id"=$5)",
        R"(UPDATE "node_enrichment_datasets" SET "source_id"=$1 WHERE "id"=$2)"}},
      {"attribute catalogue",
       [&](const Context& ctx) {
         auto b = std::make_shared<am::CorvaneAttributesBundle>();
         ASSERT_FALSE(b->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(b->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto c = std::make_shared<am::CorvaneAttributesColumn>();
         ASSERT_FALSE(c->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(c->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto v = std::make_shared<am::CorvaneAttributesColumnValue>();
         v->DisplayName = std::string("shown");
         ASSERT_FALSE(v->Insert(ctx, conn(), Columns::Infer()));
         auto nb = std::make_shared<am::CorvaneAttributesNodeBundle>();
         ASSERT_FALSE(nb->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(nb->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(nb->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(v->SetColumn(ctx, conn(), false, c));
       },
       {R"(INSERT INTO "corvane_attributes_bundles" ("name","label","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(UPDATE "corvane_attributes_bundles" SET "name"=$1,"label"=$2,"updated_at"=$3 WHERE "id"=$4)",
        R"(INSERT INTO "corvane_attributes_columns" ("datasource","bundle","field_name","created_at","updated_at","shard") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "id","field_type","is_list","display_name","description","deprecated")",
        R"(UPDATE "corvane_attributes_columns" SET "datasource"=$1,"bundle"=$2,"field_name"=$3,"field_type"=$4,"updated_at"=$5,"is_list"=$6,"display_name"=$7,"description"=$8,"deprecated"=$9,"shard"=$10 WHERE "id"=$11)",
        R"(INSERT INTO "corvane_attributes_column_values" ("column_id","value","display_name","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id")",
        R"(INSERT INTO "corvane_attributes_node_bundles" ("bundle","created_at") VALUES ($1,$2) RETURNING "id")",
        R"(UPDATE "corvane_attributes_node_bundles" SET "bundle"=$1 WHERE "id"=$2)",
        R"(INSERT INTO "corvane_attributes_node_bundles" ("id", "bundle", "created_at") VALUES ($1,$2,$3) ON CONFLICT ("id") DO UPDATE SET "bundle" = EXCLUDED."bundle" RETURNING "id", "created_at")",
        R"(UPDATE "corvane_attributes_column_values" SET "column_id"=$1 WHERE "id"=$2)"}},
      {"expressions: soft-delete forms",
       [&](const Context& ctx) {
         auto e = std::make_shared<am::Expression>();
         e->Expression = "(all)";
         ASSERT_FALSE(e->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(e->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(am::FindExpression(ctx, conn(), e->ID).has_value());
         am::ExpressionSlice list{e};
         ASSERT_FALSE(list.ReloadAll(ctx, conn()));
         ASSERT_EQ(list.DeleteAll(ctx, conn(), false).value(), 1);
       },
       {R"(INSERT INTO "expressions" ("expression","created_at","updated_at") VALUES ($1,$2,$3) RETURNING "number","deleted_at","id")",
        R"(UPDATE "expressions" SET "number"=$1,"expression"=$2,"updated_at"=$3,"deleted_at"=$4 WHERE "id"=$5)",
        R"(select * from "expressions" where "id"=$1 and "deleted_at" is null)",
        R"(SELECT "expressions".* FROM "expressions" WHERE (("id"=$1)) and "deleted_at" is null)",
        R"(UPDATE "expressions" SET "deleted_at"=$1 WHERE ("id"=$2))"}},
      {"trait and event schemas",
       [&](const Context& ctx) {
         auto t = TraitSchemaRecord("t");
         ASSERT_FALSE(t->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(t->UpdatedAt.Valid);
         ASSERT_EQ(t->Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::EventSchema s;
         s.Name = "n";
         s.DisplayName = "d";
         s.EventType = "e";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "trait_schemas" ("key","bigquery_column_name","schema","name","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "number","description","create_time","hidden","display_name","id","system_managed","deprecated")",
        R"(UPDATE "trait_schemas" SET "number"=$1,"key"=$2,"description"=$3,"create_time"=$4,"bigquery_column_name"=$5,"schema"=$6,"hidden"=$7,"display_name"=$8,"name"=$9,"updated_at"=$10,"system_managed"=$11,"deprecated"=$12 WHERE "id"=$13)",
        R"(INSERT INTO "event_schemas" ("name","display_name","event_type","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","schema","deletable","deleted_at","annotations","description","system_managed")",
        R"(UPDATE "event_schemas" SET "name"=$1,"display_name"=$2,"event_type"=$3,"schema"=$4,"deletable"=$5,"updated_at"=$6,"deleted_at"=$7,"annotations"=$8,"description"=$9,"system_managed"=$10 WHERE "id"=$11)"}},
      {"value configurations and conversion-API activations",
       [&](const Context& ctx) {
         am::MetaCapiEventActivation a;
         a.DestinationID = "dst";
         a.EventSchemaID = "es";
         a.ActionSource = "website";
         ASSERT_FALSE(a.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(a.Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto v = std::make_shared<am::TraitValueConfig>();
         v->Name = "n";
         v->TraitSchemaName = "t";
         v->Value = "x";
         ASSERT_FALSE(v->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(v->SetTraitSchemaNameTraitSchema(ctx, conn(), false, TraitSchemaRecord("u")));
         EXPECT_EQ(v->TraitSchemaName, "u");
       },
       {R"(INSERT INTO "meta_capi_event_activations" ("destination_id","event_schema_id","action_source","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","field_mappings","enabled","synced_until","last_sync","last_error")",
        R"(UPDATE "meta_capi_event_activations" SET "destination_id"=$1,"event_schema_id"=$2,"action_source"=$3,"field_mappings"=$4,"enabled"=$5,"synced_until"=$6,"last_sync"=$7,"last_error"=$8,"updated_at"=$9 WHERE "id"=$10)",
        R"(INSERT INTO "trait_value_configs" ("name","trait_schema_name","value","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","display_name")",
        R"(UPDATE "trait_value_configs" SET "trait_schema_name"=$1 WHERE "id"=$2)"}},
      {"record-only tables",
       [&](const Context& ctx) {
         am::TraitCardinalityCheck c;
         c.ComputedAt = Time::Now();
         c.TotalKeys = 3;
         ASSERT_FALSE(c.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(am::TraitCardinalityCheckExists(ctx, conn(), c.ComputedAt).value());
         am::TraitEventMetadatum m;
         m.ContentHash = "h";
         m.GeneratedAt = Time::Now();
         ASSERT_FALSE(m.Insert(ctx, conn(), Columns::Infer()));
         am::TraitEventValueEmbedding e;
         e.Value = "v";
         e.Embedding = pgvectorx::NullVector{{1, 2.5f}, true};
         ASSERT_FALSE(e.Insert(ctx, conn(), Columns::Infer()));
         am::TraitValueSearchBuild b;
         b.BuildID = "b1";
         ASSERT_FALSE(b.Insert(ctx, conn(), Columns::Infer()));
         am::TraitValueSearchIndex i;
         i.BuildID = "b1";
         i.TraitKey = "k";
         i.Value = "v";
         ASSERT_FALSE(i.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(i.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_EQ(i.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "trait_cardinality_checks" ("computed_at","total_keys","total_clusters") VALUES ($1,$2,$3) RETURNING "excluded_keys","report")",
        R"(select exists(select 1 from "trait_cardinality_checks" where "computed_at"=$1 limit 1))",
        R"(INSERT INTO "trait_event_metadata" ("content_hash","generated_at","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","trait_key","event_type","property_name","system_description","confidence","value_retrieval")",
        R"(INSERT INTO "trait_event_value_embeddings" ("value","embedding","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id","trait_key","event_type","property_name","display_name")",
        R"(INSERT INTO "trait_value_search_builds" ("build_id","row_count","created_at","updated_at") VALUES ($1,$2,$3,$4) RETURNING "id")",
        R"(INSERT INTO "trait_value_search_index" ("build_id","trait_key","value","cluster_count") VALUES ($1,$2,$3,$4))",
        R"(UPDATE "trait_value_search_index" SET "cluster_count"=$1 WHERE "build_id"=$2 AND "trait_key"=$3 AND "value"=$4)",
        R"(DELETE FROM "trait_value_search_index" WHERE "build_id"=$1 AND "trait_key"=$2 AND "value"=$3)"}},
      {"matches, results, privacy transactions and prospectings",
       [&](const Context& ctx) {
         auto m = std::make_shared<am::Match>();
         m->Kind = "send";
         m->UUID = "u";
         m->DisplayName = "d";
         m->PartnerID = "partner";
         ASSERT_FALSE(m->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto r = std::make_shared<am::MatchResult>();
         r->RunAt = Time::Now();
         r->UUID = "ru";
         ASSERT_FALSE(m->AddMatchResults(ctx, conn(), true, {r}));
         am::PrivacyTransaction p;
         p.OperationKind = "match";
         p.PartnerID = "partner";
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(p.Update(ctx, conn(), Columns::Infer()).value(), 1);
         am::Prospecting s;
         s.Name = "n";
         s.DSTSourceID = "src";
         s.TraitSchemaID = "ts";
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "matches" ("kind","created_at","updated_at","uuid","display_name","partner_id") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "number","description","state","deleted_at","error_msg","id_kinds","receiver_locked","filter_bigquery_resource","view_bigquery_resource","trait_transfer_rename_map","transferred_traits","dst_audience_id","src_audience_id","id","dst_source_id","schedule_id")",
        R"(UPDATE "matches" SET "number"=$1,"description"=$2,"kind"=$3,"state"=$4,"updated_at"=$5,"deleted_at"=$6,"error_msg"=$7,"uuid"=$8,"id_kinds"=$9,"receiver_locked"=$10,"filter_bigquery_resource"=$11,"view_bigquery_resource"=$12,"trait_transfer_rename_map"=$13,"transferred_traits"=$14,"display_name"=$15,"dst_audience_id"=$16,"src_audience_id"=$17,"partner_id"=$18,"dst_source_id"=$19,"schedule_id"=$20 WHERE "id"=$21)",
        R"(INSERT INTO "match_results" ("created_at","updated_at","run_at","uuid","match_id") VALUES ($1,$2,$3,$4,$5) RETURNING "number","state","error_msg","server_endpoint","snowflake_match_result_id","resulting_audience_insight_id","public_insight_id","src_audience_insight_id","id","dst_source_ingestion_id")",
        R"(INSERT INTO "privacy_transactions" ("created_at","private","operation_kind","partner_id") VALUES ($1,$2,$3,$4) RETURNING "number","points_lost","cleanroom_name","cleanroom_title","match_result_id","id")",
        R"(UPDATE "privacy_transactions" SET "number"=$1,"points_lost"=$2,"private"=$3,"operation_kind"=$4,"cleanroom_name"=$5,"cleanroom_title"=$6,"match_result_id"=$7,"partner_id"=$8 WHERE "id"=$9)",
        R"(INSERT INTO "prospectings" ("name","dst_source_id","trait_schema_id") VALUES ($1,$2,$3) RETURNING "id","dst_audience_id","status")",
        R"(UPDATE "prospectings" SET "name"=$1,"dst_audience_id"=$2,"dst_source_id"=$3,"trait_schema_id"=$4,"status"=$5 WHERE "id"=$6)"}},
      {"look-alike models, results and stats",
       [&](const Context& ctx) {
         auto m = std::make_shared<am::LookalikeAudienceModel>();
         m->Name = "n";
         m->DisplayName = "d";
         m->AudienceID = "aud";
         ASSERT_FALSE(m->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(m->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto r = std::make_shared<am::LookalikeAudienceModelResult>();
         r->LookalikeAudienceModelID = m->ID;
         r->RanAt = Time::Now();
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Whitelist({"created_at"})).value(), 1);
         auto s = std::make_shared<am::LookalikeAudienceModelStat>();
         s->LookalikeAudienceModelResultID = r->ID;
         ASSERT_FALSE(s->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(s->Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "lookalike_audience_models" ("name","display_name","audience_id","created_at","updated_at") VALUES ($1,$2,$3,$4,$5) RETURNING "id","description","identifier_types","traits","state","deleted_at","dst_source_id","trait_schema_id","finished_at","expires_at")",
        R"(UPDATE "lookalike_audience_models" SET "name"=$1,"display_name"=$2,"description"=$3,"audience_id"=$4,"identifier_types"=$5,"traits"=$6,"state"=$7,"updated_at"=$8,"deleted_at"=$9,"dst_source_id"=$10,"trait_schema_id"=$11,"finished_at"=$12,"expires_at"=$13 WHERE "id"=$14)",
        R"(INSERT INTO "lookalike_audience_model_results" ("lookalike_audience_model_id","ran_at","created_at") VALUES ($1,$2,$3) RETURNING "id","duration_ms","total_bytes_scanned","ml_bytes_scanned","model","source_cluster_count","error_code","error_msg","contributing_traits","cluster_distribution","percentile_profile_dist_table","contributing_features_table","universe_table","learned_trait_values_table","seed_expression_hash")",
        R"(UPDATE "lookalike_audience_model_results" SET "created_at"=$1 WHERE "id"=$2)",
        R"(INSERT INTO "lookalike_audience_model_stats" ("lookalike_audience_model_result_id","computed_at","current_cluster_count","unscored_cluster_count","blind_cluster_count","unscored_pct","blind_pct","seed_rule_changed","health","created_at") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING "id")",
        R"(UPDATE "lookalike_audience_model_stats" SET "lookalike_audience_model_result_id"=$1,"computed_at"=$2,"current_cluster_count"=$3,"unscored_cluster_count"=$4,"blind_cluster_count"=$5,"unscored_pct"=$6,"blind_pct"=$7,"seed_rule_changed"=$8,"health"=$9 WHERE "id"=$10)"}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTrace();
    c.run(Traced());
    EXPECT_EQ(TracedSqls(), c.sqls);
  }
}

// --- what single tables do beyond the family ------------------------------------------------

TEST_F(EnrichmentTraitsMatchesGoldenTest, IdentifierMappingInsertReadsTheDefaultsBack) {
  am::DatahubProviderEidMapping m;
  m.DatahubProviderID = "p1";
  m.IdentifierTypeID = "it1";
  m.EidSource = "src";
  m.Number = 9;
  m.DisplayName = "d";
  ClearTrace();
  ASSERT_FALSE(m.Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(INSERT INTO "datahub_provider_eid_mappings" ("datahub_provider_id","identifier_type_id","eid_source","number","display_name") VALUES ($1,$2,$3,$4,$5) RETURNING "eid_mapping_kind","match_method","atype","visible_for_tenants","rank_group","ortb_ext_field")"));
  // The database's defaults, not the record's zero values.
  EXPECT_EQ(m.EidMappingKind, "standard");
  EXPECT_EQ(m.MatchMethod, 1);
  EXPECT_EQ(m.Atype, 3);
  EXPECT_EQ(m.RankGroup, "default");
  EXPECT_FALSE(m.OrtbExtField.Valid);
  // The record now carries the stored key: found by all three columns.
  EXPECT_TRUE(am::DatahubProviderEidMappingExists(Context(), conn(), "p1", "standard", "it1").value());
  EXPECT_FALSE(am::DatahubProviderEidMappingExists(Context(), conn(), "p1", "other", "it1").value());
}

TEST_F(EnrichmentTraitsMatchesGoldenTest, KeyOnlyRequestRefusesAnInferredUpdateUnsent) {
  am::DatahubProviderRequest r;
  r.DatahubProviderID = "p1";
  ASSERT_FALSE(r.Insert(Context(), conn(), Columns::Infer()));
  ClearTrace();
  for (const Columns& c : {Columns::Infer(), Columns::None(), Columns::Blacklist({}), Columns::Greylist({})}) {
    auto n = r.Update(Traced(), conn(), c);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), "models: unable to update datahub_provider_requests, could not build whitelist");
  }
  EXPECT_EQ(r.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()).Message(),
            "models: unable to upsert datahub_provider_requests, could not build update column list");
  EXPECT_THAT(trace(), IsEmpty());
  // Named, the key writes itself: the stored row counts, a missing one not.
  EXPECT_EQ(r.Update(Context(), conn(), Columns::Whitelist({"datahub_provider_id"})).value(), 1);
  am::DatahubProviderRequest gone;
  gone.DatahubProviderID = "never";
  EXPECT_EQ(gone.Update(Context(), conn(), Columns::Whitelist({"datahub_provider_id"})).value(), 0);
}

// The check's key is its computation time: what was inserted is found again
// by the same value.
TEST_F(EnrichmentTraitsMatchesGoldenTest, TimeKeyedCheckRoundTrips) {
  am::TraitCardinalityCheck c;
  c.ComputedAt = Time::Now();
  c.TotalKeys = 10;
  c.TotalClusters = 4;
  c.ExcludedKeys = StringArray(std::vector<std::string>{});
  ASSERT_FALSE(c.Insert(Context(), conn(), Columns::Infer()));
  auto found = am::FindTraitCardinalityCheck(Context(), conn(), c.ComputedAt);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ((*found)->ComputedAt, c.ComputedAt);
  EXPECT_EQ((*found)->Report.Text, "{}");  // the default, read back
  c.TotalClusters = 5;
  EXPECT_EQ(c.Update(Context(), conn(), Columns::Infer()).value(), 1);
  ASSERT_FALSE(c.Reload(Context(), conn()));
  EXPECT_EQ(c.TotalClusters, 5);
  EXPECT_EQ(c.Delete(Context(), conn()).value(), 1);
  EXPECT_FALSE(c.Exists(Context(), conn()).value());
}

TEST_F(EnrichmentTraitsMatchesGoldenTest, SearchIndexUpsertOnItsKeyUpdatesOnlyTheCount) {
  am::TraitValueSearchIndex i;
  i.BuildID = "b1";
  i.TraitKey = "colour";
  i.Value = "red";
  i.ClusterCount = 3;
  ASSERT_FALSE(i.Insert(Context(), conn(), Columns::Infer()));
  i.ClusterCount = 8;
  ClearTrace();
  ASSERT_FALSE(i.Upsert(Traced(), conn(), true, {}, Columns::Infer(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(INSERT INTO "trait_value_search_index" ("build_id", "trait_key", "value", "cluster_count") VALUES ($1,$2,$3,$4) ON CONFLICT ("build_id", "trait_key", "value") DO UPDATE SET "cluster_count" = EXCLUDED."cluster_count" RETURNING "build_id", "trait_key", "value")"));
  EXPECT_EQ(Count("select count(*) from trait_value_search_index"), 1);
  EXPECT_EQ(am::FindTraitValueSearchIndex(Context(), conn(), "b1", "colour", "red").value()->ClusterCount, 8);
  EXPECT_EQ(i.BuildID, "b1");
  // A second insert of the same key is refused by the table's key.
  Error dup = i.Insert(Context(), conn(), Columns::Infer());
  ASSERT_TRUE(dup);
  EXPECT_THAT(dup.Message(), ::testing::StartsWith("models: unable to insert into trait_value_search_index: "));
}

// A list of keys of three text columns, at the repeated key clause's size
// and past it, reaches exactly its own rows: each column's values go in
// their own place, and none match a row whose key holds the same texts in
// another order.
TEST_F(EnrichmentTraitsMatchesGoldenTest, AListOfThreeTextKeysReachesExactlyItsRows) {
  // Every key of three letters of seven, each also in the rows of its
  // letters in other orders.
  ASSERT_FALSE(conn().ExecScript(Context(), R"(
    INSERT INTO "datahub_provider_eid_mappings"
      ("datahub_provider_id", "eid_mapping_kind", "identifier_type_id", "eid_source", "number", "display_name")
    SELECT a, b, c, 's', 0, 'n' FROM unnest('{a,b,c,d,e,f,g}'::text[]) a, unnest('{a,b,c,d,e,f,g}'::text[]) b,
      unnest('{a,b,c,d,e,f,g}'::text[]) c)"));
  // Named: keys whose first letter comes before its second, so that the
  // same letters in another order name a row no list names, or another.
  std::vector<std::string> named;
  for (char a = 'a'; a <= 'g'; ++a) {
    for (char b = static_cast<char>(a + 1); b <= 'g'; ++b) {
      for (char c = 'a'; c <= 'g'; ++c) named.push_back({a, b, c});
    }
  }
  auto keys = [&](Executor& ex, const std::string& where) {
    auto rows = ex.Query(Context(),
                         "select datahub_provider_id || eid_mapping_kind || identifier_type_id "
                         "from datahub_provider_eid_mappings where " + where + " order by 1",
                         {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    std::vector<std::string> out;
    for (int i = 0; rows && i < rows->size(); ++i) out.emplace_back(rows->Get(i, 0).text);
    return out;
  };
  for (std::size_t n : {kRepeatedKeyLimit, kRepeatedKeyLimit + 1}) {
    SCOPED_TRACE(n);
    ASSERT_LE(n, named.size());
    std::vector<std::string> want(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(want.begin(), want.end());
    am::DatahubProviderEidMappingSlice list;
    for (const std::string& k : want) {
      auto m = std::make_shared<am::DatahubProviderEidMapping>();
      m->DatahubProviderID = k.substr(0, 1);
      m->EidMappingKind = k.substr(1, 1);
      m->IdentifierTypeID = k.substr(2, 1);
      list.push_back(std::move(m));
    }
    auto tx = conn().Begin(Context());
    ASSERT_TRUE(tx.has_value()) << tx.error().Message();
    ASSERT_EQ(list.UpdateAll(Context(), **tx, {{"display_name", "set"}}).value(), static_cast<std::int64_t>(n));
    EXPECT_EQ(keys(**tx, "display_name = 'set'"), want);
    ASSERT_FALSE(list.ReloadAll(Context(), **tx));
    std::vector<std::string> reloaded;
    for (const auto& m : list) {
      EXPECT_EQ(m->DisplayName, "set");
      reloaded.push_back(m->DatahubProviderID + m->EidMappingKind + m->IdentifierTypeID);
    }
    std::sort(reloaded.begin(), reloaded.end());
    EXPECT_EQ(reloaded, want);
    ASSERT_EQ(list.DeleteAll(Context(), **tx).value(), static_cast<std::int64_t>(n));
    EXPECT_EQ(keys(**tx, "display_name = 'set'"), std::vector<std::string>{});
    EXPECT_EQ(keys(**tx, "true").size(), 343 - n);
    ASSERT_FALSE((*tx)->Rollback(Context()));
  }
}

// A query's UpdateAll without columns sends nothing: rendered, it would be a
// select whose row count reads as rows updated.
TEST_F(EnrichmentTraitsMatchesGoldenTest, QueryUpdateAllWithoutColumnsIsRefused) {
  am::PrivacyTransaction p;
  p.OperationKind = "match";
  p.PartnerID = "partner";
  ASSERT_FALSE(p.Insert(Context(), conn(), Columns::Infer()));
  ClearTrace();
  auto n = am::PrivacyTransactions().UpdateAll(Traced(), conn(), {});
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "models: update all requires at least one column argument");
  EXPECT_THAT(trace(), IsEmpty());
  EXPECT_EQ(am::PrivacyTransactions().UpdateAll(Context(), conn(), {{"points_lost", std::int64_t{4}}}).value(), 1);
}

// --- relations ---------------------------------------------------------------------

TEST_F(EnrichmentTraitsMatchesTest, SoftDeletedExpressionIsGoneUntilHardDelete) {
  auto e = NewExpression("(and a b)");
  auto kept = NewExpression("(or a b)");
  ASSERT_EQ(e->Delete(Context(), conn(), false).value(), 1);
  EXPECT_TRUE(e->DeletedAt.Valid);
  EXPECT_TRUE(am::FindExpression(Context(), conn(), e->ID).error() == ErrNoRows());
  EXPECT_FALSE(am::ExpressionExists(Context(), conn(), e->ID).value());
  EXPECT_FALSE(e->Exists(Context(), conn()).value());
  EXPECT_EQ(IDs(am::Expressions().All(Context(), conn()).value()), std::vector<std::string>{kept->ID});
  am::ExpressionSlice both{e, kept};
  ASSERT_FALSE(both.ReloadAll(Context(), conn()));
  EXPECT_EQ(IDs(both), std::vector<std::string>{kept->ID});
  ASSERT_EQ(e->Delete(Context(), conn(), true).value(), 1);
  EXPECT_EQ(Count("select count(*) from expressions"), 1);
}

TEST_F(EnrichmentTraitsMatchesTest, TraitSchemasBoundToExpressions) {
  auto e = NewExpression("(trait colour red)");
  auto other = NewExpression("(trait size xl)");
  auto a = Inserted(TraitSchemaRecord("colour"));
  auto b = Inserted(TraitSchemaRecord("size"));

  ClearTrace();
  ASSERT_FALSE(e->AddTraitSchemas(Traced(), conn(), false, {a, b}));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(insert into "expression_trait_schema_binds" ("expression_id", "trait_schema_id") values ($1, $2))",
                          R"(insert into "expression_trait_schema_binds" ("expression_id", "trait_schema_id") values ($1, $2))"));
  EXPECT_EQ(Count("select count(*) from expression_trait_schema_binds where expression_id = '" + e->ID + "'"), 2);
  EXPECT_EQ(IDs(e->GetTraitSchemas()), (std::vector<std::string>{a->ID, b->ID}));
  EXPECT_EQ(a->GetExpressions()[0], e);
  ASSERT_FALSE(other->AddTraitSchemas(Context(), conn(), false, {a}));

  // From the schemas' side, the plural loader reads the bound expressions by
  // position, under the join table's alias.
  auto reread = am::TraitSchemas({qm::OrderBy("name")}).All(Context(), conn()).value();
  ClearTrace();
  ASSERT_FALSE(reread[0]->L.LoadExpressions(Traced(), conn(), false, reread));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT "expressions"."number", "expressions"."expression", "expressions"."created_at", "expressions"."updated_at", "expressions"."deleted_at", "expressions"."id", "a"."trait_schema_id" FROM "expressions" INNER JOIN "expression_trait_schema_binds" as "a" on "expressions"."id" = "a"."expression_id" WHERE ("a"."trait_schema_id" IN ($1,$2)) AND ("expressions"."deleted_at" is null);)"));
  EXPECT_EQ(reread[0]->GetExpressions().size(), 2u);  // colour: both expressions
  EXPECT_EQ(IDs(reread[1]->GetExpressions()), std::vector<std::string>{e->ID});

  // A soft-deleted expression drops out of the loader and the query.
  ASSERT_EQ(other->Delete(Context(), conn(), false).value(), 1);
  ASSERT_FALSE(a->L.LoadExpressions(Context(), conn(), true, *a));
  EXPECT_EQ(IDs(a->GetExpressions()), std::vector<std::string>{e->ID});
  EXPECT_EQ(a->Expressions().Count(Context(), conn()).value(), 1);

  ASSERT_FALSE(e->RemoveTraitSchemas(Context(), conn(), {a}));
  EXPECT_EQ(IDs(e->GetTraitSchemas()), std::vector<std::string>{b->ID});
  EXPECT_EQ(Count("select count(*) from expression_trait_schema_binds where expression_id = '" + e->ID + "'"), 1);
}

TEST_F(EnrichmentTraitsMatchesTest, SoftDeletedAudienceIsSkippedByTheManyToMany) {
  auto owner = NewExpression("(seed)");
  auto e = NewExpression("(bound)");
  auto live = NewAudience(owner->ID);
  auto gone = NewAudience(NewExpression("(other seed)")->ID);
  ASSERT_FALSE(e->AddAudiences(Context(), conn(), false, {live, gone}));
  ASSERT_EQ(gone->Delete(Context(), conn(), false).value(), 1);

  auto fresh = am::FindExpression(Context(), conn(), e->ID).value();
  ClearTrace();
  ASSERT_FALSE(fresh->L.LoadAudiences(Traced(), conn(), true, *fresh));
  EXPECT_EQ(IDs(fresh->GetAudiences()), std::vector<std::string>{live->ID});
  EXPECT_EQ(fresh->GetAudiences()[0]->GetExpressions()[0], fresh);
  EXPECT_EQ(fresh->Audiences().Count(Context(), conn()).value(), 1);
  EXPECT_EQ(Count("select count(*) from expression_audience_binds where expression_id = '" + e->ID + "'"), 2);

  // The one-to-one from the expression finds the audience that names it.
  ASSERT_FALSE(owner->L.LoadAudience(Context(), conn(), true, *owner));
  ASSERT_NE(owner->GetAudience(), nullptr);
  EXPECT_EQ(owner->GetAudience()->ID, live->ID);
}

TEST_F(EnrichmentTraitsMatchesTest, TraitSchemaValuesFollowTheName) {
  auto colour = Inserted(TraitSchemaRecord("colour"));
  auto size = Inserted(TraitSchemaRecord("size"));
  auto red = std::make_shared<am::TraitValueConfig>();
  red->Name = "red";
  red->Value = "#f00";
  auto blue = std::make_shared<am::TraitValueConfig>();
  blue->Name = "blue";
  blue->Value = "#00f";
  ClearTrace();
  ASSERT_FALSE(colour->AddTraitSchemaNameTraitValueConfigs(Traced(), conn(), true, {red, blue}));
  EXPECT_EQ(red->TraitSchemaName, "colour");  // the name, never the id
  EXPECT_EQ(Count("select count(*) from trait_value_configs where trait_schema_name = 'colour'"), 2);

  am::TraitSchemaSlice both{am::FindTraitSchema(Context(), conn(), colour->ID).value(),
                            am::FindTraitSchema(Context(), conn(), size->ID).value()};
  ClearTrace();
  ASSERT_FALSE(both[0]->L.LoadTraitSchemaNameTraitValueConfigs(Traced(), conn(), false, both));
  const auto sent = TracedStatements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql, R"(SELECT * FROM "trait_value_configs" WHERE ("trait_value_configs"."trait_schema_name" IN ($1,$2));)");
  EXPECT_THAT(sent[0].args, ::testing::AllOf(::testing::HasSubstr("colour"), ::testing::HasSubstr("size")));
  EXPECT_EQ(both[0]->GetTraitSchemaNameTraitValueConfigs().size(), 2u);
  EXPECT_THAT(both[1]->GetTraitSchemaNameTraitValueConfigs(), IsEmpty());
  EXPECT_EQ(both[0]->TraitSchemaNameTraitValueConfigs().Count(Context(), conn()).value(), 2);

  // And back from a value to its schema, by name.
  auto v = am::FindTraitValueConfig(Context(), conn(), red->ID).value();
  ClearTrace();
  ASSERT_FALSE(v->L.LoadTraitSchemaNameTraitSchema(Traced(), conn(), true, *v));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(SELECT * FROM "trait_schemas" WHERE ("trait_schemas"."name" IN ($1));)"));
  ASSERT_NE(v->GetTraitSchemaNameTraitSchema(), nullptr);
  EXPECT_EQ(v->GetTraitSchemaNameTraitSchema()->ID, colour->ID);
}

TEST_F(EnrichmentTraitsMatchesTest, MatchLoadsOnlyLiveAudiencesAndBindsExpressions) {
  auto dst = NewAudience(NewExpression("(dst seed)")->ID);
  auto src = NewAudience(NewExpression("(src seed)")->ID);
  auto m = std::make_shared<am::Match>();
  m->Kind = "send";
  m->UUID = "u1";
  m->DisplayName = "m";
  auto partner = std::make_shared<am::Partner>();
  partner->State = "active";
  partner->Kind = "node";
  partner->PartnerSlug = "partner-1";
  partner->DisplayName = "partner";
  partner->Name = "partner-1";
  m->PartnerID = Inserted(partner)->ID;
  m->DSTAudienceID = dst->ID;
  m->SRCAudienceID = src->ID;
  m = Inserted(m);
  ASSERT_EQ(dst->Delete(Context(), conn(), false).value(), 1);

  am::MatchSlice list{am::FindMatch(Context(), conn(), m->ID).value()};
  ClearTrace();
  ASSERT_FALSE(list[0]->L.LoadDSTAudience(Traced(), conn(), false, list));
  ASSERT_FALSE(list[0]->L.LoadSRCAudience(Traced(), conn(), false, list));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1)) AND (audiences.deleted_at is null);)",
                          R"(SELECT * FROM "audiences" WHERE ("audiences"."id" IN ($1)) AND (audiences.deleted_at is null);)"));
  EXPECT_EQ(list[0]->GetDSTAudience(), nullptr);
  ASSERT_NE(list[0]->GetSRCAudience(), nullptr);
  EXPECT_EQ(list[0]->GetSRCAudience()->GetSRCAudienceMatches()[0], list[0]);
  EXPECT_TRUE(list[0]->DSTAudience().One(Context(), conn()).error() == ErrNoRows());

  auto a = NewExpression("(a)");
  auto b = NewExpression("(b)");
  ClearTrace();
  ASSERT_FALSE(m->AddExpressions(Traced(), conn(), false, {a, b}));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(insert into "expression_match_binds" ("match_id", "expression_id") values ($1, $2))",
                          R"(insert into "expression_match_binds" ("match_id", "expression_id") values ($1, $2))"));
  EXPECT_EQ(Count("select count(*) from expression_match_binds where match_id = '" + m->ID + "'"), 2);
  EXPECT_EQ(IDs(a->GetMatches()), std::vector<std::string>{m->ID});
  EXPECT_EQ(m->Expressions().Count(Context(), conn()).value(), 2);

  // Runs of the match hang off it and are loaded whatever their state.
  auto run = std::make_shared<am::MatchResult>();
  run->RunAt = Time::Now();
  run->UUID = "run-1";
  ASSERT_FALSE(m->AddMatchResults(Context(), conn(), true, {run}));
  EXPECT_EQ(run->MatchID, m->ID);
  ASSERT_FALSE(m->L.LoadMatchResults(Context(), conn(), true, *m));
  EXPECT_EQ(IDs(m->GetMatchResults()), std::vector<std::string>{run->ID});
}

TEST_F(EnrichmentTraitsMatchesTest, NodeEnrichmentLeavesItsSourceWithoutReordering) {
  auto d = std::make_shared<am::EnrichmentDataset>();
  d->Name = "n";
  d->DisplayName = "d";
  d->IcebergTable = "t";
  d->IcebergWarehouse = "w";
  d = Inserted(d);
  auto source = Inserted(std::make_shared<am::Source>());
  am::NodeEnrichmentDatasetSlice three;
  for (int i = 0; i < 3; ++i) {
    auto n = std::make_shared<am::NodeEnrichmentDataset>();
    three.push_back(n);
  }
  ASSERT_FALSE(d->AddNodeEnrichmentDatasets(Context(), conn(), true, three));
  for (const auto& n : three) ASSERT_FALSE(n->SetSource(Context(), conn(), false, source));
  ASSERT_FALSE(three[0]->RemoveSource(Context(), conn(), source));
  // The last entry took the place of the removed first one.
  EXPECT_EQ(IDs(source->GetNodeEnrichmentDatasets()), (std::vector<std::string>{three[2]->ID, three[1]->ID}));
  EXPECT_FALSE(three[0]->SourceID.Valid);
  EXPECT_EQ(Count("select count(*) from node_enrichment_datasets where source_id is null"), 1);
  EXPECT_EQ(source->NodeEnrichmentDatasets().Count(Context(), conn()).value(), 2);

  // Loading sources: a record without one adds no key; a soft-deleted
  // source is not linked.
  am::NodeEnrichmentDatasetSlice unlinked{am::FindNodeEnrichmentDataset(Context(), conn(), three[0]->ID).value()};
  ClearTrace();
  ASSERT_FALSE(unlinked[0]->L.LoadSource(Traced(), conn(), false, unlinked));
  EXPECT_THAT(trace(), IsEmpty());
  ASSERT_NE(unlinked[0]->R, nullptr);
  ASSERT_EQ(source->Delete(Context(), conn(), false).value(), 1);
  auto linked = am::FindNodeEnrichmentDataset(Context(), conn(), three[1]->ID).value();
  ASSERT_FALSE(linked->L.LoadSource(Context(), conn(), true, *linked));
  EXPECT_EQ(linked->GetSource(), nullptr);
  EXPECT_TRUE(linked->Source().One(Context(), conn()).error() == ErrNoRows());
}

// A bundle keeps its columns and its node bundles apart, though both reach
// it by a column named `bundle`.
TEST_F(EnrichmentTraitsMatchesTest, BundleKeepsColumnsAndNodeBundlesApart) {
  auto bundle = std::make_shared<am::CorvaneAttributesBundle>();
  bundle->Name = "demo";
  bundle->Label = "Demographics";
  bundle = Inserted(bundle);
  auto source = std::make_shared<am::CorvaneAttributesDatasource>();
  source->Label = "census";
  source = Inserted(source);
  auto age = std::make_shared<am::CorvaneAttributesColumn>();
  age->FieldName = "age";
  age->Datasource = source->ID;
  ASSERT_FALSE(bundle->AddBundleCorvaneAttributesColumns(Context(), conn(), true, {age}));
  auto held = std::make_shared<am::CorvaneAttributesNodeBundle>();
  ASSERT_FALSE(bundle->AddBundleCorvaneAttributesNodeBundles(Context(), conn(), true, {held}));
  EXPECT_EQ(held->Bundle, bundle->ID);
  auto adult = std::make_shared<am::CorvaneAttributesColumnValue>();
  adult->Value = "18+";
  ASSERT_FALSE(age->AddColumnCorvaneAttributesColumnValues(Context(), conn(), true, {adult}));

  auto b = am::FindCorvaneAttributesBundle(Context(), conn(), bundle->ID).value();
  ASSERT_FALSE(b->L.LoadBundleCorvaneAttributesColumns(Context(), conn(), true, *b));
  ASSERT_EQ(IDs(b->GetBundleCorvaneAttributesColumns()), std::vector<std::string>{age->ID});
  EXPECT_THAT(b->GetBundleCorvaneAttributesNodeBundles(), IsEmpty());
  ASSERT_FALSE(b->L.LoadBundleCorvaneAttributesNodeBundles(Context(), conn(), true, *b));
  EXPECT_EQ(IDs(b->GetBundleCorvaneAttributesNodeBundles()), std::vector<std::string>{held->ID});

  // The bundle's own column records take their values; none is copied.
  auto columns = b->GetBundleCorvaneAttributesColumns();
  ASSERT_FALSE(columns[0]->L.LoadColumnCorvaneAttributesColumnValues(Context(), conn(), false, columns));
  EXPECT_EQ(IDs(b->GetBundleCorvaneAttributesColumns()[0]->GetColumnCorvaneAttributesColumnValues()),
            std::vector<std::string>{adult->ID});
  EXPECT_EQ(columns[0]->GetBundleCorvaneAttributesBundle(), b);

  // Re-pointing the column's data source writes that column alone.
  auto other = std::make_shared<am::CorvaneAttributesDatasource>();
  other->Label = "survey";
  ClearTrace();
  ASSERT_FALSE(age->SetDatasourceCorvaneAttributesDatasource(Traced(), conn(), true, other));
  EXPECT_EQ(TracedSqls().back(), R"(UPDATE "corvane_attributes_columns" SET "datasource"=$1 WHERE "id"=$2)");
  EXPECT_EQ(age->Bundle, bundle->ID);
  EXPECT_EQ(am::FindCorvaneAttributesColumn(Context(), conn(), age->ID).value()->Datasource, other->ID);
}

// A soft-deleted event schema or destination is never loaded nor found
// through a relation, though a setter links it all the same.
TEST_F(EnrichmentTraitsMatchesTest, SoftDeletedEventSchemaAndDestinationAreNotLoaded) {
  auto schema = std::make_shared<am::EventSchema>();
  schema->Name = "purchase";
  schema->DisplayName = "Purchase";
  schema->EventType = "track";
  schema = Inserted(schema);
  auto value = std::make_shared<am::EventPropertyValueConfig>();
  value->Name = "eur";
  value->PropertyKey = "currency";
  value->Value = "EUR";
  ASSERT_FALSE(schema->AddEventPropertyValueConfigs(Context(), conn(), true, {value}));
  auto destination = Inserted(std::make_shared<am::Destination>());
  auto activation = std::make_shared<am::MetaCapiEventActivation>();
  activation->ActionSource = "website";
  activation->EventSchemaID = schema->ID;
  ASSERT_FALSE(destination->AddMetaCapiEventActivations(Context(), conn(), true, {activation}));
  ASSERT_EQ(schema->Delete(Context(), conn(), false).value(), 1);
  ASSERT_EQ(destination->Delete(Context(), conn(), false).value(), 1);

  auto v = am::FindEventPropertyValueConfig(Context(), conn(), value->ID).value();
  ClearTrace();
  ASSERT_FALSE(v->L.LoadEventSchema(Traced(), conn(), true, *v));
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT * FROM "event_schemas" WHERE ("event_schemas"."id" IN ($1)) AND (event_schemas.deleted_at is null);)"));
  EXPECT_EQ(v->GetEventSchema(), nullptr);
  EXPECT_TRUE(v->EventSchema().One(Context(), conn()).error() == ErrNoRows());
  auto a = am::FindMetaCapiEventActivation(Context(), conn(), activation->ID).value();
  ASSERT_FALSE(a->L.LoadDestination(Context(), conn(), true, *a));
  EXPECT_EQ(a->GetDestination(), nullptr);

  ASSERT_FALSE(v->SetEventSchema(Context(), conn(), false, schema));
  EXPECT_EQ(v->GetEventSchema(), schema);
  EXPECT_EQ(Count("select count(*) from event_property_value_configs where event_schema_id = '" + schema->ID + "'"), 1);
}

TEST_F(EnrichmentTraitsMatchesTest, LookalikeModelWithItsSchemaResultsAndStats) {
  auto seed = NewAudience(NewExpression("(seed)")->ID);
  auto schema = Inserted(TraitSchemaRecord("score"));
  auto model = std::make_shared<am::LookalikeAudienceModel>();
  model->Name = "m";
  model->DisplayName = "M";
  model->AudienceID = seed->ID;
  ASSERT_FALSE(schema->SetLookalikeAudienceModel(Context(), conn(), true, model));
  EXPECT_EQ(model->TraitSchemaID, NullString(schema->ID));
  EXPECT_EQ(model->GetTraitSchema(), schema);

  // The nullable one-to-one is undone by clearing the model's one column,
  // only while the model still belongs to this schema.
  ClearTrace();
  ASSERT_FALSE(schema->RemoveLookalikeAudienceModel(Traced(), conn(), model));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(UPDATE "lookalike_audience_models" SET "trait_schema_id"=$1 WHERE "id"=$2 AND "trait_schema_id"=$3)"));
  EXPECT_EQ(schema->GetLookalikeAudienceModel(), nullptr);
  EXPECT_EQ(model->GetTraitSchema(), nullptr);
  EXPECT_EQ(Count("select count(*) from lookalike_audience_models where trait_schema_id is null"), 1);

  auto run = std::make_shared<am::LookalikeAudienceModelResult>();
  run->RanAt = Time::Now();
  ASSERT_FALSE(model->AddLookalikeAudienceModelResults(Context(), conn(), true, {run}));
  EXPECT_EQ(run->LookalikeAudienceModelID, model->ID);
  ASSERT_FALSE(run->L.LoadLookalikeAudienceModelStats(Context(), conn(), true, *run));
  EXPECT_THAT(run->GetLookalikeAudienceModelStats(), IsEmpty());
  auto stat = std::make_shared<am::LookalikeAudienceModelStat>();
  stat->ComputedAt = Time::Now();
  stat->Health = 0.5;
  ASSERT_FALSE(run->AddLookalikeAudienceModelStats(Context(), conn(), true, {stat}));
  EXPECT_EQ(stat->GetLookalikeAudienceModelResult(), run);

  // A soft-deleted model is no longer reached from its results.
  ASSERT_EQ(model->Delete(Context(), conn(), false).value(), 1);
  auto fresh = am::FindLookalikeAudienceModelResult(Context(), conn(), run->ID).value();
  ASSERT_FALSE(fresh->L.LoadLookalikeAudienceModel(Context(), conn(), true, *fresh));
  EXPECT_EQ(fresh->GetLookalikeAudienceModel(), nullptr);
  EXPECT_TRUE(fresh->LookalikeAudienceModel().One(Context(), conn()).error() == ErrNoRows());
  EXPECT_EQ(fresh->LookalikeAudienceModelStats().Count(Context(), conn()).value(), 1);
}

// Across nodes a node's provider settings are keyed by node and provider:
// two nodes hold settings for the same provider, and each statement names
// both key columns.
class NodeProviderSettingsAcrossNodesTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return um::SchemaDDL(); }
};

TEST_F(NodeProviderSettingsAcrossNodesTest, KeyedByNodeAndProvider) {
  Error err = DropForeignKeys();
  ASSERT_FALSE(err) << err.Message();
  um::NodeDatahubProviderSlice both;
  for (const char* node : {"node-a", "node-b"}) {
    auto s = std::make_shared<um::NodeDatahubProvider>();
    s->NodeID = node;
    s->DatahubProviderID = "p1";
    ASSERT_FALSE(s->Insert(Context(), conn(), Columns::Infer()));
    both.push_back(s);
  }
  ClearTrace();
  both[1]->Rank = 7;
  ASSERT_EQ(both[1]->Update(Traced(), conn(), Columns::Infer()).value(), 1);
  ASSERT_EQ(both.UpdateAll(Traced(), conn(), {{"rank", std::int64_t{9}}}).value(), 2);
  ASSERT_TRUE(um::FindNodeDatahubProvider(Traced(), conn(), "node-a", "p1").has_value());
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(UPDATE "node_datahub_providers" SET "enabled"=$1,"max_enriched_hem_count"=$2,"rank"=$3,"disabled_resolver_matchers"=$4,"enabled_eid_mappings"=$5,"key_identifier_mapping"=$6 WHERE "node_id"=$7 AND "datahub_provider_id"=$8)",
                          R"(UPDATE "node_datahub_providers" SET "rank"=$1 WHERE ("node_id"=$2 AND "datahub_provider_id"=$3) OR ("node_id"=$4 AND "datahub_provider_id"=$5))",
                          R"(select * from "node_datahub_providers" where "node_id"=$1 AND "datahub_provider_id"=$2)"));
}

}  // namespace
}  // namespace corvane::lib::dbx
