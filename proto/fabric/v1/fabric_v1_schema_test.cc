// Schema checks of the data-fabric v1 service and its operations.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fabric/v1/operations.grpc.pb.h"
#include "fabric/v1/service.grpc.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/longrunning/operations.pb.h"
#include "lib/prototest/schema_table.h"

namespace {

namespace pb = google::protobuf;
namespace v1 = corvane::fabric::v1;
using corvane::lib::prototest::DeclSample;
using corvane::lib::prototest::FieldSample;
using corvane::lib::prototest::FileShape;

const pb::DescriptorPool* Pool() { return pb::DescriptorPool::generated_pool(); }

TEST(FabricV1Schema, FilesHaveTheirShape) {
  const std::vector<FileShape> files = {
      {"fabric/v1/operations.proto",
       "corvane.fabric.v1",
       {"google/api/field_behavior.proto", "google/api/resource.proto",
        "google/protobuf/any.proto", "google/protobuf/duration.proto",
        "google/protobuf/timestamp.proto", "lro/job.proto"},
       43, 0, 1, 1, 14},
      {"fabric/v1/service.proto",
       "corvane.fabric.v1",
       {"fabric/lang.proto", "fabric/v1/operations.proto", "google/api/field_behavior.proto",
        "google/api/resource.proto", "google/longrunning/operations.proto",
        "google/protobuf/duration.proto", "google/protobuf/empty.proto",
        "google/protobuf/timestamp.proto"},
       59, 4, 9, 1, 36},
  };
  for (const auto& f : files) corvane::lib::prototest::ExpectFileShape(f);
  // Of the 63 messages of the service file, 46 stand at top level.
  EXPECT_EQ(Pool()->FindFileByName("fabric/v1/service.proto")->message_type_count(), 46);
  EXPECT_EQ(Pool()->FindFileByName("fabric/v1/service.proto")->enum_type_count(), 0);
}

TEST(FabricV1Schema, FieldsHaveTheirNumbersAndPlaces) {
  const std::vector<FieldSample> fields = {
      // operations.proto
      {"corvane.fabric.v1.RepairGraphRequest", "options", 3, 2},
      {"corvane.fabric.v1.RepairGraphRequest.RepairOptions", "skip_synchronize_grants", 4, 1},
      {"corvane.fabric.v1.GarbageCollectGraphRequest", "now", 5, 1},
      {"corvane.fabric.v1.GarbageCollectGraphRequest", "bigtable_gc_spread_period", 4, 4},
      {"corvane.fabric.v1.ExpungeIcebergGraphRequest", "now", 2, 1},
      {"corvane.fabric.v1.CloseWriteStreamRequest", "skip_identity_resolution", 3, 2},
      {"corvane.fabric.v1.EnqueueForeachGraphRequest", "graph_field_path", 3, 2},
      {"corvane.fabric.v1.EnqueueForeachGraphResponse", "operations", 1, 0},
      {"corvane.fabric.v1.MigrateGraphRequest", "destination_graph", 2, 1},
      {"corvane.fabric.v1.MigrateGraphRequest.DestinationGraph", "credentials", 3, 2},
      {"corvane.fabric.v1.MigrateGraphRequest.DestinationGraph.GraphCredentials", "delegates", 2,
       1},
      {"corvane.fabric.v1.ResolveIdentityResolutionMetadata", "execution_policy", 2, 1},
      {"corvane.fabric.v1.FlushWriteStreamChunkMetadata", "execution_policy", 2, 1},
      {"corvane.fabric.v1.UpdateSuppressionsFilterMetadata", "execution_policy", 2, 1},
      // service.proto: graphs
      {"corvane.fabric.v1.Graph", "storage", 3, 1},
      {"corvane.fabric.v1.Graph", "schema", 10, 3},
      {"corvane.fabric.v1.Graph", "processing_opts", 11, 4},
      {"corvane.fabric.v1.Graph", "create_time", 5, 5},
      {"corvane.fabric.v1.Graph", "skip_identity_resolution", 14, 9},
      {"corvane.fabric.v1.Graph", "annotations", 9, 10},
      {"corvane.fabric.v1.Graph", "event_schemas", 13, 12},
      {"corvane.fabric.v1.Graph", "identity_resolution_max_neighbors", 15, 13},
      {"corvane.fabric.v1.Graph", "scheduler_pool", 20, 18},
      {"corvane.fabric.v1.Graph", "state", 22, 20},
      {"corvane.fabric.v1.Graph.Storage", "bigquery_shared_dataset", 4, 1},
      {"corvane.fabric.v1.Graph.Storage", "files_bucket_bigquery_connection_id", 9, 6},
      {"corvane.fabric.v1.Graph.ProcessingOpts", "events_look_back_in_days", 4, 3},
      {"corvane.fabric.v1.Graph.Schema", "event_type", 2, 0},
      {"corvane.fabric.v1.Graph.Schema", "columns", 1, 1},
      {"corvane.fabric.v1.Graph.Schema.Column", "trait_key", 2, 1},
      {"corvane.fabric.v1.Graph.Schema.Column.Type", "list_value", 2, 1},
      {"corvane.fabric.v1.Graph.Schema.Column.Type", "merge_policy", 4, 3},
      {"corvane.fabric.v1.ServiceAccount", "delegates", 2, 1},
      {"corvane.fabric.v1.ListGraphsRequest", "show_deleted", 3, 2},
      {"corvane.fabric.v1.RefreshFabricGraphClustersExternalRequest", "metadata_uri", 2, 1},
      // sources and write streams
      {"corvane.fabric.v1.Version", "value", 1, 0},
      {"corvane.fabric.v1.Source", "realtime_cache_kind", 11, 2},
      {"corvane.fabric.v1.Source", "force_async_replication", 14, 3},
      {"corvane.fabric.v1.Source", "source_id", 3, 4},
      {"corvane.fabric.v1.Source", "persistence_level", 12, 5},
      {"corvane.fabric.v1.Source", "bigtable_version", 13, 8},
      {"corvane.fabric.v1.Source", "annotations", 10, 9},
      {"corvane.fabric.v1.Source", "record_kind", 15, 14},
      {"corvane.fabric.v1.ListSourcesRequest", "filter", 5, 4},
      {"corvane.fabric.v1.CreateSourceRequest", "source_id", 3, 2},
      {"corvane.fabric.v1.DeleteSourceRequest", "expire_time", 4, 3},
      {"corvane.fabric.v1.WriteStream", "close_operation", 9, 4},
      {"corvane.fabric.v1.WriteStream", "expire_time", 7, 5},
      {"corvane.fabric.v1.WriteStream", "bigquery_records_buffer_table", 10, 7},
      {"corvane.fabric.v1.CreateWriteStreamRequest", "force", 5, 4},
      {"corvane.fabric.v1.AppendWriteStreamRequest", "records", 2, 1},
      {"corvane.fabric.v1.AppendWriteStreamRequest.Record", "event_type", 5, 3},
      {"corvane.fabric.v1.AppendWriteStreamRequest.Record", "supression", 9, 7},
      {"corvane.fabric.v1.AppendWriteStreamRequest.Record", "source_info", 10, 8},
      // views, filters, suppressions
      {"corvane.fabric.v1.View", "where_clause", 5, 1},
      {"corvane.fabric.v1.View", "bigquery_resource", 6, 4},
      {"corvane.fabric.v1.View", "annotations", 7, 5},
      {"corvane.fabric.v1.DeleteViewRequest", "allow_missing", 2, 1},
      {"corvane.fabric.v1.Filter", "annotations", 7, 5},
      {"corvane.fabric.v1.Filter.Predicate", "javascript", 3, 2},
      {"corvane.fabric.v1.Filter.Predicate", "kind", 4, 3},
      {"corvane.fabric.v1.CreateFilterRequest", "filter_id", 3, 2},
      {"corvane.fabric.v1.GetSuppressionsFilterResponse", "data", 1, 0},
  };
  for (const auto& f : fields) corvane::lib::prototest::ExpectFieldSample(f);

  const std::vector<DeclSample> decls = {
      {"corvane.fabric.v1.RepairGraphRequest", 0},
      {"corvane.fabric.v1.GarbageCollectGraphRequest", 9},
      {"corvane.fabric.v1.ExpungeIcebergGraphRequest", 10},
      {"corvane.fabric.v1.GarbageCollectGraphMetadata", 13},
      {"corvane.fabric.v1.CloseWriteStreamMetadata", 18},
      {"corvane.fabric.v1.GarbageCollectWriteStreamsMetadata", 21},
      {"corvane.fabric.v1.GarbageCollectWriteStreamsResponse", 24},
      {"corvane.fabric.v1.MigrateGraphRequest", 34},
      {"corvane.fabric.v1.UpdateSuppressionsFilterResponse", 39},
  };
  for (const auto& d : decls) corvane::lib::prototest::ExpectDeclSample(d);
}

TEST(FabricV1Schema, EnumerationValues) {
  const struct {
    const pb::EnumDescriptor* en;
    std::vector<std::string> names;
  } enums[] = {
      {v1::WriteStreamCloseMode_descriptor(),
       {"CLOSE_MODE_UNSPECIFIED", "CLOSE_MODE_COMMIT", "CLOSE_MODE_ROLLBACK"}},
      {v1::Graph::State_descriptor(), {"STATE_UNSPECIFIED", "INITIATING", "ACTIVE"}},
      {v1::Graph::Schema::Column::Type::Kind_descriptor(),
       {"KIND_UNSPECIFIED", "KIND_BOOL", "KIND_INT64", "KIND_FLOAT64", "KIND_STRING",
        "KIND_LIST"}},
      {v1::Graph::Schema::Column::Type::MergePolicy_descriptor(),
       {"MERGE_POLICY_UNSPECIFIED", "MERGE_POLICY_LATEST", "MERGE_POLICY_MERGE"}},
      {v1::Source::IngestionMode_descriptor(),
       {"INGESTION_MODE_UNSPECIFIED", "INGESTION_MODE_APPEND", "INGESTION_MODE_REPLACE"}},
      {v1::Source::RealtimeCacheKind_descriptor(),
       {"REALTIME_CACHE_UNSPECIFIED", "REALTIME_CACHE_SYNCHRONOUS",
        "REALTIME_CACHE_ASYNCHRONOUS"}},
      {v1::Source::PersistenceLevel_descriptor(),
       {"PERSISTENCE_LEVEL_UNSPECIFIED", "PERSISTENCE_LEVEL_BASE",
        "PERSISTENCE_LEVEL_SUPPLEMENTAL"}},
      {v1::Source::RecordKind_descriptor(), {"RECORD_KIND_UNSPECIFIED", "IDENTITY", "SUPPRESSION"}},
      {v1::AppendWriteStreamRequest::Record::Supression_descriptor(),
       {"SUPRESSION_UNSPECIFIED", "SUPPRESSED", "UNSUPPRESSED"}},
      {v1::Filter::Predicate::Kind_descriptor(),
       {"KIND_UNSPECIFIED", "KIND_FABRIC", "KIND_SQL", "KIND_JAVASCRIPT"}},
  };
  for (const auto& e : enums) {
    SCOPED_TRACE(e.en->full_name());
    ASSERT_EQ(e.en->value_count(), static_cast<int>(e.names.size()));
    for (int i = 0; i < e.en->value_count(); ++i) {
      EXPECT_EQ(e.en->value(i)->name(), e.names[i]);
      EXPECT_EQ(e.en->value(i)->number(), i);
    }
  }
}

TEST(FabricV1Schema, EmptyAndDeprecatedMessages) {
  const std::set<std::string> empty = {
      "RepairGraphResponse", "SynchronizeSharedResourcesResponse", "FlushAppendLogResponse",
      "ExpungeIcebergGraphResponse", "GarbageCollectGraphResponse",
      "ResolveIdentityResolutionResponse", "CloseWriteStreamResponse",
      "GarbageCollectWriteStreamsMetadata", "GarbageCollectMetadataRequest",
      "GarbageCollectMetadataResponse", "GarbageCollectWriteStreamsResponse",
      "FlushWriteStreamChunkResponse", "DeleteWriteStreamChunkObjectResponse",
      "MigrateGraphResponse", "UpdateSuppressionsFilterResponse"};
  const std::set<std::string> deprecated = {
      "FlushWriteStreamChunkRequest", "FlushWriteStreamChunkMetadata",
      "FlushWriteStreamChunkResponse", "DeleteWriteStreamChunkObjectRequest",
      "DeleteWriteStreamChunkObjectMetadata", "DeleteWriteStreamChunkObjectResponse"};
  const auto* file = Pool()->FindFileByName("fabric/v1/operations.proto");
  ASSERT_EQ(empty.size(), 15u);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    EXPECT_EQ(m->field_count() == 0, empty.contains(m->name())) << m->name();
    EXPECT_EQ(m->options().deprecated(), deprecated.contains(m->name())) << m->name();
    if (m->name().ends_with("Metadata") && m->field_count() > 0) {
      // Only the close metadata marks its request REQUIRED.
      const auto* request = m->FindFieldByNumber(1);
      ASSERT_NE(request, nullptr) << m->name();
      EXPECT_EQ(request->name(), "request");
      EXPECT_EQ(request->options().ExtensionSize(google::api::field_behavior) == 1,
                m->name() == "CloseWriteStreamMetadata")
          << m->name();
    }
  }
  EXPECT_EQ(v1::RefreshFabricGraphClustersExternalResponse::descriptor()->field_count(), 0);
  EXPECT_TRUE(v1::Graph::descriptor()
                  ->FindFieldByName("identity_resolution_max_neighbors")
                  ->options()
                  .deprecated());
  EXPECT_TRUE(v1::GarbageCollectGraphRequest::descriptor()
                  ->FindFieldByName("skip_bigquery_garbage_collection")
                  ->options()
                  .deprecated());
}

TEST(FabricV1Schema, ReservedNumbersAndNames) {
  const auto* options = v1::RepairGraphRequest::RepairOptions::descriptor();
  EXPECT_TRUE(options->IsReservedNumber(1));
  EXPECT_TRUE(options->IsReservedNumber(2));
  EXPECT_TRUE(v1::CloseWriteStreamResponse::descriptor()->IsReservedNumber(1));
  EXPECT_TRUE(v1::Graph::descriptor()->IsReservedNumber(2));
  const auto* storage = v1::Graph::Storage::descriptor();
  for (int n : {2, 3, 10, 11}) EXPECT_TRUE(storage->IsReservedNumber(n)) << n;
  EXPECT_TRUE(storage->IsReservedName("bigtable_table"));
  EXPECT_TRUE(storage->IsReservedName("bigtable_table_prefix"));
  EXPECT_TRUE(v1::View::descriptor()->IsReservedNumber(2));
  EXPECT_TRUE(v1::AppendWriteStreamRequest::Record::descriptor()->IsReservedNumber(4));
  EXPECT_FALSE(v1::WriteStream::descriptor()->IsReservedNumber(2));
  EXPECT_FALSE(v1::Filter::descriptor()->IsReservedNumber(6));

  // A reserved number decodes as an unknown field that re-encoding keeps.
  const std::string wire("\x08\x01", 2);
  v1::CloseWriteStreamResponse resp;
  ASSERT_TRUE(resp.ParseFromString(wire));
  EXPECT_EQ(resp.SerializeAsString(), wire);
}

TEST(FabricV1Schema, RecordPresence) {
  const auto* record = v1::AppendWriteStreamRequest::Record::descriptor();
  ASSERT_EQ(record->oneof_decl_count(), 4);
  const char* synthetic[] = {"_event_type", "_timestamp", "_event_id", "_supression"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(record->oneof_decl(i)->name(), synthetic[i]);
    EXPECT_TRUE(record->oneof_decl(i)->is_synthetic());
  }

  v1::AppendWriteStreamRequest::Record absent;
  EXPECT_EQ(absent.SerializeAsString(), "");
  v1::AppendWriteStreamRequest::Record empty;
  empty.set_event_type("");
  empty.mutable_timestamp();
  empty.set_event_id("");
  empty.set_supression(v1::AppendWriteStreamRequest::Record::SUPRESSION_UNSPECIFIED);
  // Fields 5, 6 and 8 with empty values, field 9 with 0.
  EXPECT_EQ(empty.SerializeAsString(), std::string("\x2a\x00\x32\x00\x42\x00\x48\x00", 8));
  v1::AppendWriteStreamRequest::Record back;
  ASSERT_TRUE(back.ParseFromString(empty.SerializeAsString()));
  EXPECT_TRUE(back.has_event_type());
  EXPECT_TRUE(back.has_timestamp());
  EXPECT_TRUE(back.has_event_id());
  EXPECT_TRUE(back.has_supression());
  EXPECT_EQ(v1::AppendWriteStreamRequest().SerializeAsString(), "");
}

TEST(FabricV1Schema, PredicateOneofAndKind) {
  const auto* predicate = v1::Filter::Predicate::descriptor();
  ASSERT_EQ(predicate->oneof_decl_count(), 1);
  EXPECT_EQ(predicate->oneof_decl(0)->name(), "user_defined_predicate");
  EXPECT_EQ(predicate->oneof_decl(0)->field_count(), 3);
  EXPECT_EQ(predicate->FindFieldByName("expression")->message_type()->full_name(), "fabric.Expr");
  EXPECT_EQ(predicate->FindFieldByName("kind")->containing_oneof(), nullptr);

  v1::Filter::Predicate p;
  p.mutable_expression()->mutable_true_const();
  p.set_sql("TRUE");
  EXPECT_FALSE(p.has_expression());
  p.set_javascript("true");
  EXPECT_FALSE(p.has_sql());
  p.set_kind(v1::Filter::Predicate::KIND_SQL);
  // Field 3 "true", then field 4 = 2 whatever member is set.
  EXPECT_EQ(p.SerializeAsString(), std::string("\x1a\x04true\x20\x02", 8));
  EXPECT_EQ(v1::Filter::Predicate().SerializeAsString(), "");
}

TEST(FabricV1Schema, GraphSchemaTypeNests) {
  const auto* type = v1::Graph::Schema::Column::Type::descriptor();
  EXPECT_EQ(type->FindFieldByName("list_value")->message_type(), type);
  v1::Graph::Schema::Column::Type t;
  t.set_kind(v1::Graph::Schema::Column::Type::KIND_LIST);
  t.set_delimiter("|");
  t.mutable_list_value()->set_kind(v1::Graph::Schema::Column::Type::KIND_INT64);
  v1::Graph::Schema::Column::Type back;
  ASSERT_TRUE(back.ParseFromString(t.SerializeAsString()));
  EXPECT_EQ(back.list_value().kind(), v1::Graph::Schema::Column::Type::KIND_INT64);

  // Declared third and fourth, encoded as 10 and 11.
  v1::Graph g;
  g.mutable_schema();
  g.mutable_processing_opts();
  EXPECT_EQ(g.SerializeAsString(), std::string("\x52\x00\x5a\x00", 4));

  for (const auto* m : {v1::Graph::descriptor(), v1::Source::descriptor(),
                        v1::View::descriptor(), v1::Filter::descriptor()}) {
    const auto* annotations = m->FindFieldByName("annotations");
    ASSERT_TRUE(annotations->is_map()) << m->name();
    EXPECT_EQ(annotations->message_type()->name(), "AnnotationsEntry");
  }
}

TEST(FabricV1Schema, ResourcesAndReferences) {
  const struct {
    const pb::Descriptor* message;
    const char* type;
    const char* pattern;
    const char* plural;
    const char* singular;
  } resources[] = {
      {v1::Graph::descriptor(), "fabric.corvane.io/Graph", "graphs/{graph}", "graphs", "graph"},
      {v1::Source::descriptor(), "fabric.corvane.io/Source", "graphs/{graph}/sources/{source}",
       "sources", "source"},
      {v1::WriteStream::descriptor(), "fabric.corvane.io/WriteStream",
       "graphs/{graph}/sources/{source}/writeStreams/{stream}", "writeStreams", "writeStream"},
      {v1::Filter::descriptor(), "fabric.corvane.io/Filter", "graphs/{graph}/filters/{filter}",
       "filters", "filter"},
  };
  for (const auto& r : resources) {
    SCOPED_TRACE(r.type);
    const auto& res = r.message->options().GetExtension(google::api::resource);
    EXPECT_EQ(res.type(), r.type);
    ASSERT_EQ(res.pattern_size(), 1);
    EXPECT_EQ(res.pattern(0), r.pattern);
    EXPECT_EQ(res.plural(), r.plural);
    EXPECT_EQ(res.singular(), r.singular);
  }
  EXPECT_FALSE(v1::View::descriptor()->options().HasExtension(google::api::resource));

  const auto reference = [](const pb::Descriptor* m, const char* field) {
    return m->FindFieldByName(field)->options().GetExtension(google::api::resource_reference).type();
  };
  EXPECT_EQ(reference(v1::GetViewRequest::descriptor(), "name"), "fabric.corvane.io/View");
  EXPECT_EQ(reference(v1::View::WhereClause::descriptor(), "filter"), "fabric.corvane.io/Filter");
  EXPECT_EQ(reference(v1::ListWriteStreamsRequest::descriptor(), "parent"),
            "fabric.corvane.io/Source");
  EXPECT_EQ(reference(v1::CloseWriteStreamRequest::descriptor(), "name"),
            "fabric.corvane.io/WriteStream");
  EXPECT_EQ(reference(v1::GetSuppressionsFilterRequest::descriptor(), "name"),
            "fabric.corvane.io/Graph");
  const auto& pause = v1::PauseGraphResponse::descriptor()->FindFieldByName("graph")->options();
  EXPECT_EQ(pause.GetExtension(google::api::field_behavior, 0), google::api::REQUIRED);
  const auto& immutable =
      v1::Graph::Storage::descriptor()->FindFieldByName("bigquery_dataset")->options();
  ASSERT_EQ(immutable.ExtensionSize(google::api::field_behavior), 2);
  EXPECT_EQ(immutable.GetExtension(google::api::field_behavior, 1), google::api::IMMUTABLE);
}

TEST(FabricService, HasThirtySixMethodsWithTheirKinds) {
  enum Kind { kUnary, kClientStream, kServerStream };
  const struct {
    const char* name;
    const char* input;
    const char* output;
    Kind kind = kUnary;
    const char* lro = nullptr;  // kind of operation: <lro>Response / <lro>Metadata
  } want[] = {
      {"GetGraph", "GetGraphRequest", "Graph"},
      {"ListGraphs", "ListGraphsRequest", "ListGraphsResponse"},
      {"CreateGraph", "CreateGraphRequest", "Graph"},
      {"UpdateGraph", "UpdateGraphRequest", "Graph"},
      {"DeleteGraph", "DeleteGraphRequest", "google.protobuf.Empty"},
      {"RepairGraph", "RepairGraphRequest", "google.longrunning.Operation", kUnary, "RepairGraph"},
      {"GarbageCollectGraph", "GarbageCollectGraphRequest", "google.protobuf.Empty"},
      {"PauseGraph", "PauseGraphRequest", "PauseGraphResponse"},
      {"ResumeGraph", "ResumeGraphRequest", "ResumeGraphResponse"},
      {"MigrateGraph", "MigrateGraphRequest", "google.longrunning.Operation", kUnary,
       "MigrateGraph"},
      {"GetSource", "GetSourceRequest", "Source"},
      {"ListSources", "ListSourcesRequest", "ListSourcesResponse"},
      {"CreateSource", "CreateSourceRequest", "Source"},
      {"UpdateSource", "UpdateSourceRequest", "Source"},
      {"DeleteSource", "DeleteSourceRequest", "Source"},
      {"UndeleteSource", "UndeleteSourceRequest", "Source"},
      {"TruncateSource", "TruncateSourceRequest", "Source"},
      {"GetWriteStream", "GetWriteStreamRequest", "WriteStream"},
      {"ListWriteStreams", "ListWriteStreamsRequest", "ListWriteStreamsResponse"},
      {"CreateWriteStream", "CreateWriteStreamRequest", "WriteStream"},
      {"AppendWriteStream", "AppendWriteStreamRequest", "google.protobuf.Empty", kClientStream},
      {"CloseWriteStream", "CloseWriteStreamRequest", "google.longrunning.Operation", kUnary,
       "CloseWriteStream"},
      {"GetView", "GetViewRequest", "View"},
      {"ListViews", "ListViewsRequest", "ListViewsResponse"},
      {"CreateView", "CreateViewRequest", "View"},
      {"UpdateView", "UpdateViewRequest", "View"},
      {"DeleteView", "DeleteViewRequest", "google.protobuf.Empty"},
      {"GetFilter", "GetFilterRequest", "Filter"},
      {"ListFilters", "ListFiltersRequest", "ListFiltersResponse"},
      {"CreateFilter", "CreateFilterRequest", "Filter"},
      {"UpdateFilter", "UpdateFilterRequest", "Filter"},
      {"DeleteFilter", "DeleteFilterRequest", "google.protobuf.Empty"},
      {"UpdateSuppressionsFilter", "UpdateSuppressionsFilterRequest",
       "google.longrunning.Operation", kUnary, "UpdateSuppressionsFilter"},
      {"GetSuppressionsFilter", "GetSuppressionsFilterRequest", "GetSuppressionsFilterResponse",
       kServerStream},
      {"ResolveIdentityResolution", "ResolveIdentityResolutionRequest",
       "google.longrunning.Operation", kUnary, "ResolveIdentityResolution"},
      {"RefreshFabricGraphClustersExternal", "RefreshFabricGraphClustersExternalRequest",
       "RefreshFabricGraphClustersExternalResponse"},
  };
  const auto qualified = [](const std::string& name) {
    return name.starts_with("google.") ? name : "corvane.fabric.v1." + name;
  };
  const auto* service = Pool()->FindServiceByName("corvane.fabric.v1.FabricService");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), 36);
  EXPECT_EQ(service->options().ByteSizeLong(), 0u);
  for (int i = 0; i < 36; ++i) {
    const auto* m = service->method(i);
    const auto& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(m->name(), w.name);
    EXPECT_EQ(m->input_type()->full_name(), qualified(w.input));
    EXPECT_EQ(m->output_type()->full_name(), qualified(w.output));
    EXPECT_EQ(m->client_streaming(), w.kind == kClientStream);
    EXPECT_EQ(m->server_streaming(), w.kind == kServerStream);
    if (w.lro == nullptr) {
      EXPECT_EQ(m->options().ByteSizeLong(), 0u);
      continue;
    }
    const auto& info = m->options().GetExtension(google::longrunning::operation_info);
    EXPECT_EQ(info.response_type(), std::string(w.lro) + "Response");
    EXPECT_EQ(info.metadata_type(), std::string(w.lro) + "Metadata");
    EXPECT_NE(Pool()->FindMessageTypeByName(qualified(info.response_type())), nullptr);
    EXPECT_NE(Pool()->FindMessageTypeByName(qualified(info.metadata_type())), nullptr);
  }
}

TEST(FabricOperations, HasOneUnaryMethodPerKind) {
  const char* kinds[] = {"RepairGraph",
                         "SynchronizeSharedResources",
                         "CloseWriteStream",
                         "GarbageCollectWriteStreams",
                         "GarbageCollectMetadata",
                         "FlushAppendLog",
                         "GarbageCollectGraph",
                         "ExpungeIcebergGraph",
                         "ResolveIdentityResolution",
                         "EnqueueForeachGraph",
                         "FlushWriteStreamChunk",
                         "DeleteWriteStreamChunkObject",
                         "MigrateGraph",
                         "UpdateSuppressionsFilter"};
  const auto* service = Pool()->FindServiceByName("corvane.fabric.v1.FabricOperations");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), 14);
  for (int i = 0; i < 14; ++i) {
    const std::string kind = kinds[i];
    const bool deprecated = kind == "FlushWriteStreamChunk" || kind == "DeleteWriteStreamChunkObject";
    const auto* m = service->method(i);
    SCOPED_TRACE(kind);
    EXPECT_EQ(m->name(), deprecated ? kind : kind + "Operation");
    const std::string input = kind == "GarbageCollectMetadata" ? "Request" : "Metadata";
    EXPECT_EQ(m->input_type()->full_name(), "corvane.fabric.v1." + kind + input);
    EXPECT_EQ(m->output_type()->full_name(), "corvane.fabric.v1." + kind + "Response");
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
    EXPECT_EQ(m->options().deprecated(), deprecated);
    EXPECT_FALSE(m->options().HasExtension(google::longrunning::operation_info));
  }
}

// The generated binding carries both streaming kinds.
class FakeFabric final : public v1::FabricService::Service {
  grpc::Status AppendWriteStream(grpc::ServerContext*,
                                 grpc::ServerReader<v1::AppendWriteStreamRequest>* reader,
                                 pb::Empty*) override {
    v1::AppendWriteStreamRequest req;
    while (reader->Read(&req)) records_ += req.records_size();
    return grpc::Status::OK;
  }
  grpc::Status GetSuppressionsFilter(
      grpc::ServerContext*, const v1::GetSuppressionsFilterRequest*,
      grpc::ServerWriter<v1::GetSuppressionsFilterResponse>* writer) override {
    for (const char* piece : {"ab", "", "cd"}) {
      v1::GetSuppressionsFilterResponse resp;
      resp.set_data(piece);
      writer->Write(resp);
    }
    return grpc::Status::OK;
  }

 public:
  int records_ = 0;
};

TEST(FabricService, GeneratedBindingCarriesStreams) {
  FakeFabric impl;
  grpc::ServerBuilder builder;
  builder.RegisterService(&impl);
  auto server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  auto stub = v1::FabricService::NewStub(server->InProcessChannel(grpc::ChannelArguments()));

  {
    grpc::ClientContext ctx;
    pb::Empty empty;
    auto writer = stub->AppendWriteStream(&ctx, &empty);
    v1::AppendWriteStreamRequest req;
    req.set_name("graphs/g/sources/s/writeStreams/w");
    req.add_records()->set_profile_id("e:1");
    req.add_records()->set_profile_id("e:2");
    ASSERT_TRUE(writer->Write(req));
    ASSERT_TRUE(writer->Write(v1::AppendWriteStreamRequest()));
    ASSERT_TRUE(writer->WritesDone());
    ASSERT_TRUE(writer->Finish().ok());
    EXPECT_EQ(impl.records_, 2);
  }
  {
    grpc::ClientContext ctx;
    auto reader = stub->GetSuppressionsFilter(&ctx, {});
    std::string data;
    int pieces = 0;
    v1::GetSuppressionsFilterResponse resp;
    while (reader->Read(&resp)) {
      data += resp.data();
      ++pieces;
    }
    ASSERT_TRUE(reader->Finish().ok());
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(data, "abcd");
  }
  server->Shutdown();
}

}  // namespace
