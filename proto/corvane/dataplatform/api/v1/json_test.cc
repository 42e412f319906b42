// JSON forms of data-platform API messages as the program prints them.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "corvane/dataplatform/api/v1/catalog_service.pb.h"
#include "corvane/dataplatform/api/v1/job_metrics_ingestion.pb.h"
#include "corvane/dataplatform/api/v1/job_service.pb.h"
#include "lib/protojson/print.h"

namespace corvane::dataplatform::api::v1 {
namespace {

using google::protobuf::Message;

std::string Json(const Message& m) {
  auto out = lib::protojson::PrintCompact(m);
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return out.value_or("");
}

TEST(DataPlatformJsonTest, Forms) {
  struct Case {
    std::string what;
    std::function<std::unique_ptr<Message>()> build;
    std::string json;
  };
  const Case cases[] = {
      {"optional fields set to zero print, plain zero does not",
       [] {
         auto m = std::make_unique<JobStateTransition>();
         m->set_step_id(0);
         m->set_from_state(Status::CODE_UNSPECIFIED);
         m->set_to_state(Status::CODE_UNSPECIFIED);
         return m;
       },
       R"({"step_id":0,"from_state":"CODE_UNSPECIFIED"})"},
      {"unset optional fields do not print", [] { return std::make_unique<JobStateTransition>(); }, "{}"},
      {"optional false prints",
       [] { auto m = std::make_unique<ListNamespacesRequest>(); m->set_resolve_discovered(false); return m; },
       R"({"resolve_discovered":false})"},
      {"optional empty text prints",
       [] { auto m = std::make_unique<QueueJob>(); m->set_owning_instance_id(""); return m; },
       R"({"owning_instance_id":""})"},
      {"wrapper of zero prints as the number",
       [] { auto m = std::make_unique<Job>(); m->mutable_peak_cores_max()->set_value(0); return m; },
       R"({"peak_cores_max":0})"},
      {"absent wrapper does not print", [] { return std::make_unique<Job>(); }, "{}"},
      {"undeclared enumeration number prints as the number",
       [] { auto m = std::make_unique<Status>(); m->set_code(static_cast<Status::Code>(12)); return m; },
       R"({"code":12})"},
      {"64-bit figures as strings, 32-bit as numbers, counts keyed by text",
       [] {
         auto m = std::make_unique<CalculateJobStatsResponse>();
         (*m->mutable_status_counts())["CODE_FAILED"] = 0;
         m->set_total_count(3);
         m->set_total_input_bytes_read(5);
         m->set_p50_duration_ms(7);
         return m;
       },
       R"({"status_counts":{"CODE_FAILED":0},"total_count":3,"total_input_bytes_read":"5","p50_duration_ms":"7"})"},
      {"labels as an object",
       [] {
         auto m = std::make_unique<Job>();
         (*m->mutable_labels())["team"] = "ads";
         return m;
       },
       R"({"labels":{"team":"ads"}})"},
      {"bytes as base64, duration with the s suffix",
       [] {
         auto m = std::make_unique<FailedTaskGroup>();
         m->set_error_signature_hash(std::string("\x01\x02\xff", 3));
         return m;
       },
       R"({"error_signature_hash":"AQL/"})"},
      {"duration", [] { auto m = std::make_unique<QueueJob>(); m->mutable_age_in_state()->set_seconds(90); return m; },
       R"({"age_in_state":"90s"})"},
      {"timestamp",
       [] {
         auto m = std::make_unique<ExecutorThreadDump>();
         m->mutable_capture_time()->set_seconds(1700000000);
         return m;
       },
       R"({"capture_time":"2023-11-14T22:13:20Z"})"},
      {"fields in declaration order, not number order",
       [] {
         auto m = std::make_unique<AdoptRelationsResponse>();
         m->add_failures()->set_reason("r");
         m->set_declined_count(1);
         return m;
       },
       R"({"declined_count":1,"failures":[{"reason":"r"}]})"},
      {"empty response", [] { return std::make_unique<CloseJobResultsResponse>(); }, "{}"},
      {"empty oneof member message",
       [] { auto m = std::make_unique<JobEvent>(); m->mutable_progress_liveness_tick(); return m; },
       R"({"progress_liveness_tick":{}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(*c.build()), c.json) << c.what;
  }
}

}  // namespace
}  // namespace corvane::dataplatform::api::v1
