// Wire forms of the data-platform API messages: presence, packing, unknown
// and reserved numbers, undeclared enumeration values and shared layouts.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "corvane/dataplatform/api/v1/catalog_service.pb.h"
#include "corvane/dataplatform/api/v1/job_metrics_ingestion.pb.h"
#include "corvane/dataplatform/api/v1/job_service.pb.h"
#include "corvane/dataplatform/api/v1/logger_service.pb.h"
#include "lib/prototest/hex.h"

namespace corvane::dataplatform::api::v1 {
namespace {

using ::corvane::lib::prototest::Hex;
using ::corvane::lib::prototest::Unhex;
using google::protobuf::Message;

// Encodes `m`, checks the bytes, decodes them into a fresh message and checks
// that it encodes to the same bytes again (so presence survived the trip).
void ExpectWire(const Message& m, const std::string& want_hex) {
  const std::string bytes = m.SerializeAsString();
  EXPECT_EQ(Hex(bytes), want_hex) << m.GetTypeName();
  std::unique_ptr<Message> back(m.New());
  ASSERT_TRUE(back->ParseFromString(bytes)) << m.GetTypeName();
  EXPECT_EQ(Hex(back->SerializeAsString()), want_hex) << m.GetTypeName() << " after decoding";
}

template <typename M>
M Parse(const std::string& hex) {
  M m;
  EXPECT_TRUE(m.ParseFromString(Unhex(hex))) << hex;
  return m;
}

TEST(DataPlatformWireTest, PresenceOfOptionalAndMessageFields) {
  struct Case {
    std::string what;
    std::function<std::unique_ptr<Message>()> build;
    std::string hex;
  };
  const Case cases[] = {
      {"status, empty message", [] { auto m = std::make_unique<Status>(); m->set_message(""); return m; }, "12 00"},
      {"status, nothing set", [] { return std::make_unique<Status>(); }, ""},
      {"transition from_state 0",
       [] { auto m = std::make_unique<JobStateTransition>(); m->set_from_state(Status::CODE_UNSPECIFIED); return m; },
       "10 00"},
      {"transition to_state 0",
       [] { auto m = std::make_unique<JobStateTransition>(); m->set_to_state(Status::CODE_UNSPECIFIED); return m; },
       ""},
      {"transition step_id 0", [] { auto m = std::make_unique<JobStateTransition>(); m->set_step_id(0); return m; },
       "08 00"},
      {"get job, empty job", [] { auto m = std::make_unique<GetJobResponse>(); m->mutable_job(); return m; }, "0a 00"},
      {"get job, no job", [] { return std::make_unique<GetJobResponse>(); }, ""},
      {"remote execution, empty",
       [] { auto m = std::make_unique<GetRemoteJobExecutionResponse>(); m->mutable_remote_execution(); return m; },
       "12 00"},
      {"plans request, step 0",
       [] { auto m = std::make_unique<GetJobSqlExecutionPlansRequest>(); m->set_name("j"); m->set_step_id(0); return m; },
       "0a 01 6a 10 00"},
      {"plans request, no step",
       [] { auto m = std::make_unique<GetJobSqlExecutionPlansRequest>(); m->set_name("j"); return m; }, "0a 01 6a"},
      {"driver port 0", [] { auto m = std::make_unique<RemoteJobExecution>(); m->set_driver_port(0); return m; },
       "28 00"},
      {"driver host empty", [] { auto m = std::make_unique<RemoteJobExecution>(); m->set_driver_host(""); return m; },
       "22 00"},
      {"queue status code 0",
       [] { auto m = std::make_unique<ListQueueJobsRequest>(); m->set_status_code(Status::CODE_UNSPECIFIED); return m; },
       "18 00"},
      {"owning instance empty",
       [] { auto m = std::make_unique<QueueJob>(); m->set_owning_instance_id(""); return m; }, "2a 00"},
      {"error status with code 0",
       [] { auto m = std::make_unique<ListJobResultsResponse>(); m->mutable_error(); return m; }, "32 00"},
      {"peak cores wrapper of 0",
       [] { auto m = std::make_unique<Job>(); m->mutable_peak_cores_max()->set_value(0); return m; }, "f2 01 00"},
      {"cpu seconds 0.0", [] { auto m = std::make_unique<ResourceSample>(); m->set_cpu_seconds_in_window(0.0); return m; },
       ""},
      {"cpu seconds -0.0",
       [] { auto m = std::make_unique<ResourceSample>(); m->set_cpu_seconds_in_window(-0.0); return m; },
       "11 00 00 00 00 00 00 00 80"},
      {"baseline, empty", [] { auto m = std::make_unique<GetJobBaselineResponse>(); m->mutable_baseline(); return m; },
       "0a 00"},
      {"resolve discovered false",
       [] { auto m = std::make_unique<ListNamespacesRequest>(); m->set_resolve_discovered(false); return m; }, "20 00"},
      {"max depth 0", [] { auto m = std::make_unique<ListNamespacesRequest>(); m->set_max_depth(0); return m; },
       "28 00"},
      {"no_adopt false", [] { auto m = std::make_unique<GetRelationRequest>(); m->set_no_adopt(false); return m; }, ""},
      {"liveness tick", [] { auto m = std::make_unique<JobEvent>(); m->mutable_progress_liveness_tick(); return m; },
       "5a 00"},
      {"roll-up resources", [] { auto m = std::make_unique<JobEvent>(); m->mutable_roll_up_resources(); return m; },
       "6a 00"},
      {"job started", [] { auto m = std::make_unique<ReportJobStatusRequest>(); m->mutable_job_started(); return m; },
       "1a 00"},
      {"task failed, executor empty",
       [] { auto m = std::make_unique<TaskFailed>(); m->set_executor_id(""); return m; }, "32 00"},
      {"task failed, hash empty",
       [] { auto m = std::make_unique<TaskFailed>(); m->set_error_signature_hash(""); return m; }, ""},
      {"startup context without session",
       [] { auto m = std::make_unique<GetRemoteJobStartupContextResponse>(); m->mutable_job()->set_id("a"); return m; },
       "0a 03 0a 01 61"},
      {"logger request, zero level and flag",
       [] {
         auto m = std::make_unique<UpdateLoggerRequest>();
         m->set_name("a");
         m->set_level(LOGGER_LEVEL_UNSPECIFIED);
         m->set_allow_missing(false);
         return m;
       },
       "0a 01 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectWire(*c.build(), c.hex);
  }
}

TEST(DataPlatformWireTest, GettersOfAbsentFieldsGiveZeroValues) {
  const JobStateTransition t;
  EXPECT_FALSE(t.has_step_id());
  EXPECT_EQ(t.step_id(), 0u);
  EXPECT_EQ(t.from_state(), Status::CODE_UNSPECIFIED);
  const ListQueueJobsRequest q = Parse<ListQueueJobsRequest>("0a 01 78");
  EXPECT_FALSE(q.has_status_code());
  EXPECT_EQ(q.status_code(), Status::CODE_UNSPECIFIED);
  const Job job;
  EXPECT_EQ(job.status().code(), Status::CODE_UNSPECIFIED);
  EXPECT_FALSE(job.has_peak_cores_max());
  EXPECT_EQ(job.labels_size(), 0);
  const GetRemoteJobStartupContextResponse r = Parse<GetRemoteJobStartupContextResponse>("0a 00");
  EXPECT_TRUE(r.has_job());
  EXPECT_FALSE(r.has_session_context());
}

TEST(DataPlatformWireTest, RepeatedNumbersArePackedAndReadEitherWay) {
  TrackJobRequest track;
  track.add_scope(UPDATE_SCOPE_JOB);
  track.add_scope(UPDATE_SCOPE_TASK_LIFECYCLE);
  ExpectWire(track, "1a 02 01 02");
  EXPECT_EQ(Parse<TrackJobRequest>("18 01 18 02").SerializeAsString(), track.SerializeAsString());

  FailedTaskGroup group;
  group.add_sample_task_indexes(3);
  group.add_sample_task_indexes(7);
  ExpectWire(group, "3a 02 03 07");
  EXPECT_EQ(Parse<FailedTaskGroup>("38 03 38 07").SerializeAsString(), group.SerializeAsString());

  CatalogCapabilities caps;
  caps.add_capabilities(CAPABILITY_RELATION_FILTER);
  caps.add_capabilities(CAPABILITY_NAMESPACE_SUBTREE);
  ExpectWire(caps, "0a 02 01 03");
}

// Reserved and unused numbers arrive from other versions of the schema: they
// must survive a decode and encode untouched.
TEST(DataPlatformWireTest, ReservedAndUnusedNumbersStayAsUnknownFields) {
  struct Case {
    std::string what;
    std::unique_ptr<Message> message;
    std::string hex;
  };
  Case cases[] = {
      {"job field 29", std::make_unique<Job>(), "0a 01 61 e8 01 05"},
      {"job field 35 and 36", std::make_unique<Job>(), "9a 02 01 78 a0 02 01"},
      {"job field 9 to 12", std::make_unique<Job>(), "48 01 50 02 58 03 60 04"},
      {"step field 12 to 14", std::make_unique<Step>(), "60 01 68 02 72 00"},
      {"job event field 12", std::make_unique<JobEvent>(), "62 02 08 01"},
      {"service info request field 1", std::make_unique<GetServiceInfoRequest>(), "0a 01 61"},
      {"cluster metrics request field 2", std::make_unique<GetRemoteClusterMetricsRequest>(), "10 07"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.message->ParseFromString(Unhex(c.hex)));
    EXPECT_GT(c.message->GetReflection()->GetUnknownFields(*c.message).field_count(), 0);
    EXPECT_EQ(Hex(c.message->SerializeAsString()), c.hex);
  }
  const JobEvent event = Parse<JobEvent>("62 02 08 01");
  EXPECT_EQ(event.payload_case(), JobEvent::PAYLOAD_NOT_SET);
}

TEST(DataPlatformWireTest, UndeclaredEnumerationNumbersAreKept) {
  const Status status = Parse<Status>("08 0c");
  EXPECT_EQ(static_cast<int>(status.code()), 12);
  EXPECT_EQ(Hex(status.SerializeAsString()), "08 0c");

  const CatalogCapabilities caps = Parse<CatalogCapabilities>("0a 01 02");
  ASSERT_EQ(caps.capabilities_size(), 1);
  EXPECT_EQ(caps.capabilities(0), 2);
  EXPECT_EQ(Hex(caps.SerializeAsString()), "0a 01 02");

  const Logger logger = Parse<Logger>("10 07");
  EXPECT_EQ(static_cast<int>(logger.level()), 7);
  EXPECT_EQ(Hex(logger.SerializeAsString()), "10 07");
}

TEST(DataPlatformWireTest, OneofKeepsTheLastMemberRead) {
  // stage_submitted (2), then task_failed (7).
  const JobEvent event = Parse<JobEvent>("12 02 08 01 3a 02 08 02");
  EXPECT_EQ(event.payload_case(), JobEvent::kTaskFailed);
  EXPECT_EQ(event.task_failed().step_id(), 2);
  EXPECT_FALSE(event.has_stage_submitted());

  // job_started (3), then step_pending (6).
  const ReportJobStatusRequest status = Parse<ReportJobStatusRequest>("1a 00 32 02 08 04");
  EXPECT_EQ(status.transition_case(), ReportJobStatusRequest::kStepPending);
  EXPECT_EQ(status.step_pending().step_id(), 4);
}

TEST(DataPlatformWireTest, MessagesThatShareOrDifferInLayout) {
  SubmitJobRequest submit;
  submit.set_definition("SELECT 1");
  submit.mutable_session_context()->set_scheduler_pool("p");
  submit.set_request_id("r");
  CreateJobRequest create;
  ASSERT_TRUE(create.ParseFromString(submit.SerializeAsString()));
  EXPECT_EQ(create.definition(), "SELECT 1");
  EXPECT_EQ(create.session_context().scheduler_pool(), "p");
  EXPECT_EQ(create.request_id(), "r");
  EXPECT_EQ(create.SerializeAsString(), submit.SerializeAsString());

  // The results access token is field 3 of SubmitJobResponse, 2 of CreateJobResponse.
  SubmitJobResponse submitted;
  submitted.set_results_access_token("t");
  EXPECT_EQ(Hex(submitted.SerializeAsString()), "1a 01 74");
  CreateJobResponse created;
  created.set_results_access_token("t");
  EXPECT_EQ(Hex(created.SerializeAsString()), "12 01 74");

  CalculateJobStatsRequest stats;
  stats.set_filter("f");
  stats.add_group_by("g");
  stats.set_time_bucket_interval("1h");
  CalculateStateTransitionStatsRequest transitions;
  ASSERT_TRUE(transitions.ParseFromString(stats.SerializeAsString()));
  EXPECT_EQ(transitions.SerializeAsString(), stats.SerializeAsString());

  UpdateLoggerRequest update;
  update.set_name("root");
  update.set_level(LOGGER_LEVEL_WARN);
  update.set_allow_missing(true);
  Logger logger;
  ASSERT_TRUE(logger.ParseFromString(update.SerializeAsString()));
  EXPECT_EQ(logger.name(), "root");
  EXPECT_EQ(logger.level(), LOGGER_LEVEL_WARN);
  EXPECT_EQ(logger.GetReflection()->GetUnknownFields(logger).field_count(), 1);

  // The same figure under different numbers.
  RemoteClusterAggregate aggregate;
  aggregate.set_total_disk_bytes(1);
  EXPECT_EQ(Hex(aggregate.SerializeAsString()), "58 01");
  RemotePodMetrics pod;
  pod.set_total_disk_bytes(1);
  EXPECT_EQ(Hex(pod.SerializeAsString()), "68 01");
  PoolQueueStats pool;
  pool.set_queued(1);
  SchedulerPoolQueueStats scheduler_pool;
  scheduler_pool.set_queued(1);
  EXPECT_EQ(Hex(pool.SerializeAsString()), "08 01");
  EXPECT_EQ(Hex(scheduler_pool.SerializeAsString()), "18 01");
}

TEST(DataPlatformWireTest, WireFollowsNumbersNotDeclarationOrder) {
  AdoptRelationsResponse response;
  response.set_declined_count(1);
  response.add_failures()->set_reason("r");
  ExpectWire(response, "2a 03 12 01 72 30 01");
}

TEST(DataPlatformWireTest, MapEntriesWithEqualKeysKeepTheLast) {
  // labels {"k": "a"}, then {"k": "b"}.
  const Job job = Parse<Job>("6a 06 0a 01 6b 12 01 61 6a 06 0a 01 6b 12 01 62");
  ASSERT_EQ(job.labels_size(), 1);
  EXPECT_EQ(job.labels().at("k"), "b");

  // status_counts {"ok": 0} is still an entry.
  const CalculateJobStatsResponse stats = Parse<CalculateJobStatsResponse>("0a 04 0a 02 6f 6b");
  ASSERT_EQ(stats.status_counts_size(), 1);
  EXPECT_EQ(stats.status_counts().at("ok"), 0);
}

TEST(DataPlatformWireTest, IdentifierWidths) {
  StageSubmitted submitted;
  submitted.set_stage_id(-1);
  ExpectWire(submitted, "10 ff ff ff ff ff ff ff ff ff 01");
  TaskFailed failed;
  failed.set_stage_id(int64_t{1} << 33);
  ExpectWire(failed, "10 80 80 80 80 20");
  EXPECT_EQ(Parse<TaskFailed>("10 80 80 80 80 20").stage_id(), int64_t{1} << 33);
}

}  // namespace
}  // namespace corvane::dataplatform::api::v1
