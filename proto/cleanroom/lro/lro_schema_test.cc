// Schema checks of the job messages: the queued-job arguments and execution
// policy, and the clean-room service's job families.
#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanroom/lro/lro.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "lro/job.pb.h"
#include "lib/prototest/schema_table.h"

namespace {

namespace pb = google::protobuf;
using corvane::lib::prototest::DeclSample;
using corvane::lib::prototest::FieldSample;
using corvane::lib::prototest::FileShape;

TEST(JobSchema, FilesHaveTheirShape) {
  const std::vector<FileShape> files = {
      {"lro/job.proto", "corvane.lro", {"google/protobuf/duration.proto"}, 4, 0, 0, 0, 0},
      {"cleanroom/lro/lro.proto",
       "cleanroomlro",
       {"google/api/field_behavior.proto", "google/api/resource.proto",
        "google/protobuf/any.proto", "lro/job.proto"},
       15, 0, 0, 0, 0},
  };
  for (const auto& f : files) corvane::lib::prototest::ExpectFileShape(f);

  const std::vector<FieldSample> fields = {
      {"corvane.lro.JobArgs", "operation_name", 1, 0},
      {"corvane.lro.ExecutionPolicy", "max_retries", 2, 1},
      {"corvane.lro.ExecutionPolicy", "forked_config", 4, 3},
      {"corvane.lro.ExecutionPolicy.ForkedConfig", "requests", 1, 0},
      {"corvane.lro.ExecutionPolicy.ForkedConfig.Resources", "mem", 2, 1},
      {"cleanroomlro.SetSourceDataMetadata", "member_node_id", 3, 2},
      {"cleanroomlro.SetSourceDataRequest", "source_data_table", 3, 2},
      {"cleanroomlro.SetSourceDataRequest", "selected_id_prefixes", 6, 5},
      {"cleanroomlro.SetSourceDataRequest.TraitProperty", "delimiter", 4, 3},
      {"cleanroomlro.EnqueueForEachMemberRequest", "excluded_members", 4, 3},
      {"cleanroomlro.EnqueueForEachMemberResponse", "operations", 1, 0},
      {"cleanroomlro.TransformParticipantDataMetadata", "execution_policy", 2, 1},
      {"cleanroomlro.RunPAIRCleanroomMetadata", "request", 1, 0},
  };
  for (const auto& f : fields) corvane::lib::prototest::ExpectFieldSample(f);

  const std::vector<DeclSample> decls = {
      {"corvane.lro.JobArgs", 0},
      {"corvane.lro.ExecutionPolicy", 1},
      {"cleanroomlro.SetSourceDataMetadata", 0},
      {"cleanroomlro.EndCleanroomCleanupMetadata", 3},
      {"cleanroomlro.EnqueueForEachMemberRequest", 5},
      {"cleanroomlro.TransformParticipantDataRequest", 8},
      {"cleanroomlro.RunPAIRCleanroomResponse", 13},
  };
  for (const auto& d : decls) corvane::lib::prototest::ExpectDeclSample(d);
}

TEST(JobSchema, OnlyThePairFamilyIsDeprecated) {
  const auto* file = cleanroomlro::SetSourceDataMetadata::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    EXPECT_EQ(m->options().deprecated(), m->name().starts_with("RunPAIRCleanroom")) << m->name();
  }
}

TEST(JobSchema, BehavioursAndReferencesAreAnnotations) {
  const auto* name = cleanroomlro::SetSourceDataRequest::descriptor()->FindFieldByName("name");
  EXPECT_EQ(name->options().GetExtension(google::api::field_behavior, 0), google::api::REQUIRED);
  EXPECT_EQ(name->options().GetExtension(google::api::resource_reference).type(),
            "cleanroom.corvane.io/Cleanroom");
  const auto* member = cleanroomlro::TransformParticipantDataRequest::descriptor()->FindFieldByName(
      "member");
  EXPECT_EQ(member->options().GetExtension(google::api::resource_reference).type(),
            "cleanroom.corvane.io/Member");
  EXPECT_EQ(cleanroomlro::SetSourceDataMetadata::descriptor()
                ->FindFieldByName("execution_policy")
                ->options()
                .ExtensionSize(google::api::field_behavior),
            0);

  // A metadata message without its required request, and a request without
  // its table, still travel.
  cleanroomlro::SetSourceDataMetadata meta;
  meta.set_member_node_id("node-1");
  cleanroomlro::SetSourceDataMetadata back;
  ASSERT_TRUE(back.ParseFromString(meta.SerializeAsString()));
  EXPECT_FALSE(back.has_request());
  EXPECT_EQ(back.member_node_id(), "node-1");
}

TEST(JobSchema, EnqueuedMetadataKeepsItsPackedForm) {
  cleanroomlro::EnqueueForEachMemberRequest req;
  req.mutable_metadata()->set_type_url("type.example.test/not.Registered");
  req.mutable_metadata()->set_value(std::string("\x0a\x03xyz\xff", 6));
  req.set_member_field_path("request.member");
  cleanroomlro::EnqueueForEachMemberRequest back;
  ASSERT_TRUE(back.ParseFromString(req.SerializeAsString()));
  EXPECT_EQ(back.metadata().type_url(), req.metadata().type_url());
  EXPECT_EQ(back.metadata().value(), req.metadata().value());
  EXPECT_EQ(back.SerializeAsString(), req.SerializeAsString());
}

TEST(JobSchema, ExecutionPolicyJson) {
  corvane::lro::ExecutionPolicy policy;
  policy.set_max_retries(3);
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(policy, &json).ok());
  EXPECT_EQ(json, R"({"maxRetries":3})");
  policy.mutable_timeout()->set_seconds(90);
  policy.mutable_timeout()->set_nanos(500000000);
  policy.mutable_forked_config()->mutable_requests()->set_cpu("500m");
  json.clear();
  ASSERT_TRUE(pb::util::MessageToJsonString(policy, &json).ok());
  EXPECT_EQ(json, R"({"timeout":"90.500s","maxRetries":3,"forkedConfig":{"requests":{"cpu":"500m"}}})");
}

}  // namespace
