#include "service/admin/internal/exporttables/exporttables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::service::admin::internal::exporttables {
namespace {

// Small parameters that every template can be rendered with.
Params Fixture() {
  Params p;
  p.dispatch_table = "exports.dispatch_7";
  p.metadata_table = "graph.audience_metadata";
  p.clusters_table = "graph.clusters";
  p.membership_table = "graph.audience_membership";
  p.waitlist_table = "exports.waitlist_7";
  p.staging_table = "exports.staging_7";
  p.processed_table = "exports.processed_7";
  p.table = "exports.waitlist_7";
  p.id_prefixes = {"a", "g", "i4"};
  p.segment_numbers = {3, 12};
  p.segment_ids = {"seg-3", "seg-12"};
  p.audience_segments = {{3, "seg-3"}, {12, "seg-12"}};
  p.batch_ids = {1, 2};
  p.processed_batches = {{1, "2026-01-02 03:04:05", ""}, {2, "2026-01-02 03:05:00", "quota exceeded"}};
  p.file_attrs.cluster_format_include_sources = true;
  p.file_attrs.cluster_format_include_traits = true;
  p.file_attrs.id_format_include_audiences = true;
  p.file_attrs.id_format_type_column = true;
  p.partitioning_columns = {"year", "month", "day"};
  p.id_type_labels = {{"a", "idfa"}, {"g", "gaid"}};
  p.metadata_fields = {{"provider", "Acme Data"}, {"region", "emea"}};
  p.id_type_header = "ppid";
  p.id_type_by_prefix = {{"a", "IDFA"}, {"g", "AAID"}};
  p.custom_id_prefix = "c1";
  p.member_id = 9001;
  p.expiration_minutes = 43200;
  p.advertiser_id = "adv-1";
  p.seat_id = 77;
  p.customer_name = "Acme";
  p.account_id = "acct-5";
  p.data_share_setting = "private";
  p.platform = "streaming";
  p.owner = "acme";
  p.data_provider = "Acme Data";
  p.price = "1.50";
  p.ttl_days = 30;
  p.bucket_count = 16;
  p.refresh_threshold_minutes = 1440;
  p.destination_ttl_days = 30;
  p.batch_size = 500000;
  p.max_retry_count = 3;
  p.max_batches = 2;
  p.partition_by_prefix = true;
  p.partition_by_batch_id = true;
  p.older_than = "2026-01-01 00:00:00";
  return p;
}

std::string GoldenPath(const std::string& name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  return std::string(root ? root : ".") + "/src/service/admin/internal/exporttables/testdata/" + name + ".sql";
}

// Compares with testdata/<golden>.sql; CORVANE_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& golden, const std::string& sql) {
  std::string path = GoldenPath(golden);
  if (std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << sql << "\n";
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "cannot open " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(sql + "\n", want.str()) << golden;
}

std::string MustRender(std::string_view name, const Params& p) {
  auto sql = Render(name, p);
  EXPECT_TRUE(sql) << name << ": " << sql.error().Message();
  return sql ? *sql : "";
}

TEST(ExportTablesTest, EveryTemplateParses) {
  SetUpTemplates();
  ASSERT_EQ(TemplateNames().size(), 48u);
  for (std::string_view name : TemplateNames()) {
    const auto* t = FindTemplate(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->Name(), name);
  }
  EXPECT_EQ(FindTemplate("export_dispatch_table_nowhere"), nullptr);
  auto unknown = Render("export_dispatch_table_nowhere", Fixture());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "exporttables: unknown template \"export_dispatch_table_nowhere\"");
}

TEST(ExportTablesTest, GoldenRenders) {
  for (std::string_view name : TemplateNames()) {
    SCOPED_TRACE(name);
    ExpectGolden(std::string(name), MustRender(name, Fixture()));
  }
}

// Renders whose options change the statement's shape.
TEST(ExportTablesTest, GoldenRendersOfOptions) {
  struct Case {
    std::string golden;
    std::string_view name;
    void (*edit)(Params&);
  };
  const Case cases[] = {
      {"tabular_aggregated_with_prefix", "export_as_tabular_format_dispatch_table_bucket",
       [](Params& p) {
         p.file_attrs.id_format_type_prefix = true;
         p.file_attrs.segment_aggregation = true;
         p.partitioning_columns = {"external_id", "day"};
       }},
      {"tabular_plain", "export_as_tabular_format_dispatch_table_bucket",
       [](Params& p) {
         p.file_attrs = {};
         p.partitioning_columns = {"audience_key_value"};
       }},
      {"cluster_format_bare", "export_as_cluster_format_from_cache_table_bucket",
       [](Params& p) {
         p.file_attrs = {};
         p.file_attrs.cluster_format_include_typed_traits = true;
         p.partitioning_columns = {};
       }},
      {"metadata_without_fields", "export_metadata_as_json", [](Params& p) { p.metadata_fields = {}; }},
      {"freewheel_taxonomy_without_ttl", "export_taxonomy_table_freewheel", [](Params& p) { p.ttl_days = 0; }},
      {"magnite_s3_membership_without_types", "magnite_s3_membership", [](Params& p) { p.id_type_by_prefix = {}; }},
      {"dispatch_every_batch", "iceberg_create_dispatch",
       [](Params& p) {
         p.max_batches = 0;
         p.partition_by_batch_id = false;
       }},
      {"merge_one_group", "iceberg_merge_into_waitlist",
       [](Params& p) {
         p.disable_segment_partitioning = true;
         p.partition_by_prefix = false;
       }},
      {"merge_by_audience", "iceberg_merge_into_waitlist", [](Params& p) { p.partition_by_prefix = false; }},
      {"merge_by_prefix", "iceberg_merge_into_waitlist",
       [](Params& p) { p.disable_segment_partitioning = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Params p = Fixture();
    c.edit(p);
    ExpectGolden("options/" + c.golden, MustRender(c.name, p));
  }
}

// Texts from outside reach the SQL quoted, or are refused.
TEST(ExportTablesTest, OutsideTextsAreQuotedNeverSpliced) {
  const std::string nasty = "x'); DROP TABLE t; --\\%";
  const std::string quoted = R"('x\'); DROP TABLE t; --\\%')";
  struct Case {
    std::string_view name;
    void (*edit)(Params&, const std::string&);
  };
  const Case cases[] = {
      {"export_taxonomy_table_cadent", [](Params& p, const std::string& s) { p.audience_segments = {{3, s}}; }},
      {"export_taxonomy_table_magnite", [](Params& p, const std::string& s) { p.customer_name = s; }},
      {"export_taxonomy_table_magnite", [](Params& p, const std::string& s) { p.segment_ids = {s}; }},
      {"export_metadata_as_json", [](Params& p, const std::string& s) { p.metadata_fields = {{"provider", s}}; }},
      {"export_dispatch_table_cadent", [](Params& p, const std::string& s) { p.id_prefixes = {s}; }},
      {"openx_dispatch_table_stats", [](Params& p, const std::string& s) { p.id_prefixes = {s}; }},
      {"iceberg_create_staging", [](Params& p, const std::string& s) { p.audience_segments = {{3, s}}; }},
      {"iceberg_upsert_processed",
       [](Params& p, const std::string& s) { p.processed_batches = {{4, "2026-01-02 03:04:05", s}}; }},
      {"export_as_tabular_format_dispatch_table_bucket",
       [](Params& p, const std::string& s) { p.id_type_labels = {{"a", s}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params p = Fixture();
    c.edit(p, nasty);
    std::string sql = MustRender(c.name, p);
    EXPECT_NE(sql.find(quoted), std::string::npos) << sql;
    EXPECT_EQ(sql.find("'x');"), std::string::npos) << sql;
  }
}

TEST(ExportTablesTest, RefusesTextsThatWouldBeSpliced) {
  struct Case {
    std::string_view name;
    void (*edit)(Params&);
    std::string message;
  };
  const Case cases[] = {
      {"export_dispatch_table_pubmatic", [](Params& p) { p.dispatch_table = "db.t; DROP TABLE x"; },
       "exporttables: dispatch table: invalid table name"},
      {"export_dispatch_table_pubmatic", [](Params& p) { p.dispatch_table = "db.`t`"; },
       "exporttables: dispatch table: invalid table name"},
      {"export_taxonomy_table_cadent", [](Params& p) { p.metadata_table = "a.b.c.d"; },
       "exporttables: metadata table: invalid table name"},
      {"iceberg_rewrite_manifests", [](Params& p) { p.table = "db.t') --"; },
       "exporttables: table: invalid table name"},
      {"iceberg_expire_snapshots", [](Params& p) { p.older_than = "2026-01-01' OR '1"; },
       "exporttables: older than: must not hold a quote or a backslash"},
      {"iceberg_expire_snapshots", [](Params& p) { p.older_than = "2026-01-01\\"; },
       "exporttables: older than: must not hold a quote or a backslash"},
      {"export_dispatch_table_microsoft_curate_avro", [](Params& p) { p.custom_id_prefix = "c1' OR '1"; },
       "exporttables: custom id prefix: must not hold a quote or a backslash"},
      {"magnite_s3_membership", [](Params& p) { p.id_type_by_prefix = {{"a", "IDFA\\"}}; },
       "exporttables: id type: must not hold a quote or a backslash"},
      {"magnite_s3_membership", [](Params& p) { p.id_type_by_prefix = {{"a'", "IDFA"}}; },
       "exporttables: id type prefix: must not hold a quote or a backslash"},
      {"export_gam360_dp", [](Params& p) { p.id_type_header = "ppid, 1 AS x"; },
       "exporttables: id type header: invalid column name"},
      {"export_metadata_as_json", [](Params& p) { p.metadata_fields = {{"Provider%", "x"}}; },
       "exporttables: metadata field: invalid column name"},
      {"export_as_tabular_format_dispatch_table_bucket", [](Params& p) { p.partitioning_columns = {"hour"}; },
       "exporttables: partitioning column: unknown column \"hour\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Params p = Fixture();
    c.edit(p);
    auto sql = Render(c.name, p);
    ASSERT_FALSE(sql) << *sql;
    EXPECT_EQ(sql.error().Message(), c.message);
  }
}

// Every template, every required text left empty in turn: a template that
// names it refuses to render with the text's name, and its SQL depends on the
// text; a template that does not name it renders as before.
TEST(ExportTablesTest, RefusesEmptyRequiredTextsItNames) {
  for (std::string_view name : TemplateNames()) {
    SCOPED_TRACE(name);
    const std::string full = MustRender(name, Fixture());
    for (const RequiredText& r : RequiredTexts()) {
      SCOPED_TRACE(r.field);
      Params p = Fixture();
      (p.*r.member).clear();
      auto sql = Render(name, p);
      if (sql) {
        EXPECT_EQ(*sql, full);
        continue;
      }
      EXPECT_EQ(sql.error().Message(), "exporttables: " + std::string(r.field) + ": must not be empty");
      p.*r.member = r.table ? "other.t9" : r.member == &Params::older_than ? "2025-05-05 00:00:00" : "other_col";
      EXPECT_NE(MustRender(name, p), full);
    }
  }
  // The statements the empty names would have broken.
  struct Case {
    std::string_view name;
    void (*edit)(Params&);
    std::string message;
  };
  const Case cases[] = {
      {"export_dispatch_table_pubmatic", [](Params& p) { p.dispatch_table.clear(); },
       "exporttables: dispatch table: must not be empty"},
      {"iceberg_create_processed", [](Params& p) { p.processed_table.clear(); },
       "exporttables: processed table: must not be empty"},
      {"iceberg_rewrite_manifests", [](Params& p) { p.table.clear(); }, "exporttables: table: must not be empty"},
      {"iceberg_expire_snapshots", [](Params& p) { p.older_than.clear(); },
       "exporttables: older than: must not be empty"},
      {"export_gam360_dp", [](Params& p) { p.id_type_header.clear(); },
       "exporttables: id type header: must not be empty"},
      {"export_taxonomy_table_cadent", [](Params& p) { p.metadata_table.clear(); },
       "exporttables: metadata table: must not be empty"},
      {"iceberg_create_staging", [](Params& p) { p.clusters_table.clear(); },
       "exporttables: clusters table: must not be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Params p = Fixture();
    c.edit(p);
    auto sql = Render(c.name, p);
    ASSERT_FALSE(sql) << *sql;
    EXPECT_EQ(sql.error().Message(), c.message);
  }
}

TEST(ExportTablesTest, FileExportPatterns) {
  for (const char* ok : {"a", "ppid", "audience_2", "a23456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_TRUE(RE2::FullMatch(ok, NamePattern())) << ok;
  }
  for (const char* bad : {"", "Ppid", "2a", "a-b", "a234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_FALSE(RE2::FullMatch(bad, NamePattern())) << bad;
  }
  EXPECT_TRUE(RE2::FullMatch("Acme Data/EU: a.b@c-d_e", ValuePattern()));
  EXPECT_FALSE(RE2::FullMatch("", ValuePattern()));
  EXPECT_FALSE(RE2::FullMatch("it's", ValuePattern()));
  EXPECT_FALSE(RE2::FullMatch(std::string(257, 'a'), ValuePattern()));
}

TEST(ExportTablesTest, TableSchemasInSparkForm) {
  const Schemas& s = TableSchemas();
  EXPECT_EQ(*s.batch_id.JSON(),
            R"({"type":"struct","fields":[{"name":"batch_id","type":"long","nullable":true,"metadata":{}}]})");
  EXPECT_EQ(*s.dispatch.JSON(),
            R"({"type":"struct","fields":[{"name":"identifier","type":"string","nullable":true,"metadata":{}},)"
            R"({"name":"segments","type":{"type":"array","elementType":"string","containsNull":true},)"
            R"("nullable":true,"metadata":{}},{"name":"batch_id","type":"long","nullable":true,"metadata":{}}]})");
  EXPECT_EQ(*s.clusters.JSON(),
            R"({"type":"struct","fields":[{"name":"cluster_id","type":"long","nullable":true,"metadata":{}},)"
            R"({"name":"ids","type":{"type":"array","elementType":{"type":"struct","fields":[)"
            R"({"name":"id","type":"string","nullable":true,"metadata":{}},)"
            R"({"name":"scope","type":"string","nullable":true,"metadata":{}}]},"containsNull":true},)"
            R"("nullable":true,"metadata":{}},)"
            R"({"name":"sources","type":{"type":"array","elementType":"long","containsNull":true},)"
            R"("nullable":true,"metadata":{}},)"
            R"({"name":"traits","type":{"type":"array","elementType":{"type":"struct","fields":[)"
            R"({"name":"key","type":"string","nullable":true,"metadata":{}},)"
            R"({"name":"value","type":"string","nullable":true,"metadata":{}}]},"containsNull":true},)"
            R"("nullable":true,"metadata":{}},)"
            R"({"name":"typed_traits","type":{"type":"struct","fields":[)"
            R"({"name":"name","type":"string","nullable":true,"metadata":{}}]},"nullable":true,"metadata":{}},)"
            R"({"name":"status","type":"string","nullable":true,"metadata":{}}]})");
  std::vector<std::string> membership, metadata;
  for (const auto& f : s.membership.fields) membership.push_back(f.name);
  for (const auto& f : s.metadata.fields) metadata.push_back(f.name);
  EXPECT_EQ(membership, (std::vector<std::string>{"cluster_id", "audience"}));
  EXPECT_EQ(metadata, (std::vector<std::string>{"audience", "audience_targeting_key_value", "audience_name",
                                                "audience_description"}));
}

}  // namespace
}  // namespace corvane::service::admin::internal::exporttables
