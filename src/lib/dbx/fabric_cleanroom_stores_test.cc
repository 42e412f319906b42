// The data-fabric and clean-room stores against a real server: the statements
// their tables send, byte for byte, and what a table does beyond the record
// family (which time columns each store stamps, the job queue reached by its
// number alone, the view-filter link that can be undone, the event-bus schema
// and its three-column key, the privacy-points links of members).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/dbx/testing/pgtest.h"
#include "service/cleanroom/models/models.h"
#include "service/fabric/models/models.h"

namespace corvane {

// Found beside the data-fabric package's own functions by the lookups in
// `starters` below, where a starter of the same name would be the better match.
struct NoStarter {};
NoStarter GueJobs(...);
NoStarter OperationSchedules(...);
NoStarter Filters(...);

}  // namespace corvane

namespace corvane::lib::dbx {
namespace {

namespace fm = service::fabric::models;
namespace cm = service::cleanroom::models;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace starters {
using namespace service::fabric::models;
// The job queue and the schedules are reached by key only; filters have a starter.
using Mods = std::vector<lib::dbx::QueryMod>;
static_assert(std::is_same_v<decltype(GueJobs(Mods{})), NoStarter>);
static_assert(std::is_same_v<decltype(OperationSchedules(Mods{})), NoStarter>);
static_assert(!std::is_same_v<decltype(Filters(Mods{})), NoStarter>);
}  // namespace starters

Time At(std::string_view text) { return Time::Parse(text).value(); }

// What the tests of both stores share: reading single values back.
class StoreTest : public testing::PgTest {
 protected:
  std::string Text(const std::string& sql) {
    auto rows = conn().Query(Context(), sql, {});
    EXPECT_TRUE(rows.has_value()) << rows.error().Message();
    if (!rows || rows->size() != 1) return "<no row>";
    Cell c = rows->Get(0, 0);
    return c.null ? "<null>" : std::string(c.text);
  }

  template <typename Rec>
  std::shared_ptr<Rec> Inserted(std::shared_ptr<Rec> r) {
    Error err = r->Insert(Context(), conn(), Columns::Infer());
    EXPECT_FALSE(err) << err.Message();
    return r;
  }
};

class FabricStoreTest : public StoreTest {
 protected:
  std::string_view Ddl() const override { return fm::SchemaDDL(); }

  std::shared_ptr<fm::Graph> NewGraph(const std::string& name) {
    auto g = std::make_shared<fm::Graph>();
    g->Name = name;
    g->BigqueryDataset = "ds";
    g->BigquerySharedDataset = "shared";
    return Inserted(g);
  }
  std::shared_ptr<fm::Filter> NewFilter(const std::string& name, const std::string& graph) {
    auto f = std::make_shared<fm::Filter>();
    f->Name = name;
    f->Graph = graph;
    f->PredicateType = "sql";
    f->Predicate = "true";
    return Inserted(f);
  }
  std::shared_ptr<fm::View> NewView(const std::string& name, const std::string& graph,
                                    NullString filter = {}) {
    auto v = std::make_shared<fm::View>();
    v->Name = name;
    v->Graph = graph;
    v->Filter = filter;
    return Inserted(v);
  }
};

class CleanroomStoreTest : public StoreTest {
 protected:
  std::string_view Ddl() const override { return cm::SchemaDDL(); }

  std::shared_ptr<cm::Member> NewMember(const std::string& name, const std::string& member_name) {
    auto m = std::make_shared<cm::Member>();
    m->Name = name;
    m->MemberName = member_name;
    return Inserted(m);
  }
  std::shared_ptr<cm::PrivacyPointsLog> NewLog(std::int64_t participant, const std::string& member,
                                               const std::string& member_name) {
    auto e = std::make_shared<cm::PrivacyPointsLog>();
    e->CleanroomID = "cr";
    e->InitiatorID = 1;
    e->MemberID = 2;
    e->ComputedAt = At("2025-03-04 05:06:07+00");
    e->ParticipantID = participant;
    e->Points = 10 * participant;
    e->Member = member;
    e->MemberName = member_name;
    return Inserted(e);
  }
};

// --- golden statements ---------------------------------------------------------------

struct GoldenCase {
  const char* name;
  // Prepares with an untraced context, then runs the operation under `ctx`.
  std::function<void(const Context& ctx)> run;
  std::vector<std::string> sqls;
};

// Rows are written without the rows they point at: the statements are what
// counts.
template <typename Base>
class Golden : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    Error err = this->DropForeignKeys();
    ASSERT_FALSE(err) << err.Message();
  }

  void Check(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
      SCOPED_TRACE(c.name);
      this->ClearTrace();
      c.run(this->Traced());
      EXPECT_EQ(this->TracedSqls(), c.sqls);
    }
  }
};
using FabricGolden = Golden<FabricStoreTest>;
using CleanroomGolden = Golden<CleanroomStoreTest>;

TEST_F(FabricGolden, StatementsAsSent) {
  Check({
      {"filter insert and update under infer",
       [&](const Context& ctx) {
         fm::Filter f;
         f.Name = "f1";
         f.Graph = "g1";
         f.PredicateType = "sql";
         f.Predicate = "true";
         ASSERT_FALSE(f.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_EQ(f.Update(ctx, conn(), Columns::Infer()).value(), 1);
       },
       {R"(INSERT INTO "filters" ("name","graph","predicate_type","predicate","create_time","update_time") VALUES ($1,$2,$3,$4,$5,$6) RETURNING "annotations","bigquery_object_identifier")",
        R"(UPDATE "filters" SET "graph"=$1,"predicate_type"=$2,"predicate"=$3,"update_time"=$4,"annotations"=$5,"bigquery_object_identifier"=$6 WHERE "name"=$7)"}},
      {"job queue by its number",
       [&](const Context& ctx) {
         fm::GueJob j;
         j.Priority = 3;
         j.JobType = "t";
         j.Args = JSON{"{}"};
         j.Queue = "q";
         ASSERT_FALSE(j.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(fm::FindGueJob(ctx, conn(), j.JobID).has_value());
         ASSERT_EQ(j.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_TRUE(fm::GueJobExists(ctx, conn(), j.JobID).value());
         ASSERT_EQ(j.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "gue_jobs" ("priority","run_at","job_type","args","queue","created_at","updated_at") VALUES ($1,$2,$3,$4,$5,$6,$7) RETURNING "job_id","error_count","last_error")",
        R"(select * from "gue_jobs" where "job_id"=$1)",
        R"(UPDATE "gue_jobs" SET "priority"=$1,"run_at"=$2,"job_type"=$3,"args"=$4,"error_count"=$5,"last_error"=$6,"queue"=$7,"created_at"=$8,"updated_at"=$9 WHERE "job_id"=$10)",
        R"(select exists(select 1 from "gue_jobs" where "job_id"=$1 limit 1))",
        R"(DELETE FROM "gue_jobs" WHERE "job_id"=$1)"}},
      {"operation schedule insert and the usual upsert",
       [&](const Context& ctx) {
         fm::OperationSchedule s;
         s.Name = "s1";
         s.Cron = "* * * * *";
         s.Metadata = JSON{"{}"};
         ASSERT_FALSE(s.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_FALSE(s.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
       },
       {R"(INSERT INTO "operation_schedules" ("name","cron","metadata") VALUES ($1,$2,$3))",
        R"(INSERT INTO "operation_schedules" ("name", "cron", "metadata") VALUES ($1,$2,$3) ON CONFLICT ("name") DO UPDATE SET "cron" = EXCLUDED."cron","metadata" = EXCLUDED."metadata" RETURNING "name")"}},
      {"sources pass over deleted rows",
       [&](const Context& ctx) {
         EXPECT_EQ(fm::FindSource(ctx, conn(), "s").error(), ErrNoRows());
         EXPECT_FALSE(fm::SourceExists(ctx, conn(), "s").value());
       },
       {R"(select * from "sources" where "name"=$1 and "deleted_at" is null)",
        R"(select exists(select 1 from "sources" where "name"=$1 and "deleted_at" is null limit 1))"}},
      {"a graph's links",
       [&](const Context& ctx) {
         auto g = std::make_shared<fm::Graph>();
         g->Name = "g2";
         auto storage = std::make_shared<fm::SuppressionsFilterStorage>();
         storage->Graph = "g1";
         ASSERT_FALSE(g->SetSuppressionsFilterStorage(ctx, conn(), false, storage));
         ASSERT_FALSE(g->AddFilters(ctx, conn(), false, {std::make_shared<fm::Filter>()}));
         ASSERT_FALSE(g->AddSources(ctx, conn(), false, {std::make_shared<fm::Source>()}));
         ASSERT_FALSE(g->AddViews(ctx, conn(), false, {std::make_shared<fm::View>()}));
         ASSERT_FALSE(storage->SetSuppressionsFilterStorageGraph(ctx, conn(), false, g));
       },
       {R"(UPDATE "suppressions_filter_storage" SET "graph"=$1 WHERE "graph"=$2)",
        R"(UPDATE "filters" SET "graph"=$1 WHERE "name"=$2)",
        R"(UPDATE "sources" SET "graph"=$1 WHERE "name"=$2)",
        R"(UPDATE "views" SET "graph"=$1 WHERE "name"=$2)",
        R"(UPDATE "suppressions_filter_storage" SET "graph"=$1 WHERE "graph"=$2)"}},
      {"a filter's links",
       [&](const Context& ctx) {
         auto f = std::make_shared<fm::Filter>();
         f->Name = "f1";
         auto v = std::make_shared<fm::View>();
         v->Name = "v1";
         ASSERT_FALSE(f->SetFilterGraph(ctx, conn(), false, std::make_shared<fm::Graph>()));
         ASSERT_FALSE(f->SetViews(ctx, conn(), false, {v}));
         ASSERT_FALSE(f->RemoveViews(ctx, conn(), {v}));
       },
       // Remove unlinks a view only while it still names this filter.
       {R"(UPDATE "filters" SET "graph"=$1 WHERE "name"=$2)",
        R"(update "views" set "filter" = null where "filter" = $1)",
        R"(UPDATE "views" SET "filter"=$1 WHERE "name"=$2)",
        R"(UPDATE "views" SET "filter"=$1 WHERE "name"=$2 AND "filter"=$3)"}},
      {"a run's link to its operation",
       [&](const Context& ctx) {
         auto op = std::make_shared<fm::Operation>();
         op->Name = "op1";
         auto run = std::make_shared<fm::OperationRun>();
         run->Name = "run1";
         ASSERT_FALSE(run->SetOperationNameOperation(ctx, conn(), false, op));
         ASSERT_FALSE(op->SetOperationNameOperationRuns(ctx, conn(), false, {}));
         ASSERT_FALSE(run->RemoveOperationNameOperation(ctx, conn(), op));
       },
       {R"(UPDATE "operation_runs" SET "operation_name"=$1 WHERE "name"=$2)",
        R"(update "operation_runs" set "operation_name" = null where "operation_name" = $1)",
        R"(UPDATE "operation_runs" SET "operation_name"=$1 WHERE "name"=$2)"}},
      {"write streams and chunks",
       [&](const Context& ctx) {
         auto w = std::make_shared<fm::WriteStream>();
         w->Name = "w1";
         ASSERT_FALSE(w->SetWriteStreamSource(ctx, conn(), false, std::make_shared<fm::Source>()));
         ASSERT_FALSE(w->AddWriteStreamChunks(ctx, conn(), false, {std::make_shared<fm::WriteStreamChunk>()}));
       },
       {R"(UPDATE "write_streams" SET "source"=$1 WHERE "name"=$2)",
        R"(UPDATE "write_stream_chunks" SET "write_stream"=$1 WHERE "name"=$2)"}},
  });
}

TEST_F(CleanroomGolden, StatementsAsSent) {
  const Context plain;
  auto log = [] {
    auto e = std::make_shared<cm::PrivacyPointsLog>();
    e->CleanroomID = "cr";
    e->InitiatorID = 1;
    e->MemberID = 2;
    e->ParticipantID = 3;
    e->Points = 4;
    e->Member = "m";
    e->MemberName = "mn";
    return e;
  };
  Check({
      {"privacy-points log: the single-row family on a key out of column order",
       [&](const Context& ctx) {
         auto e = log();
         ASSERT_FALSE(e->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(cm::FindPrivacyPointsLog(ctx, conn(), "cr", 1, 2, e->ResultType, 3).has_value());
         ASSERT_TRUE(e->Exists(ctx, conn()).value());
         ASSERT_EQ(e->Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(e->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(e->SetMemberNameMember(ctx, conn(), false, std::make_shared<cm::Member>()));
         ASSERT_EQ(e->Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "privacy_points_log" ("cleanroom_id","initiator_id","member_id","computed_at","participant_id","points","member","member_name") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) RETURNING "result_type")",
        R"(select * from "privacy_points_log" where "cleanroom_id"=$1 AND "initiator_id"=$2 AND "member_id"=$3 AND "result_type"=$4 AND "participant_id"=$5)",
        R"(select exists(select 1 from "privacy_points_log" where "cleanroom_id"=$1 AND "initiator_id"=$2 AND "member_id"=$3 AND "result_type"=$4 AND "participant_id"=$5 limit 1))",
        R"(UPDATE "privacy_points_log" SET "computed_at"=$1,"points"=$2,"member"=$3,"member_name"=$4 WHERE "cleanroom_id"=$5 AND "initiator_id"=$6 AND "member_id"=$7 AND "result_type"=$8 AND "participant_id"=$9)",
        R"(INSERT INTO "privacy_points_log" ("cleanroom_id", "initiator_id", "member_id", "computed_at", "participant_id", "points", "member", "member_name") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT ("cleanroom_id", "initiator_id", "member_id", "result_type", "participant_id") DO UPDATE SET "computed_at" = EXCLUDED."computed_at","points" = EXCLUDED."points","member" = EXCLUDED."member","member_name" = EXCLUDED."member_name" RETURNING "cleanroom_id", "initiator_id", "member_id", "participant_id", "result_type")",
        R"(UPDATE "privacy_points_log" SET "member_name"=$1 WHERE "cleanroom_id"=$2 AND "initiator_id"=$3 AND "member_id"=$4 AND "result_type"=$5 AND "participant_id"=$6)",
        R"(DELETE FROM "privacy_points_log" WHERE "cleanroom_id"=$1 AND "initiator_id"=$2 AND "member_id"=$3 AND "result_type"=$4 AND "participant_id"=$5)"}},
      {"privacy-points log: a list by its keys",
       [&](const Context& ctx) {
         auto a = log();
         auto b = log();
         b->ParticipantID = 4;
         ASSERT_FALSE(a->Insert(plain, conn(), Columns::Infer()));
         ASSERT_FALSE(b->Insert(plain, conn(), Columns::Infer()));
         cm::PrivacyPointsLogSlice list{a, b};
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(DELETE FROM "privacy_points_log" WHERE ("cleanroom_id"=$1 AND "initiator_id"=$2 AND "member_id"=$3 AND "result_type"=$4 AND "participant_id"=$5) OR ("cleanroom_id"=$6 AND "initiator_id"=$7 AND "member_id"=$8 AND "result_type"=$9 AND "participant_id"=$10))"}},
      {"results",
       [&](const Context& ctx) {
         auto r = std::make_shared<cm::Result>();
         r->ParticipantID = 7;
         ASSERT_FALSE(r->Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(cm::FindResult(ctx, conn(), r->ID).has_value());
         ASSERT_TRUE(cm::ResultExists(ctx, conn(), r->ID).value());
         ASSERT_EQ(r->Update(ctx, conn(), Columns::Infer()).value(), 1);
         auto fresh = std::make_shared<cm::Result>();
         fresh->ParticipantID = 7;
         ASSERT_FALSE(fresh->Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(r->SetParticipant(ctx, conn(), false, std::make_shared<cm::Participant>()));
         cm::ResultSlice list{r, fresh, std::make_shared<cm::Result>()};
         ASSERT_EQ(list.DeleteAll(ctx, conn()).value(), 2);
       },
       {R"(INSERT INTO "results" ("participant_id") VALUES ($1) RETURNING "id","joined_participants","result_table","result","created_time","result_type","shared","result_metadata")",
        R"(select * from "results" where "id"=$1)",
        R"(select exists(select 1 from "results" where "id"=$1 limit 1))",
        R"(UPDATE "results" SET "participant_id"=$1,"joined_participants"=$2,"result_table"=$3,"result"=$4,"created_time"=$5,"result_type"=$6,"shared"=$7,"result_metadata"=$8 WHERE "id"=$9)",
        R"(INSERT INTO "results" ("participant_id") VALUES ($1) ON CONFLICT ("id") DO UPDATE SET "participant_id" = EXCLUDED."participant_id","joined_participants" = EXCLUDED."joined_participants","result_table" = EXCLUDED."result_table","result" = EXCLUDED."result","created_time" = EXCLUDED."created_time","result_type" = EXCLUDED."result_type","shared" = EXCLUDED."shared","result_metadata" = EXCLUDED."result_metadata" RETURNING "id", "joined_participants", "result_table", "result", "created_time", "result_type", "shared", "result_metadata")",
        R"(UPDATE "results" SET "participant_id"=$1 WHERE "id"=$2)",
        R"(DELETE FROM "results" WHERE ("id"=$1) OR ("id"=$2) OR ("id"=$3))"}},
      {"participants",
       [&](const Context& ctx) {
         cm::Participant p;
         p.Member = "m";
         p.Cleanroom = "cr";
         p.MemberName = "mn";
         ASSERT_FALSE(p.Insert(ctx, conn(), Columns::Infer()));
         EXPECT_GT(p.ID, 0);
       },
       {R"(INSERT INTO "participants" ("member","cleanroom","trait_key_count","member_name") VALUES ($1,$2,$3,$4) RETURNING "id","owner","state","invitation_update_time","update_time","source_cluster_count","source_data_table","trait_value_count","archived","trait_properties")"}},
      {"clean rooms: nothing stamped",
       [&](const Context& ctx) {
         cm::Cleanroom c;
         c.Name = "cr";
         c.CleanroomTitle = "t";
         c.Initiator = "i";
         c.InitiatorMemberName = "in";
         ASSERT_FALSE(c.Insert(plain, conn(), Columns::Infer()));
         ASSERT_EQ(c.Update(ctx, conn(), Columns::Infer()).value(), 1);
         cm::Cleanroom again;
         again.Name = "cr";
         again.CleanroomTitle = "t2";
         again.Initiator = "i";
         again.InitiatorMemberName = "in";
         ASSERT_FALSE(again.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_FALSE(c.SetInitiatorMember(ctx, conn(), false, std::make_shared<cm::Member>()));
         ASSERT_FALSE(c.SetInitiatorMemberNameMember(ctx, conn(), false, std::make_shared<cm::Member>()));
       },
       {R"(UPDATE "cleanrooms" SET "create_time"=$1,"update_time"=$2,"expire_time"=$3,"description"=$4,"max_initiator_trait_keys"=$5,"max_member_trait_keys"=$6,"gc_time"=$7,"cleanroom_title"=$8,"state"=$9,"initiator"=$10,"threshold"=$11,"duration"=$12,"cleanroom_type"=$13,"initiator_member_name"=$14 WHERE "name"=$15)",
        R"(INSERT INTO "cleanrooms" ("name", "cleanroom_title", "initiator", "initiator_member_name") VALUES ($1,$2,$3,$4) ON CONFLICT ("name") DO UPDATE SET "create_time" = EXCLUDED."create_time","update_time" = EXCLUDED."update_time","expire_time" = EXCLUDED."expire_time","description" = EXCLUDED."description","max_initiator_trait_keys" = EXCLUDED."max_initiator_trait_keys","max_member_trait_keys" = EXCLUDED."max_member_trait_keys","gc_time" = EXCLUDED."gc_time","cleanroom_title" = EXCLUDED."cleanroom_title","state" = EXCLUDED."state","initiator" = EXCLUDED."initiator","threshold" = EXCLUDED."threshold","duration" = EXCLUDED."duration","cleanroom_type" = EXCLUDED."cleanroom_type","initiator_member_name" = EXCLUDED."initiator_member_name" RETURNING "name", "create_time", "update_time", "expire_time", "description", "max_initiator_trait_keys", "max_member_trait_keys", "gc_time", "state", "threshold", "duration", "cleanroom_type")",
        R"(UPDATE "cleanrooms" SET "initiator"=$1 WHERE "name"=$2)",
        R"(UPDATE "cleanrooms" SET "initiator_member_name"=$1 WHERE "name"=$2)"}},
      {"event-bus inbox: three key columns",
       [&](const Context& ctx) {
         cm::EventBusInbox m;
         m.ID = "6f1c2a36-1f3e-4a52-9d1e-2b0c7a3e5d10";
         m.ConsumerName = "c";
         m.HookID = "h";
         m.PublisherID = "p";
         m.Attributes = JSON{"{}"};
         ASSERT_FALSE(m.Insert(ctx, conn(), Columns::Infer()));
         ASSERT_TRUE(cm::FindEventBusInbox(ctx, conn(), m.ID, "c", "h").has_value());
         ASSERT_EQ(m.Update(ctx, conn(), Columns::Infer()).value(), 1);
         ASSERT_FALSE(m.Upsert(ctx, conn(), true, {}, Columns::Infer(), Columns::Infer()));
         ASSERT_TRUE(cm::EventBusInboxExists(ctx, conn(), m.ID, "c", "h").value());
         ASSERT_EQ(m.Delete(ctx, conn()).value(), 1);
       },
       {R"(INSERT INTO "event_bus_inbox" ("id","consumer_name","hook_id","publisher_id","attributes","payload","create_time") VALUES ($1,$2,$3,$4,$5,$6,$7))",
        R"(select * from "event_bus_inbox" where "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3)",
        R"(UPDATE "event_bus_inbox" SET "publisher_id"=$1,"attributes"=$2,"payload"=$3,"create_time"=$4 WHERE "id"=$5 AND "consumer_name"=$6 AND "hook_id"=$7)",
        R"(INSERT INTO "event_bus_inbox" ("id", "consumer_name", "hook_id", "publisher_id", "attributes", "payload", "create_time") VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT ("id", "consumer_name", "hook_id") DO UPDATE SET "publisher_id" = EXCLUDED."publisher_id","attributes" = EXCLUDED."attributes","payload" = EXCLUDED."payload","create_time" = EXCLUDED."create_time" RETURNING "id", "consumer_name", "hook_id")",
        R"(select exists(select 1 from "event_bus_inbox" where "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3 limit 1))",
        R"(DELETE FROM "event_bus_inbox" WHERE "id"=$1 AND "consumer_name"=$2 AND "hook_id"=$3)"}},
  });
}

// The builder's worked statements, without a server.
TEST(StoreUpsertBuilderTest, WorkedStatements) {
  using V = std::vector<std::string_view>;
  struct Case {
    const char* name;
    const Dialect& dialect;
    std::string_view table;
    bool update;
    V returning, update_cols, conflict, insert;
    std::string want;
  };
  const Case cases[] = {
      {"graphs, updating", fm::kDialect, "\"graphs\"", true, {"create_time"}, {"state"}, {"name"},
       {"name", "state"},
       R"(INSERT INTO "graphs" ("name", "state") VALUES ($1,$2) ON CONFLICT ("name") DO UPDATE SET "state" = EXCLUDED."state" RETURNING "create_time")"},
      {"graphs, not updating", fm::kDialect, "\"graphs\"", false, {"create_time"}, {"state"},
       {"name"}, {"name", "state"},
       R"(INSERT INTO "graphs" ("name", "state") VALUES ($1,$2) ON CONFLICT ("name") DO NOTHING RETURNING "create_time")"},
      {"graphs, no columns", fm::kDialect, "\"graphs\"", false, {}, {}, {}, {},
       R"(INSERT INTO "graphs" DEFAULT VALUES ON CONFLICT  DO NOTHING)"},
      {"privacy-points log, the usual choices", cm::kDialect, "\"privacy_points_log\"", true,
       {"cleanroom_id", "initiator_id", "member_id", "participant_id", "result_type"},
       {"computed_at", "points", "member", "member_name"},
       {"cleanroom_id", "initiator_id", "member_id", "result_type", "participant_id"},
       {"cleanroom_id", "initiator_id", "member_id", "computed_at", "participant_id", "points",
        "member", "member_name"},
       R"(INSERT INTO "privacy_points_log" ("cleanroom_id", "initiator_id", "member_id", "computed_at", "participant_id", "points", "member", "member_name") VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT ("cleanroom_id", "initiator_id", "member_id", "result_type", "participant_id") DO UPDATE SET "computed_at" = EXCLUDED."computed_at","points" = EXCLUDED."points","member" = EXCLUDED."member","member_name" = EXCLUDED."member_name" RETURNING "cleanroom_id", "initiator_id", "member_id", "participant_id", "result_type")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildUpsertQueryPostgres(c.dialect, c.table, c.update, c.returning, c.update_cols,
                                       c.conflict, c.insert, {}),
              c.want)
        << c.name;
  }
}

// --- the data-fabric store --------------------------------------------------------------

TEST_F(FabricStoreTest, StampsCreateAndUpdateTimeButNotCreatedAt) {
  auto g = NewGraph("g1");
  EXPECT_FALSE(g->CreateTime.IsZero());
  EXPECT_EQ(g->CreateTime, g->UpdateTime);  // one instant per operation
  EXPECT_EQ(Text("select count(*) from graphs where create_time = update_time"), "1");
  const Time created = g->CreateTime;
  ASSERT_EQ(g->Update(Context(), conn(), Columns::Infer()).value(), 1);
  EXPECT_EQ(g->CreateTime, created);
  EXPECT_GE(g->UpdateTime.UnixMicros(), created.UnixMicros());

  // The job queue's created_at and updated_at are the caller's: zero stays zero.
  auto j = std::make_shared<fm::GueJob>();
  j->JobType = "t";
  j->Args = JSON{"{}"};
  j->Queue = "q";
  Inserted(j);
  auto found = fm::FindGueJob(Context(), conn(), j->JobID);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_TRUE((*found)->CreatedAt.IsZero());
  EXPECT_TRUE((*found)->UpdatedAt.IsZero());

  // Nor is the storage record's updated_at stamped: the database's default fills it.
  auto storage = std::make_shared<fm::SuppressionsFilterStorage>();
  storage->Graph = "g1";
  storage->FileLocation = "gs://f";
  ClearTrace();
  ASSERT_FALSE(storage->Insert(Traced(), conn(), Columns::Infer()));
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(INSERT INTO "suppressions_filter_storage" ("graph","file_location") VALUES ($1,$2) RETURNING "updated_at","erasure_file_location")"));
}

TEST_F(FabricStoreTest, JobQueueByItsNumber) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 2; ++i) {
    auto j = std::make_shared<fm::GueJob>();
    j->Priority = static_cast<std::int16_t>(i);
    j->JobType = "t";
    j->Args = JSON{"{\"n\": 1}"};
    j->Queue = "q";
    Inserted(j);
    EXPECT_GT(j->JobID, 0);
    EXPECT_EQ(j->ErrorCount, 0);
    ids.push_back(j->JobID);
  }
  ASSERT_NE(ids[0], ids[1]);
  auto second = fm::FindGueJob(Context(), conn(), ids[1]);
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  EXPECT_EQ((*second)->Priority, 1);
  EXPECT_EQ((*second)->Delete(Context(), conn()).value(), 1);
  EXPECT_EQ(fm::FindGueJob(Context(), conn(), ids[1]).error(), ErrNoRows());  // not wrapped
  EXPECT_FALSE(fm::GueJobExists(Context(), conn(), ids[1]).value());
  EXPECT_TRUE(fm::GueJobExists(Context(), conn(), ids[0]).value());
}

TEST_F(FabricStoreTest, ViewFilterLinkSetsAndRemoves) {
  NewGraph("g1");
  auto f = NewFilter("f1", "g1");
  auto v1 = NewView("v1", "g1");
  auto v2 = NewView("v2", "g1");
  NewView("v3", "g1", NullString("f1"));  // linked in the database only

  ASSERT_FALSE(f->SetViews(Context(), conn(), false, {v1, v2}));
  EXPECT_EQ(Text("select string_agg(name || '=' || coalesce(filter, '-'), ',' order by name) from views"),
            "v1=f1,v2=f1,v3=-");
  EXPECT_THAT(f->GetViews(), ElementsAre(v1, v2));
  EXPECT_EQ(v1->GetViewFilter(), f);
  EXPECT_EQ(v1->Filter.V, "f1");

  ASSERT_FALSE(f->RemoveViews(Context(), conn(), {v1}));
  EXPECT_EQ(Text("select string_agg(name || '=' || coalesce(filter, '-'), ',' order by name) from views"),
            "v1=-,v2=f1,v3=-");
  EXPECT_FALSE(v1->Filter.Valid);
  EXPECT_EQ(v1->GetViewFilter(), nullptr);
  EXPECT_THAT(f->GetViews(), ElementsAre(v2));

  // From the view's side: a view with no filter loads none; Set links it again.
  fm::ViewSlice views{v1};
  ASSERT_FALSE(v1->L.LoadViewFilter(Context(), conn(), false, views));
  EXPECT_EQ(v1->GetViewFilter(), nullptr);
  ASSERT_FALSE(v1->SetViewFilter(Context(), conn(), false, f));
  EXPECT_EQ(Text("select filter from views where name = 'v1'"), "f1");
  ASSERT_FALSE(v1->RemoveViewFilter(Context(), conn(), f));
  EXPECT_EQ(Text("select filter from views where name = 'v1'"), "<null>");
}

// --- the clean-room store ---------------------------------------------------------------

TEST_F(CleanroomStoreTest, MembersStampCreatedAtAndUpdatedAt) {
  auto m = NewMember("m1", "mn1");
  EXPECT_FALSE(m->CreatedAt.IsZero());
  EXPECT_EQ(m->CreatedAt, m->UpdatedAt);
  const Time created = m->CreatedAt;
  m->CreatedAt = At("2020-01-01 00:00:00+00");  // an update leaves created_at alone
  ClearTrace();
  ASSERT_EQ(m->Update(Traced(), conn(), Columns::Infer()).value(), 1);
  EXPECT_THAT(TracedSqls(), ElementsAre(R"(UPDATE "members" SET "updated_at"=$1,"member_name"=$2 WHERE "name"=$3)"));
  auto stored = cm::FindMember(Context(), conn(), "m1");
  ASSERT_TRUE(stored.has_value()) << stored.error().Message();
  EXPECT_EQ((*stored)->CreatedAt, created);
  EXPECT_GE((*stored)->UpdatedAt.UnixMicros(), created.UnixMicros());
}

TEST_F(CleanroomStoreTest, CleanroomCreateTimeIsWrittenOnlyAsChosen) {
  ASSERT_FALSE(DropForeignKeys());  // clean rooms alone
  const Time t1 = At("2024-05-06 07:08:09.123456+00");
  const Time t2 = At("2024-06-07 08:09:10+00");
  cm::Cleanroom c;
  c.Name = "cr";
  c.CreateTime = t1;
  c.CleanroomTitle = "t";
  c.Initiator = "i";
  c.InitiatorMemberName = "in";
  ASSERT_FALSE(c.Insert(Context(), conn(), Columns::Infer()));
  EXPECT_EQ(c.CreateTime, t1);
  EXPECT_FALSE(c.UpdateTime.IsZero());  // the database's default, read back
  auto read = [&] { return cm::FindCleanroom(Context(), conn(), "cr").value(); };
  EXPECT_EQ(read()->CreateTime, t1);

  // A whitelist that leaves it out leaves it alone; so does the skip switch,
  // which has nothing to skip here.
  c.CreateTime = t2;
  c.State = "PAUSED";
  ASSERT_EQ(c.Update(Context(), conn(), Columns::Whitelist({"state"})).value(), 1);
  EXPECT_EQ(read()->CreateTime, t1);
  EXPECT_EQ(read()->State, "PAUSED");
  // The inferred update writes it as the record holds it.
  ASSERT_EQ(c.Update(Context(), conn(), Columns::Infer()).value(), 1);
  EXPECT_EQ(read()->CreateTime, t2);
  EXPECT_EQ(c.CreateTime, t2);
}

TEST_F(CleanroomStoreTest, EventBusSchemaAndKeys) {
  // The schema as the services sharing the database define it.
  EXPECT_EQ(Text("select string_agg(column_name || ' ' || data_type, ', ' order by ordinal_position) "
                 "from information_schema.columns where table_schema = current_schema() "
                 "and table_name = 'event_bus_inbox'"),
            "id uuid, consumer_name character varying, hook_id character varying, "
            "publisher_id character varying, attributes jsonb, payload bytea, "
            "create_time timestamp without time zone");
  EXPECT_EQ(Text("select string_agg(column_name || ' ' || data_type, ', ' order by ordinal_position) "
                 "from information_schema.columns where table_schema = current_schema() "
                 "and table_name = 'event_bus_outbox'"),
            "id uuid, publisher_id character varying, attributes jsonb, payload bytea, "
            "create_time timestamp without time zone");
  EXPECT_EQ(Text("select count(*) from information_schema.columns where table_schema = current_schema() "
                 "and table_name like 'event_bus_%' and (is_nullable <> 'NO' or column_default is not null)"),
            "0");
  EXPECT_EQ(Text("select pg_get_constraintdef(oid) from pg_constraint "
                 "where conname = 'event_bus_inbox_id_consumer_name_hook_id_pk' "
                 "and connamespace = current_schema()::regnamespace"),
            "PRIMARY KEY (id, consumer_name, hook_id)");
  EXPECT_EQ(Text("select string_agg(indexname || ': ' || indexdef, '; ' order by indexname) from pg_indexes "
                 "where schemaname = current_schema() and indexname in "
                 "('event_bus_inbox_consumer_name_hook_id', 'event_bus_outbox_publisher_id')"),
            "event_bus_inbox_consumer_name_hook_id: CREATE INDEX event_bus_inbox_consumer_name_hook_id ON " +
                schema() + ".event_bus_inbox USING btree (consumer_name, hook_id); "
                "event_bus_outbox_publisher_id: CREATE INDEX event_bus_outbox_publisher_id ON " +
                schema() + ".event_bus_outbox USING btree (publisher_id)");

  // The inbox's three key columns pick one row in Find and Exists.
  const std::string id = "0b6a1f7e-3c2d-4e5f-8a9b-0c1d2e3f4a5b";
  const Time sent = At("2025-01-02 03:04:05.678901+00");
  for (const char* hook : {"h1", "h2"}) {
    auto m = std::make_shared<cm::EventBusInbox>();
    m->ID = id;
    m->ConsumerName = "c";
    m->HookID = hook;
    m->PublisherID = std::string("pub-") + hook;
    m->Attributes = JSON{"{}"};
    m->Payload = Bytes::From("x");
    m->CreateTime = sent;
    Inserted(m);
  }
  auto h2 = cm::FindEventBusInbox(Context(), conn(), id, "c", "h2");
  ASSERT_TRUE(h2.has_value()) << h2.error().Message();
  EXPECT_EQ((*h2)->PublisherID, "pub-h2");
  EXPECT_EQ((*h2)->CreateTime, sent);  // a time without zone reads back as written
  EXPECT_EQ(cm::FindEventBusInbox(Context(), conn(), id, "c", "h3").error(), ErrNoRows());
  EXPECT_TRUE(cm::EventBusInboxExists(Context(), conn(), id, "c", "h1").value());
  EXPECT_FALSE(cm::EventBusInboxExists(Context(), conn(), id, "other", "h1").value());
  auto again = std::make_shared<cm::EventBusInbox>(**h2);
  Error dup = again->Insert(Context(), conn(), Columns::Infer());
  ASSERT_TRUE(dup);
  EXPECT_THAT(dup.Message(), StartsWith("models: unable to insert into event_bus_inbox: "));

  // A second outbox message with the same id is refused, wrapped.
  cm::EventBusOutbox out;
  out.ID = id;
  out.PublisherID = "pub";
  out.Attributes = JSON{"{\"k\": 1}"};
  out.CreateTime = sent;
  ASSERT_FALSE(out.Insert(Context(), conn(), Columns::Infer()));
  cm::EventBusOutbox twin = out;
  Error err = twin.Insert(Context(), conn(), Columns::Infer());
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), StartsWith("models: unable to insert into event_bus_outbox: "));
  EXPECT_THAT(err.Message(), HasSubstr("duplicate key"));
  EXPECT_THAT(err.Message(), HasSubstr("event_bus_outbox_pkey"));

  // An id that is no UUID fails as a statement, not as a missing row.
  auto bad = cm::FindEventBusOutbox(Context(), conn(), "not-a-uuid");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error(), ErrNoRows());
  EXPECT_THAT(bad.error().Message(), StartsWith("models: unable to select from event_bus_outbox: "));
}

TEST_F(CleanroomStoreTest, PrivacyPointsLinksLoadForAListOfMembers) {
  auto m1 = NewMember("m1", "mn1");
  auto m2 = NewMember("m2", "mn2");
  NewMember("m3", "mn3");
  auto e1 = NewLog(1, "m1", "mn2");
  auto e2 = NewLog(2, "m1", "mn1");
  auto e3 = NewLog(3, "m2", "mn1");
  auto participants = [](const cm::PrivacyPointsLogSlice& list) {
    std::vector<std::int64_t> ids;
    for (const auto& e : list) ids.push_back(e->ParticipantID);
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  cm::MemberSlice members{m1, m2};
  ClearTrace();
  ASSERT_FALSE(m1->L.LoadPrivacyPointsLogs(Traced(), conn(), false, members));
  ASSERT_FALSE(m1->L.LoadMemberNamePrivacyPointsLogs(Traced(), conn(), false, members));
  EXPECT_EQ(TracedSqls().size(), 2u);  // one query per relation for the whole list
  EXPECT_THAT(participants(m1->GetPrivacyPointsLogs()), ElementsAre(1, 2));
  EXPECT_THAT(participants(m2->GetPrivacyPointsLogs()), ElementsAre(3));
  EXPECT_THAT(participants(m1->GetMemberNamePrivacyPointsLogs()), ElementsAre(2, 3));
  EXPECT_THAT(participants(m2->GetMemberNamePrivacyPointsLogs()), ElementsAre(1));
  for (const auto& e : m1->GetPrivacyPointsLogs()) EXPECT_EQ(e->GetPrivacyPointsLogMember(), m1);
  for (const auto& e : m2->GetMemberNamePrivacyPointsLogs()) EXPECT_EQ(e->GetMemberNameMember(), m2);

  // From the log's side, a list of entries finds both of its members.
  cm::PrivacyPointsLogSlice entries{e1, e2, e3};
  ASSERT_FALSE(e1->L.LoadMemberNameMember(Context(), conn(), false, entries));
  ASSERT_FALSE(e1->L.LoadPrivacyPointsLogMember(Context(), conn(), false, entries));
  std::vector<std::string> got;
  for (const auto& e : entries) {
    got.push_back(e->GetPrivacyPointsLogMember()->Name + "/" + e->GetMemberNameMember()->Name);
  }
  EXPECT_THAT(got, ElementsAre("m1/m2", "m1/m1", "m2/m1"));

  // Setting the member by member name moves the entry's column and links.
  ASSERT_FALSE(e1->SetMemberNameMember(Context(), conn(), false, m1));
  EXPECT_EQ(e1->MemberName, "mn1");
  EXPECT_EQ(Text("select member_name from privacy_points_log where participant_id = 1"), "mn1");
  EXPECT_THAT(participants(m1->GetMemberNamePrivacyPointsLogs()), ElementsAre(1, 2, 3));
}

TEST_F(CleanroomStoreTest, ResultsLinksLoadForAListOfParticipants) {
  ASSERT_FALSE(DropForeignKeys());  // participants without their clean room and members
  auto participant = [&](const std::string& member) {
    auto p = std::make_shared<cm::Participant>();
    p->Member = member;
    p->Cleanroom = "cr";
    p->MemberName = member;
    return Inserted(p);
  };
  auto p1 = participant("a");
  auto p2 = participant("b");
  auto result = [&](std::int64_t participant_id, const std::string& table) {
    auto r = std::make_shared<cm::Result>();
    r->ParticipantID = participant_id;
    r->ResultTable = NullString(table);
    r->JoinedParticipants = Int64Array({p1->ID, p2->ID});
    return Inserted(r);
  };
  result(p1->ID, "r1");
  result(p2->ID, "r2");
  result(p1->ID, "r3");
  auto tables = [](const cm::ResultSlice& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->ResultTable.V);
    std::sort(out.begin(), out.end());
    return out;
  };

  cm::ParticipantSlice both{p1, p2};
  ClearTrace();
  ASSERT_FALSE(p1->L.LoadResults(Traced(), conn(), false, both));
  EXPECT_EQ(TracedSqls().size(), 1u);
  EXPECT_THAT(tables(p1->GetResults()), ElementsAre("r1", "r3"));
  EXPECT_THAT(tables(p2->GetResults()), ElementsAre("r2"));
  for (const auto& r : p2->GetResults()) {
    EXPECT_EQ(r->GetParticipant(), p2);
    EXPECT_THAT(r->JoinedParticipants.Elems, ElementsAre(p1->ID, p2->ID));
  }

  // From the results' side: each finds its participant, and the participant lists it.
  auto all = cm::Results({qm::OrderBy("result_table")}).All(Context(), conn());
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  ASSERT_FALSE((*all)[0]->L.LoadParticipant(Context(), conn(), false, *all));
  std::vector<std::string> owners;
  for (const auto& r : *all) owners.push_back(r->GetParticipant()->Member);
  EXPECT_THAT(owners, ElementsAre("a", "b", "a"));
  EXPECT_EQ((*all)[0]->GetParticipant(), (*all)[2]->GetParticipant());
  EXPECT_THAT(tables((*all)[0]->GetParticipant()->GetResults()), ElementsAre("r1", "r3"));
}

// Past the 65,534 keys a statement takes one by one, a load sends its keys as
// one array of the key's own type: a participant's and a result's are bigint,
// which a text[] would not compare with (SQLSTATE 42883).
TEST_F(CleanroomStoreTest, ResultsLinksLoadPastTheArgumentLimit) {
  ASSERT_FALSE(DropForeignKeys());
  ASSERT_FALSE(conn().ExecScript(
      Context(),
      "INSERT INTO participants (id, member, cleanroom, trait_key_count, member_name) "
      "  SELECT i, 'm' || i, 'cr', 0, 'm' || i FROM generate_series(1, 70000) i;"
      "INSERT INTO results (participant_id, result_table) SELECT i, 'r' || i FROM generate_series(1, 70000) i;"
      "INSERT INTO results (participant_id, result_table) VALUES (70000, 'last')"));
  auto participants = cm::Participants({qm::OrderBy("id")}).All(Context(), conn());
  ASSERT_TRUE(participants.has_value()) << participants.error().Message();
  ASSERT_EQ(participants->size(), 70000u);
  ClearTrace();
  Error e = (*participants)[0]->L.LoadResults(Traced(), conn(), false, *participants);
  ASSERT_FALSE(e) << e.Message();
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT * FROM "results" WHERE ("results"."participant_id" = ANY($1::bigint[]));)"));
  std::size_t loaded = 0;
  for (const auto& p : *participants) loaded += p->GetResults().size();
  EXPECT_EQ(loaded, 70001u);
  ASSERT_EQ((*participants)[0]->GetResults().size(), 1u);
  EXPECT_EQ((*participants)[0]->GetResults()[0]->ResultTable.V, "r1");
  EXPECT_EQ(participants->back()->GetResults().size(), 2u);

  // From the results' side, each finds its participant.
  auto results = cm::Results().All(Context(), conn());
  ASSERT_TRUE(results.has_value()) << results.error().Message();
  ASSERT_EQ(results->size(), 70001u);
  ClearTrace();
  e = (*results)[0]->L.LoadParticipant(Traced(), conn(), false, *results);
  ASSERT_FALSE(e) << e.Message();
  EXPECT_THAT(TracedSqls(),
              ElementsAre(R"(SELECT * FROM "participants" WHERE ("participants"."id" = ANY($1::bigint[]));)"));
  std::size_t found = 0;
  for (const auto& r : *results) found += r->GetParticipant() && r->GetParticipant()->ID == r->ParticipantID;
  EXPECT_EQ(found, 70001u);
}

}  // namespace
}  // namespace corvane::lib::dbx
