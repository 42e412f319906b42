// Schema checks of the clean-room resource model and of its operator and
// operations services.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cleanroom/v0/cleanroom.pb.h"
#include "cleanroom/v0/operations.grpc.pb.h"
#include "cleanroom/v0/operator.grpc.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/longrunning/operations.pb.h"
#include "lib/prototest/schema_table.h"

namespace {

namespace pb = google::protobuf;
using corvane::lib::prototest::DeclSample;
using corvane::lib::prototest::FieldSample;
using corvane::lib::prototest::FileShape;

constexpr char kCleanroomType[] = "cleanroom.corvane.io/Cleanroom";
constexpr char kMemberType[] = "cleanroom.corvane.io/Member";

TEST(CleanroomSchema, FilesHaveTheirShape) {
  const std::vector<FileShape> files = {
      {"cleanroom/v0/cleanroom.proto",
       "cleanroom",
       {"google/api/field_behavior.proto", "google/api/resource.proto",
        "google/protobuf/duration.proto", "google/protobuf/timestamp.proto"},
       19, 0, 5, 0, 0},
      {"cleanroom/v0/operations.proto",
       "cleanroom",
       {"cleanroom/lro/lro.proto", "google/api/field_behavior.proto", "google/api/resource.proto"},
       7, 0, 0, 1, 3},
      {"cleanroom/v0/operator.proto",
       "cleanroom",
       {"cleanroom/v0/cleanroom.proto", "cleanroom/v0/operations.proto",
        "google/api/field_behavior.proto", "google/api/resource.proto",
        "google/longrunning/operations.proto", "google/protobuf/duration.proto",
        "google/protobuf/empty.proto"},
       24, 0, 1, 1, 18},
  };
  for (const auto& f : files) corvane::lib::prototest::ExpectFileShape(f);
}

TEST(CleanroomSchema, FieldsHaveTheirNumbersAndPlaces) {
  const std::vector<FieldSample> fields = {
      {"cleanroom.PageResponse", "total", 2, 1},
      {"cleanroom.Member", "member_name", 2, 1},
      {"cleanroom.Cleanroom", "participants", 4, 3},
      {"cleanroom.Cleanroom", "description", 6, 4},
      {"cleanroom.Cleanroom", "privacy_point", 9, 7},
      {"cleanroom.Cleanroom", "title", 11, 8},
      {"cleanroom.Cleanroom", "threshold", 14, 11},
      {"cleanroom.Cleanroom", "duration", 16, 12},
      {"cleanroom.Cleanroom", "type", 17, 13},
      {"cleanroom.Cleanroom", "prospecting_result", 20, 15},
      {"cleanroom.Cleanroom.Participant", "state", 4, 2},
      {"cleanroom.Cleanroom.Participant", "update_time", 11, 4},
      {"cleanroom.Cleanroom.InitiatorInfo", "initiator", 2, 1},
      {"cleanroom.AggregatedInsight", "created_at", 7, 5},
      {"cleanroom.AggregatedInsight", "metadata", 13, 11},
      {"cleanroom.AggregatedInsight.Insight", "value_count", 4, 3},
      {"cleanroom.ProspectingResult", "total_clusters_count", 6, 4},
      {"cleanroom.ProspectingResult", "errors", 5, 5},
      {"cleanroom.CleanroomResultMetadata.AnalysisResultMetadata.TraitKeyMapping",
       "renamed_trait_key", 2, 1},
      {"cleanroom.PrivacyPoint", "computed_at", 5, 4},
      {"cleanroom.RevokedInvitation", "revoked_at", 4, 3},
      {"cleanroom.ParticipantMetadata", "trait_properties", 7, 1},
      {"cleanroom.ParticipantMetadata", "selected_ids", 8, 2},
      {"cleanroom.ParticipantMetadata.TraitProperty", "big_query_type", 2, 1},
      {"cleanroom.SetSourceDataRequest", "source_data_table_name", 3, 2},
      {"cleanroom.SetSourceDataRequest", "metadata", 6, 3},
      {"cleanroom.CreateCleanroomRequest", "description", 5, 3},
      {"cleanroom.CreateCleanroomRequest", "type", 11, 9},
      {"cleanroom.ActivateCleanroomRequest", "cleanroom", 1, 0},
      {"cleanroom.UpdateCleanroomRequest", "initiator", 2, 0},
      {"cleanroom.ListCleanroomsRequest", "order_by", 5, 4},
      {"cleanroom.CleanroomFilters", "membership", 5, 4},
      {"cleanroom.CleanroomFilters", "types", 7, 6},
      {"cleanroom.DeleteCleanroomRequest", "force", 3, 2},
      {"cleanroom.ShareCleanroomResultRequest", "share_with_participant", 3, 2},
  };
  for (const auto& f : fields) corvane::lib::prototest::ExpectFieldSample(f);

  const std::vector<DeclSample> decls = {
      {"cleanroom.CleanroomState", 0},       {"cleanroom.CleanroomReportType", 4},
      {"cleanroom.SortField", 0},            {"cleanroom.Cleanroom", 4},
      {"cleanroom.RevokedInvitation", 10},   {"cleanroom.Cleanroom.InitiatorInfo", 1},
      {"cleanroom.ParticipantMetadata", 1},  {"cleanroom.CleanupCleanroomsResponse", 5},
      {"cleanroom.CleanroomMembership", 0},  {"cleanroom.CleanroomFilters", 9},
      {"cleanroom.ServiceMetadata", 20},     {"cleanroom.ShareCleanroomResultResponse", 23},
  };
  for (const auto& d : decls) corvane::lib::prototest::ExpectDeclSample(d);
}

TEST(CleanroomSchema, EnumerationValues) {
  EXPECT_EQ(cleanroom::CleanroomState_Name(5), "CLEANROOM_STATE_ENDED");
  EXPECT_EQ(cleanroom::CleanroomState_Name(6), "CLEANROOM_STATE_ENDING");
  EXPECT_EQ(cleanroom::CleanroomState_Name(7), "CLEANROOM_STATE_ARCHIVED");
  EXPECT_EQ(cleanroom::ParticipantState_Name(3), "PARTICIPANT_STATE_DONE");
  EXPECT_EQ(cleanroom::ParticipantState_Name(6), "PARTICIPANT_STATE_ACCEPTED");
  EXPECT_EQ(cleanroom::ParticipantState_Name(7), "PARTICIPANT_STATE_DATA_UPLOADING");
  EXPECT_EQ(cleanroom::CleanroomReportType_Name(5), "CLEANROOM_REPORT_TYPE_ANALYSIS_PAIR_SHARED");
  EXPECT_EQ(cleanroom::CleanroomMembership_Name(3), "CLEANROOM_MEMBERSHIP_ALL");
  EXPECT_EQ(cleanroom::CleanroomView_Name(1), "BASIC");
  EXPECT_EQ(cleanroom::CleanroomView_Name(3), "PARTICIPANTS");

  // Only CLEANROOM_TYPE_PAIR is deprecated.
  const auto* file = cleanroom::Cleanroom::descriptor()->file();
  for (int e = 0; e < file->enum_type_count(); ++e) {
    const auto* en = file->enum_type(e);
    for (int v = 0; v < en->value_count(); ++v) {
      EXPECT_EQ(en->value(v)->options().deprecated(), en->value(v)->name() == "CLEANROOM_TYPE_PAIR")
          << en->value(v)->name();
    }
  }
}

TEST(CleanroomSchema, ViewTravelsByNameWithoutPrefix) {
  cleanroom::GetCleanroomRequest req;
  req.set_view(cleanroom::BASIC);
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(req, &json).ok());
  EXPECT_EQ(json, R"({"view":"BASIC"})");
  cleanroom::GetCleanroomRequest back;
  ASSERT_TRUE(pb::util::JsonStringToMessage(R"({"view":"FULL"})", &back).ok());
  EXPECT_EQ(back.view(), cleanroom::FULL);
}

TEST(CleanroomSchema, ResultOneofAndReservedNumbers) {
  const auto* d = cleanroom::Cleanroom::descriptor();
  ASSERT_EQ(d->reserved_range_count(), 2);
  EXPECT_EQ(d->reserved_range(0)->start, 18);
  EXPECT_EQ(d->reserved_range(1)->start, 5);
  EXPECT_FALSE(d->IsReservedNumber(10));
  EXPECT_FALSE(d->IsReservedNumber(15));
  ASSERT_EQ(d->oneof_decl_count(), 1);
  EXPECT_EQ(d->oneof_decl(0)->name(), "result");
  ASSERT_EQ(d->oneof_decl(0)->field_count(), 2);
  EXPECT_EQ(d->oneof_decl(0)->field(0)->number(), 19);
  EXPECT_EQ(d->oneof_decl(0)->field(1)->number(), 20);

  cleanroom::Cleanroom room;
  room.mutable_analysis_result()->add_aggregated_insights()->set_id(1);
  room.mutable_prospecting_result()->set_match_size(9);
  EXPECT_FALSE(room.has_analysis_result());
  EXPECT_EQ(room.result_case(), cleanroom::Cleanroom::kProspectingResult);

  EXPECT_TRUE(cleanroom::ParticipantMetadata::descriptor()->IsReservedNumber(6));
  EXPECT_TRUE(cleanroom::SetSourceDataRequest::descriptor()->IsReservedNumber(4));
  EXPECT_TRUE(cleanroom::SetSourceDataRequest::descriptor()->IsReservedNumber(5));

  // Reserved numbers read as unknown fields and are kept on re-encoding.
  const auto* update = cleanroom::UpdateCleanroomRequest::descriptor();
  EXPECT_TRUE(update->IsReservedNumber(4));
  EXPECT_TRUE(update->IsReservedNumber(5));
  EXPECT_EQ(update->FindFieldByNumber(1), nullptr);
  const std::string wire("\x20\x07\x12\x03m/1", 7);  // field 4 = 7, field 2 = "m/1"
  cleanroom::UpdateCleanroomRequest req;
  ASSERT_TRUE(req.ParseFromString(wire));
  EXPECT_EQ(req.initiator(), "m/1");
  EXPECT_EQ(req.GetReflection()->GetUnknownFields(req).field_count(), 1);
  EXPECT_EQ(req.SerializeAsString().size(), wire.size());
}

TEST(CleanroomSchema, RequiredIsOnlyAnAnnotation) {
  cleanroom::Cleanroom room;
  room.set_threshold(50);
  cleanroom::Cleanroom back;
  ASSERT_TRUE(back.ParseFromString(room.SerializeAsString()));
  EXPECT_EQ(back.threshold(), 50);
  EXPECT_TRUE(back.title().empty());
}

TEST(CleanroomSchema, ResourcesAndReferences) {
  const auto& member = cleanroom::Member::descriptor()->options().GetExtension(google::api::resource);
  EXPECT_EQ(member.type(), kMemberType);
  ASSERT_EQ(member.pattern_size(), 1);
  EXPECT_EQ(member.pattern(0), "members/{member}");
  EXPECT_TRUE(member.plural().empty());
  EXPECT_TRUE(member.singular().empty());
  const auto& room =
      cleanroom::Cleanroom::descriptor()->options().GetExtension(google::api::resource);
  EXPECT_EQ(room.type(), kCleanroomType);
  EXPECT_EQ(room.pattern(0), "cleanrooms/{cleanroom}");

  const auto behaviours = [](const pb::FieldDescriptor* f) {
    std::vector<int> out;
    const auto& opts = f->options();
    for (int i = 0; i < opts.ExtensionSize(google::api::field_behavior); ++i) {
      out.push_back(opts.GetExtension(google::api::field_behavior, i));
    }
    return out;
  };
  const auto reference = [](const pb::FieldDescriptor* f) {
    return f->options().GetExtension(google::api::resource_reference).type();
  };
  const auto* participant_member =
      cleanroom::Cleanroom::Participant::descriptor()->FindFieldByName("member");
  EXPECT_EQ(behaviours(participant_member),
            (std::vector<int>{google::api::REQUIRED, google::api::IMMUTABLE}));
  EXPECT_EQ(reference(participant_member), kMemberType);
  const auto* analysis = cleanroom::Cleanroom::descriptor()->FindFieldByName("analysis_result");
  EXPECT_EQ(behaviours(analysis), std::vector<int>{google::api::OUTPUT_ONLY});
  EXPECT_EQ(reference(cleanroom::ActivateCleanroomRequest::descriptor()->FindFieldByName(
                "cleanroom")),
            kCleanroomType);
  // Some member fields carry no reference.
  const auto* accept_member =
      cleanroom::AcceptCleanroomInviteRequest::descriptor()->FindFieldByName("member");
  EXPECT_FALSE(accept_member->options().HasExtension(google::api::resource_reference));
  EXPECT_TRUE(behaviours(accept_member).empty());
  EXPECT_FALSE(cleanroom::PrivacyPoint::descriptor()->FindFieldByName("member")->options().HasExtension(
      google::api::resource_reference));
  EXPECT_EQ(behaviours(cleanroom::CleanroomFilters::descriptor()->FindFieldByName("initiator")),
            std::vector<int>{google::api::OPTIONAL});
}

TEST(CleanroomSchema, FilterStatesArePacked) {
  cleanroom::CleanroomFilters filters;
  filters.add_states(cleanroom::CLEANROOM_STATE_DATA_UPLOADING);
  filters.add_states(cleanroom::CLEANROOM_STATE_IN_PROGRESS);
  EXPECT_EQ(filters.SerializeAsString(), std::string("\x12\x02\x03\x04", 4));
}

TEST(OperatorService, HasEighteenUnaryMethodsInOrder) {
  const struct {
    const char* name;
    const char* input;
    const char* output;
  } want[] = {
      {"CreateMember", "cleanroom.CreateMemberRequest", "cleanroom.Member"},
      {"GetMember", "cleanroom.GetMemberRequest", "cleanroom.Member"},
      {"ListMembers", "cleanroom.ListMembersRequest", "cleanroom.ListMembersResponse"},
      {"CreateCleanroom", "cleanroom.CreateCleanroomRequest", "cleanroom.Cleanroom"},
      {"ActivateCleanroom", "cleanroom.ActivateCleanroomRequest", "cleanroom.Cleanroom"},
      {"UpdateCleanroom", "cleanroom.UpdateCleanroomRequest", "cleanroom.Cleanroom"},
      {"ListCleanrooms", "cleanroom.ListCleanroomsRequest", "cleanroom.ListCleanroomsResponse"},
      {"DeleteCleanroom", "cleanroom.DeleteCleanroomRequest", "google.protobuf.Empty"},
      {"GetCleanroom", "cleanroom.GetCleanroomRequest", "cleanroom.Cleanroom"},
      {"AcceptCleanroomInvite", "cleanroom.AcceptCleanroomInviteRequest", "cleanroom.Cleanroom"},
      {"RejectCleanroomInvite", "cleanroom.RejectCleanroomInviteRequest", "cleanroom.Cleanroom"},
      {"CloseCleanroom", "cleanroom.CloseCleanroomRequest", "cleanroom.Cleanroom"},
      {"ArchiveCleanroom", "cleanroom.ArchiveCleanroomRequest", "cleanroom.Cleanroom"},
      {"BatchUpdateCleanrooms", "cleanroom.BatchUpdateCleanroomsRequest",
       "cleanroom.BatchUpdateCleanroomsResponse"},
      {"BatchRejectCleanroomsInvites", "cleanroom.BatchRejectCleanroomsInvitesRequest",
       "cleanroom.BatchRejectCleanroomsInvitesResponse"},
      {"GetServiceMetadata", "cleanroom.GetServiceMetadataRequest", "cleanroom.ServiceMetadata"},
      {"SetSourceData", "cleanroom.SetSourceDataRequest", "google.longrunning.Operation"},
      {"ShareCleanroomResult", "cleanroom.ShareCleanroomResultRequest",
       "cleanroom.ShareCleanroomResultResponse"},
  };
  const auto* service = pb::DescriptorPool::generated_pool()->FindServiceByName(
      "cleanroom.OperatorService");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), 18);
  EXPECT_EQ(service->options().ByteSizeLong(), 0u);
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    SCOPED_TRACE(m->name());
    EXPECT_EQ(m->name(), want[i].name);
    EXPECT_EQ(m->input_type()->full_name(), want[i].input);
    EXPECT_EQ(m->output_type()->full_name(), want[i].output);
    EXPECT_FALSE(m->client_streaming());
    EXPECT_FALSE(m->server_streaming());
    EXPECT_EQ(m->options().ByteSizeLong() != 0, m->name() == "SetSourceData");
  }

  // The long-running types resolve in package cleanroom, not cleanroomlro.
  const auto& info = service->FindMethodByName("SetSourceData")
                         ->options()
                         .GetExtension(google::longrunning::operation_info);
  EXPECT_EQ(info.response_type(), "SetSourceDataResponse");
  EXPECT_EQ(info.metadata_type(), "SetSourceDataMetadata");
  const auto* pool = pb::DescriptorPool::generated_pool();
  EXPECT_NE(pool->FindMessageTypeByName("cleanroom." + info.response_type()), nullptr);
  EXPECT_NE(pool->FindMessageTypeByName("cleanroom." + info.metadata_type()), nullptr);
}

TEST(CleanroomOperations, PairsMetadataWithResults) {
  const auto* service = pb::DescriptorPool::generated_pool()->FindServiceByName(
      "cleanroom.CleanroomOperations");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->method_count(), 3);
  const char* want[][3] = {
      {"SetSourceDataOperation", "cleanroom.SetSourceDataMetadata",
       "cleanroom.SetSourceDataResponse"},
      {"CleanupCleanroomsOperation", "cleanroom.CleanupCleanroomsMetadata",
       "cleanroom.CleanupCleanroomsResponse"},
      {"EndCleanroomCleanupOperation", "cleanroomlro.EndCleanroomCleanupMetadata",
       "cleanroomlro.EndCleanroomCleanupResponse"},
  };
  for (int i = 0; i < 3; ++i) {
    const auto* m = service->method(i);
    EXPECT_EQ(m->name(), want[i][0]);
    EXPECT_EQ(m->input_type()->full_name(), want[i][1]);
    EXPECT_EQ(m->output_type()->full_name(), want[i][2]);
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
    EXPECT_EQ(m->options().ByteSizeLong(), 0u);
  }
}

// The generated binding carries a call from client stub to server.
class FakeOperator final : public cleanroom::OperatorService::Service {
  grpc::Status GetServiceMetadata(grpc::ServerContext*, const cleanroom::GetServiceMetadataRequest*,
                                  cleanroom::ServiceMetadata* out) override {
    out->set_service_account("svc@example.test");
    return grpc::Status::OK;
  }
  grpc::Status SetSourceData(grpc::ServerContext*, const cleanroom::SetSourceDataRequest* req,
                             google::longrunning::Operation* out) override {
    out->set_name("operations/" + req->member());
    return grpc::Status::OK;
  }
};

TEST(OperatorService, GeneratedBindingCarriesCalls) {
  FakeOperator impl;
  grpc::ServerBuilder builder;
  builder.RegisterService(&impl);
  auto server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  auto stub = cleanroom::OperatorService::NewStub(server->InProcessChannel(grpc::ChannelArguments()));

  {
    grpc::ClientContext ctx;
    cleanroom::ServiceMetadata meta;
    ASSERT_TRUE(stub->GetServiceMetadata(&ctx, {}, &meta).ok());
    EXPECT_EQ(meta.service_account(), "svc@example.test");
  }
  {
    grpc::ClientContext ctx;
    cleanroom::SetSourceDataRequest req;
    req.set_member("members/m1");
    google::longrunning::Operation op;
    ASSERT_TRUE(stub->SetSourceData(&ctx, req, &op).ok());
    EXPECT_EQ(op.name(), "operations/members/m1");
  }
  {
    // Methods left to the base class answer UNIMPLEMENTED.
    grpc::ClientContext ctx;
    cleanroom::Member member;
    EXPECT_EQ(stub->GetMember(&ctx, {}, &member).error_code(), grpc::StatusCode::UNIMPLEMENTED);
  }
  server->Shutdown();
}

}  // namespace
