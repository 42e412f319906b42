// Column types of the admin tables against a real server, in both admin
// layers: the columns that hold 64-bit values are bigint, so a value past
// 2^31 (2^40) goes through an inferred insert and comes back by the finder
// unchanged; the text-array columns whose null list is stored as NULL keep it
// apart from the empty list. The tables are reached through their accessor
// tables; foreign keys are dropped, so each row stands alone.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/testing/made_up.h"
#include "lib/dbx/testing/pgtest.h"
#include "service/admin/models/models.h"
#include "service/admin/unsafemodels/unsafemodels.h"

namespace corvane::lib::dbx {
namespace {

struct WideColumn {
  const char* table;
  const char* column;
};

// Only the per-node layer has these tables.
const WideColumn kPerNode[] = {
    {"destination_pubmatic_attrs", "export_ttl_days"},
    {"dsr_requests", "results_count"},
    {"dv360_destination_attrs", "export_ttl_days"},
    {"dv360_export_attrs", "number"},
    {"dv360_export_attrs", "ttl_days"},
    {"eid_token_resolvers", "first_party_limit"},
    {"eid_token_resolvers", "third_party_limit"},
    {"export_attempts", "attempt_count"},
    {"export_configuration_cm360_attrs", "ttl_days"},
    {"export_configuration_google_ads_attrs", "ttl_days"},
    {"export_configurations", "number"},
    {"export_configurations", "cleanroom_schema_id"},
    {"exports", "number"},
    {"file_export_attrs", "number"},
    {"id5_keysets", "key_id"},
    {"liveramp_ats_targeting_configs", "placement_id"},
    {"operations", "error_code"},
    {"operation_runs", "error_code"},
    {"privacy_data_subject_request", "number"},
    {"ttd_destination_attrs", "export_ttl_days"},
};

// Both layers have these.
const WideColumn kBothLayers[] = {
    {"identifier_types", "number"},
    {"uid2_token_configs", "number"},
    {"yahoo_connect_id_token_configs", "publisher_id"},
    {"id5_config", "partner_id"},
    {"matches", "number"},
    {"source_ingestions", "number"},
    {"source_ingestions", "attempt_count"},
    {"expressions", "number"},
    {"labels", "number"},
    {"partner_settings", "number"},
    {"partner_settings", "max_incoming_traits"},
    {"partner_settings", "differential_privacy_threshold"},
    {"sales_agent_direct_creative_image_attrs", "width"},
    {"sales_agent_direct_creative_image_attrs", "height"},
};

constexpr std::string_view kTwoToThe40 = "1099511627776";

struct Layer {
  const char* name;
  std::string_view (*ddl)();
  const std::vector<const TableDef*>& (*tables)();
  bool cross_node;
};

const Layer kLayers[] = {
    {"admin_models", &service::admin::models::SchemaDDL, &service::admin::models::Tables, false},
    {"admin_unsafemodels", &service::admin::unsafemodels::SchemaDDL, &service::admin::unsafemodels::Tables,
     true},
};

const TableDef* Find(const Layer& layer, std::string_view name) {
  for (const TableDef* t : layer.tables()) {
    if (t->name() == name) return t;
  }
  return nullptr;
}

class AdminColumnTypesTest : public testing::PgTest, public ::testing::WithParamInterface<Layer> {
 protected:
  std::string_view Ddl() const override { return GetParam().ddl(); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Error err = DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  // The column's type as the server has it.
  std::string ServerType(std::string_view table, std::string_view column) {
    const std::vector<Value> args = {Value::Text(std::string(table)), Value::Text(std::string(column))};
    auto rows = conn().Query(Context(),
                             "select data_type from information_schema.columns "
                             "where table_schema = current_schema() and table_name = $1 and column_name = $2",
                             args);
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return "<none>";
    return std::string(rows->Get(0, 0).text);
  }

  // The number of rows of the table whose column matches the condition.
  std::int64_t CountWhere(std::string_view table, std::string_view condition) {
    auto rows = conn().Query(Context(), "select count(*) from \"" + std::string(table) + "\" where " +
                                            std::string(condition), {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return -1;
    return std::stoll(std::string(rows->Get(0, 0).text));
  }

  void RoundTrip(const WideColumn& w) {
    SCOPED_TRACE(std::string(GetParam().name) + " " + w.table + "." + w.column);
    const TableDef* t = Find(GetParam(), w.table);
    ASSERT_NE(t, nullptr) << "no table";
    const int i = t->ColumnIndex(w.column);
    ASSERT_GE(i, 0) << "no column";
    const ColumnSpec& c = t->column(static_cast<std::size_t>(i));
    EXPECT_EQ(c.sql_type, "bigint");
    EXPECT_EQ(ServerType(w.table, w.column), "bigint");

    std::shared_ptr<void> rec = t->spec().ops.make();
    ASSERT_NO_FATAL_FAILURE(testing::FillAll(*t, rec.get(), 1));
    ASSERT_NO_FATAL_FAILURE(testing::SetText(*t, w.column, rec.get(), std::string(kTwoToThe40)));
    Error e = InsertRow(*t, rec.get(), Context(), conn(), Columns::Infer());
    ASSERT_FALSE(e) << "insert: " << e.Message();
    std::shared_ptr<void> found = t->spec().ops.make();
    e = FindRow(*t, Context(), conn(), KeyValues(*t, rec.get()), {}, found.get());
    ASSERT_FALSE(e) << "find: " << e.Message();
    EXPECT_EQ(TraceText(c.access.encode(found.get())), kTwoToThe40);
    // The next column of the same table writes a row of the same key.
    auto deleted = DeleteRow(*t, rec.get(), Context(), conn(), /*hard=*/true);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().Message();
  }
};

TEST_P(AdminColumnTypesTest, BigintTakesTwoToThe40) {
  if (!GetParam().cross_node) {
    for (const WideColumn& w : kPerNode) RoundTrip(w);
  }
  for (const WideColumn& w : kBothLayers) RoundTrip(w);
}

// The list columns whose null list is NULL in the database. A null list is
// written as NULL (or, where the column has a default, left to its NULL
// default) and read back null; an empty list is written as '{}' and read back
// empty, not null.
const WideColumn kNullableLists[] = {
    {"buyers", "capabilities"},
    {"deal_templates", "device_types"},
    {"connector_aws_role_access_delegation_attrs", "s3_buckets"},
};

TEST_P(AdminColumnTypesTest, NullListStaysApartFromEmptyList) {
  for (const WideColumn& w : kNullableLists) {
    SCOPED_TRACE(std::string(GetParam().name) + " " + w.table + "." + w.column);
    const TableDef* t = Find(GetParam(), w.table);
    ASSERT_NE(t, nullptr) << "no table";
    const int i = t->ColumnIndex(w.column);
    ASSERT_GE(i, 0) << "no column";
    const FieldAccess& a = t->column(static_cast<std::size_t>(i)).access;

    struct Case {
      int key;         // the made-up value set that keys the row
      Cell cell;       // the list as the record holds it
      std::string condition;
      std::string read_back;
    };
    const Case cases[] = {
        {1, Cell{"", true}, std::string("\"") + w.column + "\" is null", "<nil>"},
        {2, Cell{"{}", false}, std::string("\"") + w.column + "\" = '{}'", "{}"},
        {3, Cell{"{a,\"b c\"}", false}, std::string("\"") + w.column + "\" = '{a,\"b c\"}'", "{\"a\",\"b c\"}"},
    };
    for (const Case& c : cases) {
      std::shared_ptr<void> rec = t->spec().ops.make();
      ASSERT_NO_FATAL_FAILURE(testing::FillAll(*t, rec.get(), c.key));
      ASSERT_FALSE(a.scan(rec.get(), c.cell));
      Error e = InsertRow(*t, rec.get(), Context(), conn(), Columns::Infer());
      ASSERT_FALSE(e) << "insert: " << e.Message();
      EXPECT_EQ(TraceText(a.encode(rec.get())), c.read_back) << "the record after the insert";
      std::shared_ptr<void> found = t->spec().ops.make();
      e = FindRow(*t, Context(), conn(), KeyValues(*t, rec.get()), {}, found.get());
      ASSERT_FALSE(e) << "find: " << e.Message();
      EXPECT_EQ(TraceText(a.encode(found.get())), c.read_back);
    }
    for (const Case& c : cases) EXPECT_EQ(CountWhere(w.table, c.condition), 1) << c.condition;
  }
}

INSTANTIATE_TEST_SUITE_P(Layers, AdminColumnTypesTest, ::testing::ValuesIn(kLayers),
                         [](const ::testing::TestParamInfo<Layer>& p) { return p.param.name; });

}  // namespace
}  // namespace corvane::lib::dbx
