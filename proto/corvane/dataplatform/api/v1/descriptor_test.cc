// The registered shape of the data-platform API schema files, held against
// tables written down from the API's definition.
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/dataplatform/api/v1/catalog_service.grpc.pb.h"
#include "corvane/dataplatform/api/v1/job_metrics_ingestion.grpc.pb.h"
#include "corvane/dataplatform/api/v1/job_service.grpc.pb.h"
#include "corvane/dataplatform/api/v1/logger_service.grpc.pb.h"
#include "lib/prototest/descriptor_facts.h"

namespace corvane::dataplatform::api::v1 {
namespace {

namespace pt = ::corvane::lib::prototest;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

const google::protobuf::FileDescriptor& File(const char* path) {
  const auto* file = pt::GeneratedFile(path);
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) std::abort();
  return *file;
}

const google::protobuf::Descriptor& Message(const std::string& name) {
  const auto* m = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
      "corvane.dataplatform.api.v1." + name);
  if (m == nullptr) {
    ADD_FAILURE() << "no message " << name;
    std::abort();
  }
  return *m;
}

constexpr char kJobFile[] = "corvane/dataplatform/api/v1/job_service.proto";
constexpr char kCatalogFile[] = "corvane/dataplatform/api/v1/catalog_service.proto";
constexpr char kIngestionFile[] = "corvane/dataplatform/api/v1/job_metrics_ingestion.proto";
constexpr char kLoggerFile[] = "corvane/dataplatform/api/v1/logger_service.proto";

TEST(DataPlatformDescriptorTest, JobFile) {
  const auto& file = File(kJobFile);
  EXPECT_EQ(file.package(), "corvane.dataplatform.api.v1");
  EXPECT_EQ(file.syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_THAT(pt::Imports(file),
              ElementsAreArray(Lines{"google/protobuf/duration.proto", "google/protobuf/timestamp.proto",
                                     "google/protobuf/wrappers.proto", "google/rpc/status.proto",
                                     "corvane/common/row/v1/row.proto",
                                     "corvane/common/schema/v1/schema.proto"}));
  EXPECT_THAT(pt::TopLevelMessages(file),
              ElementsAreArray(Lines{
                  "Stage", "ShuffleReadSources", "Status", "SqlExecutionPlan", "Step", "Job", "JobUserContext",
                  "SessionCredentials", "SessionContext", "JobStateTransition", "SubmitJobRequest",
                  "InteractiveSessionResponseHeader", "InteractiveSessionResponseContent",
                  "InteractiveSessionResponse", "SubmitJobResponse", "CreateJobRequest", "CreateJobResponse",
                  "ResultDelivery", "ListJobResultsRequest", "ListJobResultsResponse", "CloseJobResultsRequest",
                  "CloseJobResultsResponse", "GetJobRequest", "GetJobResponse", "CancelJobRequest",
                  "CancelJobResponse", "TrackJobRequest", "TrackJobResponse", "ListJobsRequest",
                  "ListJobsResponse", "GetJobSqlExecutionPlansRequest", "StepSqlExecutionPlans",
                  "GetJobSqlExecutionPlansResponse", "GetRemoteJobExecutionRequest", "RemoteJobExecution",
                  "GetRemoteJobExecutionResponse", "CalculateJobStatsRequest", "CalculateJobStatsResponse",
                  "CalculateJobStatsGroup", "CalculateStateTransitionStatsRequest", "StateDurationStats",
                  "CalculateStateTransitionStatsResponse", "GetJobFieldValuesRequest",
                  "GetJobFieldValuesResponse", "GetServiceInfoRequest", "GetServiceInfoResponse",
                  "EmbeddedClusterInfo", "ExecutorInfo", "SparkConfigSummary", "GetRemoteClusterMetricsRequest",
                  "GetJobClusterMetricsRequest", "GetRemoteClusterMetricsResponse", "RemotePodMetrics",
                  "RemoteClusterAggregate", "GetExecutorThreadDumpRequest", "ExecutorThreadDump",
                  "ThreadStackTrace", "GetExecutorHeapHistogramRequest", "ExecutorHeapHistogram",
                  "HeapHistogramEntry", "GetPoolStatsRequest", "GetPoolStatsResponse", "GetQueueStatsRequest",
                  "GetQueueStatsResponse", "PoolQueueStats", "GetOperationalHealthRequest", "PoolPollHealth",
                  "DbPoolHealth", "DiskHealth", "GetOperationalHealthResponse", "SchedulerPoolQueueStats",
                  "ListQueueJobsRequest", "ListQueueJobsResponse", "QueueJob", "InFlightStage",
                  "InFlightSampleTask", "FailedTaskGroup", "ResourceSample", "ListInFlightTasksRequest",
                  "ListInFlightTasksResponse", "ListFailedTaskGroupsRequest", "ListFailedTaskGroupsResponse",
                  "GetJobBaselineRequest", "GetJobBaselineResponse", "JobBaseline"}));
  EXPECT_THAT(pt::NestedMessages(file),
              ElementsAreArray(Lines{"SessionCredentials.Impersonation", "JobBaseline.SimilarityKey"}));
  EXPECT_THAT(
      pt::Enums(file),
      ElementsAreArray(Lines{
          "JobView: JOB_VIEW_UNSPECIFIED=0 JOB_VIEW_BASIC=1 JOB_VIEW_WITH_DEFINITION=2 JOB_VIEW_WITH_STEPS=3 "
          "JOB_VIEW_WITH_STAGES=4 JOB_VIEW_FULL=5 JOB_VIEW_NO_PLAN=6 JOB_VIEW_DETAILS=7",
          "Delivery: DELIVERY_UNSPECIFIED=0 DELIVERY_STREAM=1 DELIVERY_PAGED=2",
          "Materialization: MATERIALIZATION_UNSPECIFIED=0 MATERIALIZATION_IN_MEMORY=1 "
          "MATERIALIZATION_TEMP_TABLE=2",
          "ResultState: RESULT_STATE_UNSPECIFIED=0 RESULT_STATE_PREPARING=1 RESULT_STATE_READY=2 "
          "RESULT_STATE_EXHAUSTED=3 RESULT_STATE_FAILED=4",
          "UpdateScope: UPDATE_SCOPE_UNSPECIFIED=0 UPDATE_SCOPE_JOB=1 UPDATE_SCOPE_TASK_LIFECYCLE=2",
          "Status.Code: CODE_UNSPECIFIED=0 CODE_PENDING=1 CODE_IN_PROGRESS=2 CODE_SUCCESSFUL=3 CODE_FAILED=4 "
          "CODE_CANCELED=5 CODE_INITIALIZING=6 CODE_DELIVERING_RESULTS=7 CODE_MATERIALIZING_RESULTS=8 "
          "CODE_DELIVERED=9",
          "SessionCredentials.CredentialsKind: CREDENTIALS_KIND_UNKNOWN=0 CREDENTIALS_KIND_BASIC=1 "
          "CREDENTIALS_KIND_IMPERSONATION=2",
          "SessionContext.SessionMode: SESSION_MODE_UNKNOWN=0 SESSION_MODE_BATCH=1 SESSION_MODE_INTERACTIVE=2",
      }));
  EXPECT_THAT(pt::MapEntries(file), ElementsAreArray(Lines{
                                        "Job.LabelsEntry: string -> string",
                                        "SessionContext.ExtraSettingsEntry: string -> string",
                                        "CalculateJobStatsResponse.StatusCountsEntry: string -> int32",
                                        "CalculateJobStatsGroup.DimensionsEntry: string -> string",
                                        "CalculateJobStatsGroup.StatusCountsEntry: string -> int32",
                                        "StateDurationStats.DimensionsEntry: string -> string",
                                        "GetServiceInfoResponse.StatusCountsEntry: string -> int32",
                                    }));
  EXPECT_THAT(
      pt::Methods(file),
      ElementsAreArray(Lines{
          "JobService.GetJob: GetJobRequest -> GetJobResponse",
          "JobService.SubmitJob: SubmitJobRequest -> stream SubmitJobResponse deprecated",
          "JobService.CreateJob: CreateJobRequest -> CreateJobResponse",
          "JobService.ListJobResults: ListJobResultsRequest -> ListJobResultsResponse",
          "JobService.CloseJobResults: CloseJobResultsRequest -> CloseJobResultsResponse",
          "JobService.CancelJob: CancelJobRequest -> CancelJobResponse",
          "JobService.TrackJob: TrackJobRequest -> stream TrackJobResponse",
          "JobService.ListJobs: ListJobsRequest -> ListJobsResponse",
          "JobService.GetJobSqlExecutionPlans: GetJobSqlExecutionPlansRequest -> GetJobSqlExecutionPlansResponse",
          "JobService.GetRemoteJobExecution: GetRemoteJobExecutionRequest -> GetRemoteJobExecutionResponse",
          "JobService.CalculateJobStats: CalculateJobStatsRequest -> CalculateJobStatsResponse",
          "JobService.CalculateStateTransitionStats: CalculateStateTransitionStatsRequest -> "
          "CalculateStateTransitionStatsResponse",
          "JobService.GetJobFieldValues: GetJobFieldValuesRequest -> GetJobFieldValuesResponse",
          "JobService.GetServiceInfo: GetServiceInfoRequest -> GetServiceInfoResponse",
          "JobService.GetRemoteClusterMetrics: GetRemoteClusterMetricsRequest -> GetRemoteClusterMetricsResponse",
          "JobService.GetJobClusterMetrics: GetJobClusterMetricsRequest -> RemotePodMetrics",
          "JobService.GetExecutorThreadDump: GetExecutorThreadDumpRequest -> ExecutorThreadDump",
          "JobService.GetExecutorHeapHistogram: GetExecutorHeapHistogramRequest -> ExecutorHeapHistogram",
          "JobService.GetPoolStats: GetPoolStatsRequest -> GetPoolStatsResponse",
          "JobService.GetQueueStats: GetQueueStatsRequest -> GetQueueStatsResponse",
          "JobService.ListQueueJobs: ListQueueJobsRequest -> ListQueueJobsResponse",
          "JobService.ListInFlightTasks: ListInFlightTasksRequest -> ListInFlightTasksResponse",
          "JobService.ListFailedTaskGroups: ListFailedTaskGroupsRequest -> ListFailedTaskGroupsResponse",
          "JobService.GetJobBaseline: GetJobBaselineRequest -> GetJobBaselineResponse",
          "JobService.GetOperationalHealth: GetOperationalHealthRequest -> GetOperationalHealthResponse",
      }));
  EXPECT_FALSE(file.service(0)->options().deprecated());
}

TEST(DataPlatformDescriptorTest, CatalogFile) {
  const auto& file = File(kCatalogFile);
  EXPECT_THAT(pt::Imports(file),
              ElementsAreArray(Lines{"google/protobuf/empty.proto", "google/protobuf/field_mask.proto",
                                     "corvane/common/schema/v1/schema.proto"}));
  EXPECT_THAT(pt::TopLevelMessages(file),
              ElementsAreArray(Lines{
                  "GetCatalogCapabilitiesRequest", "CatalogCapabilities", "Impersonation", "RelationMetadata",
                  "Namespace", "Relation", "ListNamespacesRequest", "ListNamespacesResponse",
                  "ResolveScratchNamespaceRequest", "GetNamespaceRequest", "ListRelationsRequest",
                  "ListRelationsResponse", "GetRelationRequest", "CommitTableRequest", "CommitTableResponse",
                  "CreateRelationRequest", "IcebergTableDefinition", "CreateNamespaceRequest",
                  "UpdateNamespaceRequest", "DeleteNamespaceRequest", "DeleteRelationRequest",
                  "AdoptRelationsRequest", "AdoptRelationsResponse", "AdoptFailure", "CheckLocationRegionsRequest",
                  "CheckLocationRegionsResponse", "LocationRegionCheck"}));
  EXPECT_THAT(pt::NestedMessages(file), IsEmpty());
  EXPECT_THAT(
      pt::Enums(file),
      ElementsAreArray(Lines{
          "Capability: CAPABILITY_UNSPECIFIED=0 CAPABILITY_RELATION_FILTER=1 CAPABILITY_NAMESPACE_SUBTREE=3 "
          "reserved 2",
          "RelationKind: RELATION_KIND_UNSPECIFIED=0 RELATION_KIND_ICEBERG_TABLE=1 RELATION_KIND_ICEBERG_VIEW=2 "
          "RELATION_KIND_BQX=3 RELATION_KIND_BTX=4 RELATION_KIND_JSON=5 RELATION_KIND_CSV=6 "
          "RELATION_KIND_PARQUET=7 RELATION_KIND_SPARK_DATASOURCE=8",
          "RelationOrigin: RELATION_ORIGIN_UNSPECIFIED=0 RELATION_ORIGIN_ADOPTED=1 RELATION_ORIGIN_REGISTERED=2",
          "MetadataFormat: METADATA_FORMAT_UNSPECIFIED=0 METADATA_FORMAT_ICEBERG_TABLE=1 "
          "METADATA_FORMAT_ICEBERG_VIEW=2 METADATA_FORMAT_BIGQUERY_TABLE=3",
          "AdoptScope: ADOPT_SCOPE_UNSPECIFIED=0 ADOPT_SCOPE_ALL=1 ADOPT_SCOPE_NAMESPACE=2 ADOPT_SCOPE_RELATION=3",
          "RegionState: REGION_STATE_UNSPECIFIED=0 REGION_STATE_IN_REGION=1 REGION_STATE_OUT_OF_REGION=2 "
          "REGION_STATE_UNKNOWN=3",
          "CheckedIdentity: CHECKED_IDENTITY_UNSPECIFIED=0 CHECKED_IDENTITY_PLATFORM=1 CHECKED_IDENTITY_VAULT=2",
      }));
  EXPECT_THAT(pt::MapEntries(file), ElementsAreArray(Lines{
                                        "Namespace.PropertiesEntry: string -> string",
                                        "Relation.OptionsEntry: string -> string",
                                        "IcebergTableDefinition.PropertiesEntry: string -> string",
                                    }));
  EXPECT_THAT(
      pt::Methods(file),
      ElementsAreArray(Lines{
          "CatalogService.ListNamespaces: ListNamespacesRequest -> ListNamespacesResponse",
          "CatalogService.GetNamespace: GetNamespaceRequest -> Namespace",
          "CatalogService.ResolveScratchNamespace: ResolveScratchNamespaceRequest -> Namespace",
          "CatalogService.CreateNamespace: CreateNamespaceRequest -> Namespace",
          "CatalogService.UpdateNamespace: UpdateNamespaceRequest -> Namespace",
          "CatalogService.DeleteNamespace: DeleteNamespaceRequest -> google.protobuf.Empty",
          "CatalogService.ListRelations: ListRelationsRequest -> ListRelationsResponse",
          "CatalogService.GetRelation: GetRelationRequest -> Relation",
          "CatalogService.CreateRelation: CreateRelationRequest -> Relation",
          "CatalogService.DeleteRelation: DeleteRelationRequest -> google.protobuf.Empty",
          "CatalogService.AdoptRelations: AdoptRelationsRequest -> AdoptRelationsResponse",
          "CatalogService.CommitTable: CommitTableRequest -> CommitTableResponse",
          "CatalogService.CheckLocationRegions: CheckLocationRegionsRequest -> CheckLocationRegionsResponse",
          "CatalogService.GetCatalogCapabilities: GetCatalogCapabilitiesRequest -> CatalogCapabilities",
      }));
}

TEST(DataPlatformDescriptorTest, JobMetricsIngestionFile) {
  const auto& file = File(kIngestionFile);
  EXPECT_THAT(pt::Imports(file),
              ElementsAreArray(Lines{"google/protobuf/timestamp.proto", kJobFile}));
  EXPECT_THAT(pt::TopLevelMessages(file),
              ElementsAreArray(Lines{
                  "GetRemoteJobStartupContextRequest", "GetRemoteJobStartupContextResponse",
                  "ReportRemoteJobFinishedRequest", "ReportRemoteJobFinishedResponse", "ReportHeartbeatRequest",
                  "ReportHeartbeatResponse", "ReportJobStatusRequest", "ReportJobStatusResponse", "JobStarted",
                  "JobCompletion", "DurableResult", "JobCompletionIfNotTerminal", "StepPending", "StepStarted",
                  "StepCompletion", "SparkAppIdAssigned", "ReportJobEventsRequest", "ReportJobEventsResponse",
                  "JobEvent", "StagesCreated", "StageSubmitted", "StageCompleted", "ExecutedTasksSet",
                  "RunningBatch", "RunningStageWrite", "SampleTask", "StageRunningCleared", "TaskFailed",
                  "TaskRecovered", "SqlExecutionPlanCaptured", "ProgressLivenessTick", "RollUpResources"}));
  EXPECT_THAT(pt::NestedMessages(file), IsEmpty());
  EXPECT_THAT(pt::Enums(file), IsEmpty());
  EXPECT_THAT(pt::MapEntries(file), IsEmpty());
  EXPECT_THAT(
      pt::Methods(file),
      ElementsAreArray(Lines{
          "JobMetricsIngestionService.ReportJobEvents: stream ReportJobEventsRequest -> ReportJobEventsResponse",
          "JobMetricsIngestionService.ReportHeartbeat: ReportHeartbeatRequest -> ReportHeartbeatResponse",
          "JobMetricsIngestionService.ReportJobStatus: ReportJobStatusRequest -> ReportJobStatusResponse",
          "JobMetricsIngestionService.GetRemoteJobStartupContext: GetRemoteJobStartupContextRequest -> "
          "GetRemoteJobStartupContextResponse",
          "JobMetricsIngestionService.ReportRemoteJobFinished: ReportRemoteJobFinishedRequest -> "
          "ReportRemoteJobFinishedResponse",
      }));
}

TEST(DataPlatformDescriptorTest, LoggerFile) {
  const auto& file = File(kLoggerFile);
  EXPECT_THAT(pt::Imports(file), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(file), ElementsAreArray(Lines{"Logger", "UpdateLoggerRequest"}));
  EXPECT_THAT(pt::Enums(file),
              ElementsAreArray(Lines{"LoggerLevel: LOGGER_LEVEL_UNSPECIFIED=0 LOGGER_LEVEL_TRACE=1 "
                                     "LOGGER_LEVEL_DEBUG=2 LOGGER_LEVEL_INFO=3 LOGGER_LEVEL_WARN=4 "
                                     "LOGGER_LEVEL_ERROR=5 LOGGER_LEVEL_OFF=6"}));
  EXPECT_THAT(pt::MapEntries(file), IsEmpty());
  EXPECT_THAT(pt::Methods(file), ElementsAreArray(Lines{"LoggerService.UpdateLogger: UpdateLoggerRequest -> Logger"}));
}

// Whole field lists of the messages with gaps, odd order, presence, oneofs,
// maps, wrappers and imported types.
TEST(DataPlatformDescriptorTest, FieldSample) {
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"Status", {"Status.code = 1 Status.Code json=code", "Status.message = 2 optional string json=message"}},
      {"Step",
       {"Step.id = 1 uint32 json=id", "Step.status = 2 Status json=status",
        "Step.start_time = 3 google.protobuf.Timestamp json=startTime",
        "Step.end_time = 4 google.protobuf.Timestamp json=endTime", "Step.stages = 5 repeated Stage json=stages",
        "Step.run_time = 6 int64 json=runTime", "Step.disk_bytes_spilled = 7 int64 json=diskBytesSpilled",
        "Step.input_bytes_read = 8 int64 json=inputBytesRead",
        "Step.input_records_read = 9 int64 json=inputRecordsRead",
        "Step.output_bytes_written = 10 int64 json=outputBytesWritten",
        "Step.output_records_written = 11 int64 json=outputRecordsWritten",
        "Step.sql_execution_plans = 15 repeated SqlExecutionPlan json=sqlExecutionPlans",
        "Step.shuffle_read_bytes = 16 int64 json=shuffleReadBytes",
        "Step.shuffle_write_bytes = 17 int64 json=shuffleWriteBytes",
        "Step.memory_bytes_spilled = 18 int64 json=memoryBytesSpilled", "Step.name = 19 string json=name",
        "Step.shuffle_read_sources = 20 ShuffleReadSources json=shuffleReadSources"}},
      {"Job",
       {"Job.id = 1 string json=id",
        "Job.name = 2 string json=name",
        "Job.status = 3 Status json=status",
        "Job.steps = 4 repeated Step json=steps",
        "Job.start_time = 5 google.protobuf.Timestamp json=startTime",
        "Job.end_time = 6 google.protobuf.Timestamp json=endTime",
        "Job.run_time = 7 int64 json=runTime",
        "Job.disk_bytes_spilled = 8 int64 json=diskBytesSpilled",
        "Job.labels = 13 map<string, string> json=labels",
        "Job.project = 14 string json=project",
        "Job.principal = 15 string json=principal",
        "Job.target_principal = 16 string json=targetPrincipal",
        "Job.definition = 17 string json=definition",
        "Job.fingerprint = 18 int64 json=fingerprint",
        "Job.input_bytes_read = 19 int64 json=inputBytesRead",
        "Job.input_records_read = 20 int64 json=inputRecordsRead",
        "Job.output_bytes_written = 21 int64 json=outputBytesWritten",
        "Job.output_records_written = 22 int64 json=outputRecordsWritten",
        "Job.shuffle_read_bytes = 23 int64 json=shuffleReadBytes",
        "Job.shuffle_write_bytes = 24 int64 json=shuffleWriteBytes",
        "Job.memory_bytes_spilled = 25 int64 json=memoryBytesSpilled",
        "Job.session_context = 26 SessionContext json=sessionContext",
        "Job.remote_execution = 27 bool json=remoteExecution",
        "Job.state_transitions = 28 repeated JobStateTransition json=stateTransitions",
        "Job.peak_cores_max = 30 google.protobuf.DoubleValue json=peakCoresMax",
        "Job.peak_cores_avg = 31 google.protobuf.DoubleValue json=peakCoresAvg",
        "Job.peak_memory_max_bytes = 32 google.protobuf.Int64Value json=peakMemoryMaxBytes",
        "Job.peak_memory_avg_bytes = 33 google.protobuf.Int64Value json=peakMemoryAvgBytes",
        "Job.recent_resource_samples = 34 repeated ResourceSample json=recentResourceSamples",
        "Job.user_context = 37 JobUserContext json=userContext",
        "Job.disk_local_max_used_bytes = 38 google.protobuf.Int64Value json=diskLocalMaxUsedBytes",
        "Job.disk_local_max_used_basis_points = 39 google.protobuf.Int64Value json=diskLocalMaxUsedBasisPoints",
        "Job.disk_pvc_max_used_bytes = 40 google.protobuf.Int64Value json=diskPvcMaxUsedBytes",
        "Job.disk_pvc_max_used_basis_points = 41 google.protobuf.Int64Value json=diskPvcMaxUsedBasisPoints",
        "Job.shuffle_read_sources = 42 ShuffleReadSources json=shuffleReadSources"}},
      {"SessionContext",
       {"SessionContext.scheduler_pool = 1 string json=schedulerPool",
        "SessionContext.mode = 2 SessionContext.SessionMode json=mode",
        "SessionContext.credentials = 3 SessionCredentials json=credentials",
        "SessionContext.extra_settings = 4 map<string, string> json=extraSettings",
        "SessionContext.project = 5 string json=project",
        "SessionContext.result_delivery = 6 ResultDelivery json=resultDelivery"}},
      {"SessionCredentials.Impersonation",
       {"SessionCredentials.Impersonation.target_principal = 1 string json=targetPrincipal",
        "SessionCredentials.Impersonation.delegates = 2 repeated string json=delegates"}},
      {"JobStateTransition",
       {"JobStateTransition.step_id = 1 optional uint32 json=stepId",
        "JobStateTransition.from_state = 2 optional Status.Code json=fromState",
        "JobStateTransition.to_state = 3 Status.Code json=toState",
        "JobStateTransition.occurred_at = 4 google.protobuf.Timestamp json=occurredAt",
        "JobStateTransition.reason = 5 optional string json=reason",
        "JobStateTransition.source = 6 optional string json=source"}},
      {"InteractiveSessionResponseHeader",
       {"InteractiveSessionResponseHeader.duration = 1 google.protobuf.Duration json=duration",
        "InteractiveSessionResponseHeader.schema = 2 corvane.common.schema.v1.StructType json=schema"}},
      {"SubmitJobResponse",
       {"SubmitJobResponse.job = 1 Job json=job",
        "SubmitJobResponse.interactive_session_response = 2 InteractiveSessionResponse "
        "json=interactiveSessionResponse",
        "SubmitJobResponse.results_access_token = 3 string json=resultsAccessToken"}},
      {"CreateJobResponse",
       {"CreateJobResponse.job = 1 Job json=job",
        "CreateJobResponse.results_access_token = 2 string json=resultsAccessToken"}},
      {"ListJobResultsResponse",
       {"ListJobResultsResponse.state = 1 ResultState json=state",
        "ListJobResultsResponse.schema = 2 corvane.common.schema.v1.StructType json=schema",
        "ListJobResultsResponse.rows = 3 repeated corvane.common.row.v1.Row json=rows",
        "ListJobResultsResponse.next_page_token = 4 string json=nextPageToken",
        "ListJobResultsResponse.retry_after = 5 google.protobuf.Duration json=retryAfter",
        "ListJobResultsResponse.error = 6 google.rpc.Status json=error",
        "ListJobResultsResponse.execution_duration = 7 google.protobuf.Duration json=executionDuration"}},
      {"GetJobResponse", {"GetJobResponse.job = 1 optional Job json=job"}},
      {"TrackJobRequest",
       {"TrackJobRequest.name = 1 string json=name", "TrackJobRequest.view = 2 JobView json=view",
        "TrackJobRequest.scope = 3 repeated UpdateScope json=scope"}},
      {"RemoteJobExecution",
       {"RemoteJobExecution.executor_instance_id = 1 string json=executorInstanceId",
        "RemoteJobExecution.last_heartbeat = 2 google.protobuf.Timestamp json=lastHeartbeat",
        "RemoteJobExecution.spark_application_id = 3 optional string json=sparkApplicationId",
        "RemoteJobExecution.driver_host = 4 optional string json=driverHost",
        "RemoteJobExecution.driver_port = 5 optional int32 json=driverPort",
        "RemoteJobExecution.spark_ui_port = 6 optional int32 json=sparkUiPort"}},
      {"CalculateJobStatsGroup",
       {"CalculateJobStatsGroup.dimensions = 1 map<string, string> json=dimensions",
        "CalculateJobStatsGroup.count = 2 int32 json=count",
        "CalculateJobStatsGroup.total_input_bytes_read = 3 int64 json=totalInputBytesRead",
        "CalculateJobStatsGroup.total_output_bytes_written = 4 int64 json=totalOutputBytesWritten",
        "CalculateJobStatsGroup.avg_duration_ms = 5 int64 json=avgDurationMs",
        "CalculateJobStatsGroup.max_duration_ms = 6 int64 json=maxDurationMs",
        "CalculateJobStatsGroup.total_runtime_ms = 7 int64 json=totalRuntimeMs",
        "CalculateJobStatsGroup.status_counts = 8 map<string, int32> json=statusCounts",
        "CalculateJobStatsGroup.p50_duration_ms = 9 int64 json=p50DurationMs",
        "CalculateJobStatsGroup.p75_duration_ms = 10 int64 json=p75DurationMs",
        "CalculateJobStatsGroup.p95_duration_ms = 11 int64 json=p95DurationMs"}},
      {"StateDurationStats",
       {"StateDurationStats.state = 1 Status.Code json=state",
        "StateDurationStats.dimensions = 2 map<string, string> json=dimensions",
        "StateDurationStats.sample_count = 3 int32 json=sampleCount", "StateDurationStats.avg_ms = 4 int64 json=avgMs",
        "StateDurationStats.p50_ms = 5 int64 json=p50Ms", "StateDurationStats.p95_ms = 6 int64 json=p95Ms",
        "StateDurationStats.max_ms = 7 int64 json=maxMs"}},
      {"JobBaseline.SimilarityKey",
       {"JobBaseline.SimilarityKey.environment = 1 string json=environment",
        "JobBaseline.SimilarityKey.organization = 2 string json=organization",
        "JobBaseline.SimilarityKey.organization_from_project = 3 bool json=organizationFromProject",
        "JobBaseline.SimilarityKey.service = 4 string json=service",
        "JobBaseline.SimilarityKey.method = 5 string json=method",
        "JobBaseline.SimilarityKey.sub_task = 6 string json=subTask",
        "JobBaseline.SimilarityKey.remote_execution = 7 bool json=remoteExecution",
        "JobBaseline.SimilarityKey.method_from_operation = 8 bool json=methodFromOperation",
        "JobBaseline.SimilarityKey.sub_task_from_phase = 9 bool json=subTaskFromPhase"}},
      {"GetJobBaselineResponse", {"GetJobBaselineResponse.baseline = 1 optional JobBaseline json=baseline"}},
      {"RemoteClusterAggregate",
       {"RemoteClusterAggregate.total_pods = 1 int32 json=totalPods",
        "RemoteClusterAggregate.reachable_pods = 2 int32 json=reachablePods",
        "RemoteClusterAggregate.total_executors = 3 int32 json=totalExecutors",
        "RemoteClusterAggregate.active_executors = 4 int32 json=activeExecutors",
        "RemoteClusterAggregate.total_cores = 5 int32 json=totalCores",
        "RemoteClusterAggregate.total_memory_bytes = 6 int64 json=totalMemoryBytes",
        "RemoteClusterAggregate.used_memory_bytes = 7 int64 json=usedMemoryBytes",
        "RemoteClusterAggregate.used_disk_bytes = 8 int64 json=usedDiskBytes",
        "RemoteClusterAggregate.total_active_tasks = 9 int32 json=totalActiveTasks",
        "RemoteClusterAggregate.total_gc_time_ms = 10 int64 json=totalGcTimeMs",
        "RemoteClusterAggregate.total_disk_bytes = 11 int64 json=totalDiskBytes"}},
      {"PoolQueueStats",
       {"PoolQueueStats.queued = 1 int32 json=queued", "PoolQueueStats.running = 2 int32 json=running",
        "PoolQueueStats.done_last_5_min = 3 int32 json=doneLast5Min",
        "PoolQueueStats.scheduling = 4 int32 json=scheduling",
        "PoolQueueStats.oldest_scheduling_age_seconds = 5 int64 json=oldestSchedulingAgeSeconds"}},
      {"SchedulerPoolQueueStats",
       {"SchedulerPoolQueueStats.pool = 1 string json=pool", "SchedulerPoolQueueStats.locus = 2 string json=locus",
        "SchedulerPoolQueueStats.queued = 3 int32 json=queued",
        "SchedulerPoolQueueStats.running = 4 int32 json=running",
        "SchedulerPoolQueueStats.done_last_5_min = 5 int32 json=doneLast5Min",
        "SchedulerPoolQueueStats.scheduling = 6 int32 json=scheduling"}},
      {"ListQueueJobsRequest",
       {"ListQueueJobsRequest.filter = 1 string json=filter", "ListQueueJobsRequest.pool = 2 string json=pool",
        "ListQueueJobsRequest.status_code = 3 optional Status.Code json=statusCode",
        "ListQueueJobsRequest.stuck_only = 4 bool json=stuckOnly",
        "ListQueueJobsRequest.page_size = 5 int32 json=pageSize",
        "ListQueueJobsRequest.page_token = 6 string json=pageToken",
        "ListQueueJobsRequest.scheduler_pool = 7 string json=schedulerPool"}},
      {"QueueJob",
       {"QueueJob.id = 1 string json=id", "QueueJob.name = 2 string json=name",
        "QueueJob.status_code = 3 Status.Code json=statusCode",
        "QueueJob.remote_execution = 4 bool json=remoteExecution",
        "QueueJob.owning_instance_id = 5 optional string json=owningInstanceId",
        "QueueJob.age_in_state = 6 google.protobuf.Duration json=ageInState",
        "QueueJob.scheduler_pool = 7 string json=schedulerPool"}},
      {"FailedTaskGroup",
       {"FailedTaskGroup.step_id = 1 int64 json=stepId", "FailedTaskGroup.stage_id = 2 int64 json=stageId",
        "FailedTaskGroup.error_class = 3 string json=errorClass",
        "FailedTaskGroup.error_message = 4 string json=errorMessage",
        "FailedTaskGroup.stack_excerpt = 5 string json=stackExcerpt", "FailedTaskGroup.count = 6 int64 json=count",
        "FailedTaskGroup.sample_task_indexes = 7 repeated int64 json=sampleTaskIndexes",
        "FailedTaskGroup.sample_executor_ids = 8 repeated string json=sampleExecutorIds",
        "FailedTaskGroup.first_seen_time = 9 google.protobuf.Timestamp json=firstSeenTime",
        "FailedTaskGroup.last_seen_time = 10 google.protobuf.Timestamp json=lastSeenTime",
        "FailedTaskGroup.has_any_recovery = 11 bool json=hasAnyRecovery",
        "FailedTaskGroup.error_signature_hash = 12 bytes json=errorSignatureHash"}},
      {"ResourceSample",
       {"ResourceSample.sampled_at_time = 1 google.protobuf.Timestamp json=sampledAtTime",
        "ResourceSample.cpu_seconds_in_window = 2 double json=cpuSecondsInWindow",
        "ResourceSample.peak_memory_bytes = 3 int64 json=peakMemoryBytes",
        "ResourceSample.executor_count = 4 int32 json=executorCount",
        "ResourceSample.total_cores = 5 int32 json=totalCores",
        "ResourceSample.total_memory_bytes = 6 int64 json=totalMemoryBytes",
        "ResourceSample.driver_memory_used_bytes = 7 int64 json=driverMemoryUsedBytes",
        "ResourceSample.driver_memory_max_bytes = 8 int64 json=driverMemoryMaxBytes",
        "ResourceSample.driver_cores = 9 int32 json=driverCores",
        "ResourceSample.disk_total_bytes = 10 int64 json=diskTotalBytes",
        "ResourceSample.disk_used_bytes = 11 int64 json=diskUsedBytes",
        "ResourceSample.disk_spilled_bytes = 12 int64 json=diskSpilledBytes",
        "ResourceSample.disk_local_max_used_bytes = 13 int64 json=diskLocalMaxUsedBytes",
        "ResourceSample.disk_local_max_used_basis_points = 14 int64 json=diskLocalMaxUsedBasisPoints",
        "ResourceSample.disk_pvc_max_used_bytes = 15 int64 json=diskPvcMaxUsedBytes",
        "ResourceSample.disk_pvc_max_used_basis_points = 16 int64 json=diskPvcMaxUsedBasisPoints",
        "ResourceSample.disk_local_filesystem_count = 17 int64 json=diskLocalFilesystemCount",
        "ResourceSample.disk_pvc_filesystem_count = 18 int64 json=diskPvcFilesystemCount"}},
      // Catalog.
      {"ListNamespacesRequest",
       {"ListNamespacesRequest.parent = 1 string json=parent",
        "ListNamespacesRequest.page_size = 2 int32 json=pageSize",
        "ListNamespacesRequest.page_token = 3 string json=pageToken",
        "ListNamespacesRequest.resolve_discovered = 4 optional bool json=resolveDiscovered",
        "ListNamespacesRequest.max_depth = 5 optional int32 json=maxDepth"}},
      {"Relation",
       {"Relation.name = 1 string json=name", "Relation.kind = 2 RelationKind json=kind",
        "Relation.origin = 3 RelationOrigin json=origin", "Relation.location = 4 string json=location",
        "Relation.metadata_location = 5 string json=metadataLocation",
        "Relation.options = 6 map<string, string> json=options",
        "Relation.impersonation = 7 Impersonation json=impersonation",
        "Relation.schema_json = 8 string json=schemaJson", "Relation.metadata = 9 RelationMetadata json=metadata",
        "Relation.schema = 10 corvane.common.schema.v1.StructType json=schema",
        "Relation.schema_unavailable_reason = 11 string json=schemaUnavailableReason"}},
      {"UpdateNamespaceRequest",
       {"UpdateNamespaceRequest.namespace = 1 Namespace json=namespace",
        "UpdateNamespaceRequest.update_mask = 2 google.protobuf.FieldMask json=updateMask"}},
      {"AdoptRelationsResponse",
       {"AdoptRelationsResponse.relations = 1 repeated Relation json=relations",
        "AdoptRelationsResponse.adopted_count = 2 int32 json=adoptedCount",
        "AdoptRelationsResponse.skipped_count = 3 int32 json=skippedCount",
        "AdoptRelationsResponse.failed_count = 4 int32 json=failedCount",
        "AdoptRelationsResponse.declined_count = 6 int32 json=declinedCount",
        "AdoptRelationsResponse.failures = 5 repeated AdoptFailure json=failures"}},
      {"LocationRegionCheck",
       {"LocationRegionCheck.location = 1 string json=location", "LocationRegionCheck.state = 2 RegionState json=state",
        "LocationRegionCheck.region = 3 string json=region",
        "LocationRegionCheck.checked_identity = 4 CheckedIdentity json=checkedIdentity",
        "LocationRegionCheck.reason = 5 string json=reason"}},
      // Job-metrics ingestion.
      {"GetRemoteJobStartupContextResponse",
       {"GetRemoteJobStartupContextResponse.job = 1 Job json=job",
        "GetRemoteJobStartupContextResponse.session_context = 2 optional SessionContext json=sessionContext"}},
      {"ReportJobStatusRequest",
       {"ReportJobStatusRequest.name = 1 string json=name", "ReportJobStatusRequest.source = 2 string json=source",
        "ReportJobStatusRequest.job_started = 3 JobStarted oneof transition json=jobStarted",
        "ReportJobStatusRequest.job_completion = 4 JobCompletion oneof transition json=jobCompletion",
        "ReportJobStatusRequest.job_completion_if_not_terminal = 5 JobCompletionIfNotTerminal oneof transition "
        "json=jobCompletionIfNotTerminal",
        "ReportJobStatusRequest.step_pending = 6 StepPending oneof transition json=stepPending",
        "ReportJobStatusRequest.step_started = 7 StepStarted oneof transition json=stepStarted",
        "ReportJobStatusRequest.step_completion = 8 StepCompletion oneof transition json=stepCompletion",
        "ReportJobStatusRequest.spark_app_id_assigned = 9 SparkAppIdAssigned oneof transition "
        "json=sparkAppIdAssigned"}},
      {"DurableResult",
       {"DurableResult.locator_json = 1 string json=locatorJson", "DurableResult.schema_json = 2 string json=schemaJson",
        "DurableResult.result_expires_at_epoch_ms = 3 int64 json=resultExpiresAtEpochMs"}},
      {"JobEvent",
       {"JobEvent.stages_created = 1 StagesCreated oneof payload json=stagesCreated",
        "JobEvent.stage_submitted = 2 StageSubmitted oneof payload json=stageSubmitted",
        "JobEvent.stage_completed = 3 StageCompleted oneof payload json=stageCompleted",
        "JobEvent.executed_tasks_set = 4 ExecutedTasksSet oneof payload json=executedTasksSet",
        "JobEvent.running_batch = 5 RunningBatch oneof payload json=runningBatch",
        "JobEvent.stage_running_cleared = 6 StageRunningCleared oneof payload json=stageRunningCleared",
        "JobEvent.task_failed = 7 TaskFailed oneof payload json=taskFailed",
        "JobEvent.task_recovered = 8 TaskRecovered oneof payload json=taskRecovered",
        "JobEvent.resource_sample = 9 ResourceSample oneof payload json=resourceSample",
        "JobEvent.sql_execution_plan = 10 SqlExecutionPlanCaptured oneof payload json=sqlExecutionPlan",
        "JobEvent.progress_liveness_tick = 11 ProgressLivenessTick oneof payload json=progressLivenessTick",
        "JobEvent.roll_up_resources = 13 RollUpResources oneof payload json=rollUpResources"}},
      {"StageCompleted",
       {"StageCompleted.step_id = 1 int32 json=stepId", "StageCompleted.stage_id = 2 int32 json=stageId",
        "StageCompleted.attempt_id = 3 int32 json=attemptId", "StageCompleted.num_tasks = 4 int32 json=numTasks",
        "StageCompleted.run_time = 5 int64 json=runTime",
        "StageCompleted.disk_bytes_spilled = 6 int64 json=diskBytesSpilled",
        "StageCompleted.input_bytes_read = 7 int64 json=inputBytesRead",
        "StageCompleted.input_records_read = 8 int64 json=inputRecordsRead",
        "StageCompleted.output_bytes_written = 9 int64 json=outputBytesWritten",
        "StageCompleted.output_records_written = 10 int64 json=outputRecordsWritten",
        "StageCompleted.shuffle_read_bytes = 11 int64 json=shuffleReadBytes",
        "StageCompleted.shuffle_write_bytes = 12 int64 json=shuffleWriteBytes",
        "StageCompleted.memory_bytes_spilled = 13 int64 json=memoryBytesSpilled",
        "StageCompleted.shuffle_read_sources = 14 ShuffleReadSources json=shuffleReadSources"}},
      {"RunningStageWrite",
       {"RunningStageWrite.step_id = 1 int64 json=stepId", "RunningStageWrite.stage_id = 2 int64 json=stageId",
        "RunningStageWrite.started_count = 3 int64 json=startedCount",
        "RunningStageWrite.ended_count = 4 int64 json=endedCount",
        "RunningStageWrite.samples = 5 repeated SampleTask json=samples",
        "RunningStageWrite.oldest = 6 google.protobuf.Timestamp json=oldest"}},
      {"TaskFailed",
       {"TaskFailed.step_id = 1 int64 json=stepId", "TaskFailed.stage_id = 2 int64 json=stageId",
        "TaskFailed.task_index = 3 int64 json=taskIndex", "TaskFailed.attempt_number = 4 int32 json=attemptNumber",
        "TaskFailed.end_time = 5 google.protobuf.Timestamp json=endTime",
        "TaskFailed.executor_id = 6 optional string json=executorId",
        "TaskFailed.locality = 7 optional string json=locality",
        "TaskFailed.error_class = 8 optional string json=errorClass",
        "TaskFailed.error_message = 9 optional string json=errorMessage",
        "TaskFailed.stack_excerpt = 10 optional string json=stackExcerpt",
        "TaskFailed.error_signature_hash = 11 bytes json=errorSignatureHash"}},
      {"SqlExecutionPlanCaptured",
       {"SqlExecutionPlanCaptured.step_id = 1 int32 json=stepId",
        "SqlExecutionPlanCaptured.execution_id = 2 int64 json=executionId",
        "SqlExecutionPlanCaptured.root_execution_id = 3 int64 json=rootExecutionId",
        "SqlExecutionPlanCaptured.query_plan_formatted = 4 optional string json=queryPlanFormatted"}},
      // Logger.
      {"UpdateLoggerRequest",
       {"UpdateLoggerRequest.name = 1 string json=name", "UpdateLoggerRequest.level = 2 LoggerLevel json=level",
        "UpdateLoggerRequest.allow_missing = 3 bool json=allowMissing"}},
  };
  for (const auto& [message, fields] : cases) {
    EXPECT_THAT(pt::Fields(Message(message)), ElementsAreArray(fields)) << message;
  }
}

TEST(DataPlatformDescriptorTest, Reservations) {
  EXPECT_EQ(pt::Reserved(Message("Step")), "reserved 12 13 14");
  EXPECT_EQ(pt::Reserved(Message("Job")), "reserved 29 35 36; reserved names pipeline_graph");
  EXPECT_EQ(pt::Reserved(Message("JobEvent")), "reserved 12");
  // Job leaves 9 to 12 unused without reserving them.
  for (int n = 9; n <= 12; ++n) {
    EXPECT_EQ(Message("Job").FindFieldByNumber(n), nullptr);
    EXPECT_FALSE(Message("Job").IsReservedNumber(n));
  }
  EXPECT_EQ(pt::Reserved(Message("Stage")), "");
}

// The generated stubs carry the streaming kinds of the declared methods.
TEST(DataPlatformDescriptorTest, GeneratedStubsFollowStreamingKinds) {
  using JobStub = JobService::Stub;
  static_assert(std::is_same_v<decltype(std::declval<JobStub&>().SubmitJob(nullptr, SubmitJobRequest())),
                               std::unique_ptr<grpc::ClientReader<SubmitJobResponse>>>);
  static_assert(std::is_same_v<decltype(std::declval<JobStub&>().TrackJob(nullptr, TrackJobRequest())),
                               std::unique_ptr<grpc::ClientReader<TrackJobResponse>>>);
  using IngestionStub = JobMetricsIngestionService::Stub;
  static_assert(
      std::is_same_v<decltype(std::declval<IngestionStub&>().ReportJobEvents(nullptr, nullptr)),
                     std::unique_ptr<grpc::ClientWriter<ReportJobEventsRequest>>>);
  static_assert(std::is_base_of_v<grpc::Service, CatalogService::Service>);
  static_assert(std::is_base_of_v<grpc::Service, LoggerService::Service>);
  const auto* method = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(
      "corvane.dataplatform.api.v1.JobService.GetJobClusterMetrics");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->output_type()->full_name(), "corvane.dataplatform.api.v1.RemotePodMetrics");
}

}  // namespace
}  // namespace corvane::dataplatform::api::v1
