// The fixed values of the server-side libraries, made on first use: the
// environment, metrics, message-bus, bucket, label, back-off, Magnite and
// admin-name packages.
#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "lib/backoff/backoff.h"
#include "lib/bucketx/bucketx.h"
#include "lib/labels/labels.h"
#include "lib/metrics/metrics.h"
#include "lib/pubsub/pubsub.h"
#include "lib/servermetrics/counters.h"
#include "lib/table/table.h"
#include "lib/util/util.h"
#include "service/admin/internal/connectors/magnite/magnite.h"
#include "service/admin/resource/resource.h"

namespace corvane::lib {
namespace {

prometheus::Registry& ProcessRegistry() { return *metrics::Registry(); }

// The environment is read at its first use, before any test runs.
class SetupEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("CORVANE_ENVIRONMENT", "staging", 1);
    EXPECT_EQ(util::Environment(), "staging");
    unsetenv("CORVANE_ENVIRONMENT");  // read once: later changes are not seen
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SetupEnv);

std::string Exposition(prometheus::Registry& r) { return prometheus::TextSerializer().Serialize(r.Collect()); }

TEST(ServerSetupTest, EnvironmentIsReadOnceAndLabelsTheCounters) {
  EXPECT_EQ(util::Environment(), "staging");
  EXPECT_EQ(util::ReadEnvironment(), "");
  table::BytesWrittenTotal().For("acme").Increment(10);
  table::ReadRequestsTotal().For("acme").Increment();
  pubsub::ZstdDecodeFailures().Increment();
  std::string text = Exposition(ProcessRegistry());
  EXPECT_NE(text.find(R"(corvane_bigtable_bytes_written_total{environment="staging",tenant="acme"} 10)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(corvane_bigtable_read_requests_total{environment="staging",tenant="acme"} 1)"),
            std::string::npos);
  EXPECT_NE(text.find("# HELP corvane_bigtable_read_requests_total Total Bigtable read requests (Get/Scan calls), "
                      "by tenant."),
            std::string::npos);
  EXPECT_NE(text.find("corvane_pubsub_zstd_decode_failures_total 1"), std::string::npos);

  // Unset, the label is empty.
  prometheus::Registry other(prometheus::Registry::InsertBehavior::Throw);
  auto counters = servermetrics::RegisterTableCounters(other, util::ReadEnvironment());
  counters.bytes_written_total.For("t").Increment();
  EXPECT_NE(Exposition(other).find(R"(corvane_bigtable_bytes_written_total{environment="",tenant="t"} 1)"),
            std::string::npos);
}

TEST(ServerSetupDeathTest, TakenMetricNamesStopTheProgram) {
  prometheus::Registry strict(prometheus::Registry::InsertBehavior::Throw);
  servermetrics::RegisterZstdDecodeFailures(strict);
  EXPECT_DEATH(servermetrics::RegisterZstdDecodeFailures(strict),
               "register metric corvane_pubsub_zstd_decode_failures_total");
}

TEST(ServerSetupTest, TableStoreAndBucketValues) {
  EXPECT_EQ(table::ErrInvalidTableURI().Message(),
            "failed parsing uri: expected gcpbigtable://<project>/<instance>/<table>[?app_profile=<app_profile>]"
            "[&emulator_addr=<emulator_addr>][&prefix=<prefix>][&grpc_connection_pool=<grpc_connection_pool>]");
  EXPECT_EQ(table::ErrInvalidTableURI().Message().size(), 195u);
  EXPECT_EQ(table::ErrNotARow().Message(), "row is not of type *Row");
  EXPECT_EQ(bucketx::ErrPortNotEmpty().Message(), "port info must be empty");
  EXPECT_TRUE(RE2::PartialMatch("gs://b//x", bucketx::RepeatedSlashes()));
  EXPECT_FALSE(RE2::PartialMatch("b/x/y", bucketx::RepeatedSlashes()));
  EXPECT_TRUE(RE2::PartialMatch("my bucket", bucketx::InvalidNameCharacter()));
  EXPECT_FALSE(RE2::PartialMatch("my_bucket-1.x", bucketx::InvalidNameCharacter()));
  std::string label = "Acme Corp/EU (2024)";
  RE2::GlobalReplace(&label, labels::LabelSanitizePattern(), "_");
  EXPECT_EQ(label, "Acme_Corp_EU_2024_");
  EXPECT_EQ(labels::ErrMemberNodeIDNotFound().Message(), "member node id not found in operation metadata");
}

TEST(ServerSetupTest, MessageBusNamesAndCodecs) {
  std::string project, name;
  ASSERT_TRUE(RE2::PartialMatch("projects/my-project-1/subscriptions/events_in", pubsub::SubscriptionNamePattern(),
                                &project, &name));
  EXPECT_EQ(project, "my-project-1");
  EXPECT_EQ(name, "events");
  ASSERT_TRUE(RE2::PartialMatch("projects/my-project-1/topics/events_in", pubsub::TopicNamePattern(), &project, &name));
  EXPECT_EQ(name, "events_in");
  EXPECT_FALSE(RE2::PartialMatch("projects/abcde/topics/events", pubsub::TopicNamePattern()));
  EXPECT_TRUE(RE2::PartialMatch("projects/abcdef/topics/events", pubsub::TopicNamePattern()));

  std::string payload(100000, 'x');
  payload += "tail";
  std::string frame = pubsub::Encoder().EncodeAll(payload);
  EXPECT_LT(frame.size(), payload.size() / 10);
  EXPECT_EQ(pubsub::Decoder().DecodeAll(frame).value(), payload);
  EXPECT_EQ(pubsub::Decoder().DecodeAll(frame + pubsub::Encoder().EncodeAll("more")).value(), payload + "more");
  EXPECT_EQ(pubsub::Decoder().DecodeAll("").value(), "");
  EXPECT_FALSE(pubsub::Decoder().DecodeAll("not zstd"));
  EXPECT_FALSE(pubsub::Decoder().DecodeAll(frame.substr(0, frame.size() - 3)));
  EXPECT_EQ(pubsub::ErrQueueClosed().Message(), "queue is closed: event is lost");
  EXPECT_EQ(pubsub::ErrMessageTooLarge().Message(), "pubsub: message too large");
}

TEST(ServerSetupTest, BackOffMagniteAndAdminNames) {
  const auto& c = backoff::DefaultConfig();
  EXPECT_EQ(c.base_delay, std::chrono::seconds(1));
  EXPECT_EQ(c.multiplier, 1.6);
  EXPECT_EQ(c.jitter, 0.2);
  EXPECT_EQ(c.max_delay, std::chrono::seconds(120));
  double f = backoff::Random().Float64();
  EXPECT_GE(f, 0.0);
  EXPECT_LT(f, 1.0);

  const auto& types = service::admin::internal::connectors::magnite::DeviceIDTypes();
  EXPECT_EQ(types, (std::map<std::string, std::string>{
                       {"a", "idfa"}, {"g", "aaid"}, {"r", "rida"}, {"s", "tifa"}, {"i4", "ip"}, {"i6", "ip"}}));
  EXPECT_EQ(types.count("e"), 0u);

  EXPECT_TRUE(service::admin::resource::IdentifierTypeIDSet().starts_with("(email|phone|idfa|gaid|vid|"));
  EXPECT_EQ(service::admin::resource::MustParseConnectorID("instance-legacy"), "instance-legacy");
}

// Many threads asking for a package's values at once all get the one set
// made by the first: the same templates, the same counters.
TEST(ServerSetupTest, ConcurrentFirstUseMakesOneSet) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const void*> templates(kThreads), counters(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      templates[i] = &service::admin::resource::NameTemplates();
      counters[i] = &pubsub::ZstdDecodeFailures();
    });
  }
  threads.clear();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(templates[i], templates[0]);
    EXPECT_EQ(counters[i], counters[0]);
  }
}

}  // namespace
}  // namespace corvane::lib
