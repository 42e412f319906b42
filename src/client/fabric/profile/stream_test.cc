#include "client/fabric/profile/stream.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/idtype/idtype.h"
#include "lib/io/io.h"
#include "lib/timex/timex.h"

namespace corvane::client::fabric::profile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kEmail = "e:836f82db99121b3481011f16b49dfa5fbc714a0d1b1b9f784a1ebbbf5b39577f";

EnrichedProfile Entry(std::string id, ColumnMappingPtr mapping = nullptr) {
  EnrichedProfile e = EnrichedProfile::New(std::move(mapping));
  e.Profile->set_id(std::move(id));
  return e;
}

// Entries on one arena, as the scanners make them.
ProfileBatch Batch(int n, const std::string& id = "c:1") {
  auto arena = NewBatchArena();
  ProfileBatch batch;
  for (int i = 0; i < n; ++i) {
    batch.push_back(EnrichedProfile::OnArena(arena));
    batch.back().Profile->set_id(id);
  }
  return batch;
}

// Hands out prepared batches to any number of workers.
class FakeReader final : public ProfilesReader, public lib::io::Closer {
 public:
  void Add(ProfileBatch b) { batches_.push_back(std::move(b)); }
  errors::Result<ProfileBatch> Read() override {
    std::lock_guard lock(mu_);
    if (batches_.empty()) return errors::Fail(lib::io::ErrEOF());
    ProfileBatch b = std::move(batches_.front());
    batches_.pop_front();
    return b;
  }
  errors::Error Close() override {
    closed = true;
    return close_err;
  }
  bool closed = false;
  errors::Error close_err;

 private:
  std::mutex mu_;
  std::deque<ProfileBatch> batches_;
};

class FakeWriter final : public ProfilesWriter, public lib::io::Closer {
 public:
  // Holds every batch it is given, as a writer that sends after the call
  // does.
  errors::Error Write(std::span<::fabric::Profile* const> profiles, std::shared_ptr<const void> keep) override {
    std::lock_guard lock(mu_);
    sizes.push_back(profiles.size());
    for (const auto* p : profiles) ids.push_back(p->id());
    held.insert(held.end(), profiles.begin(), profiles.end());
    keeps.push_back(std::move(keep));
    return fail;
  }
  // The identifiers of the profiles held, read now.
  std::vector<std::string> HeldIds() const {
    std::vector<std::string> out;
    for (const auto* p : held) out.push_back(p->id());
    return out;
  }
  errors::Error Close() override {
    closed = true;
    return close_err;
  }
  std::mutex mu_;
  std::vector<size_t> sizes;
  std::vector<std::string> ids;
  std::vector<const ::fabric::Profile*> held;
  std::vector<std::shared_ptr<const void>> keeps;
  errors::Error fail, close_err;
  bool closed = false;
};

class RecordingLogger final : public context::Logger {
 public:
  void Log(context::LogLevel, std::string_view message, std::span<const context::LogField> fields) override {
    std::lock_guard lock(mu_);
    std::string line(message);
    for (const auto& f : fields) line += " " + f.key + "=" + f.value;
    lines.push_back(line);
  }
  std::mutex mu_;
  std::vector<std::string> lines;
};

class StreamPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = std::make_shared<RecordingLogger>();
    ctx_ = lib::timex::WithNow(context::WithLogger(context::Background(), logger_),
                               std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  }
  std::shared_ptr<RecordingLogger> logger_;
  context::Context ctx_;
};

TEST_F(StreamPipelineTest, AnEmptyReader) {
  FakeReader reader;
  FakeWriter writer;
  auto r = StreamPipeline{}.Run(ctx_, reader, writer);
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_TRUE(r.stats);
  EXPECT_EQ(r.stats->ProfilesCount, 0);
  EXPECT_EQ(r.stats->ProfilesAcceptedCount, 0);
  EXPECT_TRUE(writer.sizes.empty());
  EXPECT_TRUE(reader.closed);
  EXPECT_TRUE(writer.closed);
}

TEST_F(StreamPipelineTest, WorkerCounts) {
  for (int concurrency : {-1, 0, 1, 3}) {
    logger_->lines.clear();
    FakeReader reader;
    for (int i = 0; i < 6; ++i) reader.Add(Batch(2, std::string(kEmail)));
    FakeWriter writer;
    StreamPipeline pipeline;
    pipeline.Concurrency = concurrency;
    auto r = pipeline.Run(ctx_, reader, writer);
    ASSERT_TRUE(r.stats) << r.err.Message();
    EXPECT_EQ(r.stats->ProfilesCount, 12);
    EXPECT_EQ(r.stats->ProfilesAcceptedCount, 12);
    // Each worker counts its own identifiers; the merge adds them up.
    EXPECT_EQ(r.stats->Insights.counts().at("e"), 12);
    EXPECT_FALSE(r.stats->HasNeighbors);
    const bool announced = std::any_of(logger_->lines.begin(), logger_->lines.end(), [](const std::string& l) {
      return l.find("with 3 workers") != std::string::npos;
    });
    EXPECT_EQ(announced, concurrency == 3) << concurrency;
    EXPECT_THAT(logger_->lines.back(), HasSubstr("Ingested 12 profiles, accepted 12"));
  }
}

TEST_F(StreamPipelineTest, FilterOutcomes) {
  FakeReader reader;
  ProfileBatch batch;
  auto dropped = Entry("c:drop");
  dropped.Profile->add_traits()->set_value("v");
  batch.push_back(std::move(dropped));
  batch.push_back(Entry("c:suppressed"));
  batch.push_back(Entry("c:kept-but-flagged"));
  batch.push_back(EnrichedProfile{});  // absent: read, not sent
  auto neighbourly = Entry("c:n");
  neighbourly.Profile->add_neighbors()->set_id(std::string(kEmail));
  batch.push_back(std::move(neighbourly));
  reader.Add(std::move(batch));
  FakeWriter writer;

  StreamPipeline pipeline;
  pipeline.FilterFunc = [](const EnrichedProfile& e) {
    FilterResult r;
    const std::string id = e.Profile->id();
    if (id == "c:suppressed" || id == "c:kept-but-flagged") {
      r.debug.push_back(FieldDebug{id, "profile is suppressed", "identifier"});
    }
    if (id == "c:n") {
      // A profile of the filter's own goes instead of the given one.
      r.profile = EnrichedProfile::New();
      r.profile->Profile->CopyFrom(*e.Profile);
      r.profile->Profile->set_id("c:replaced");
    } else if (id != "c:drop" && id != "c:suppressed") {
      r.profile = e;
    }
    return r;
  };
  auto r = pipeline.Run(ctx_, reader, writer);
  ASSERT_TRUE(r.stats) << r.err.Message();
  EXPECT_EQ(r.stats->ProfilesCount, 5);
  EXPECT_EQ(r.stats->ProfilesAcceptedCount, 2);
  EXPECT_EQ(r.stats->ProfilesSuppressedCount, 1);
  EXPECT_THAT(writer.ids, ElementsAre("c:kept-but-flagged", "c:replaced"));
  // The pipeline has let go of the batch; what the writer holds lives on,
  // the filter's own profile included.
  EXPECT_THAT(writer.HeldIds(), ElementsAre("c:kept-but-flagged", "c:replaced"));
  const FieldStatistics& id = r.stats->Fields.at("identifier");
  EXPECT_EQ(id.PopulatedCount, 4);
  EXPECT_EQ(id.SuppressedCount, 2);
  EXPECT_EQ(id.RejectedCount, 0);
  EXPECT_EQ(r.stats->Fields.at("trait[0]").PopulatedCount, 1);
  EXPECT_EQ(r.stats->Fields.at("neighbor[0]").PopulatedCount, 1);
  EXPECT_TRUE(r.stats->HasNeighbors);
  EXPECT_EQ(r.stats->Insights.counts().at("c"), 2);
  EXPECT_EQ(r.stats->Insights.counts().at("e"), 1);
  const ErrorsStatistics& err = r.stats->Errors.at("identifier:profile is suppressed");
  EXPECT_EQ(err.ErrorCount, 2);
  EXPECT_THAT(err.Rows, ElementsAre(2, 3));
}

TEST_F(StreamPipelineTest, ErrorsKeepTwelveSampleRows) {
  FakeReader reader;
  reader.Add(Batch(20));
  FakeWriter writer;
  StreamPipeline pipeline;
  pipeline.FilterFunc = [](const EnrichedProfile&) {
    FilterResult r;
    r.debug.push_back(FieldDebug{"", "bad value", "trait[0]"});
    return r;
  };
  auto r = pipeline.Run(ctx_, reader, writer);
  ASSERT_TRUE(r.stats);
  const ErrorsStatistics& e = r.stats->Errors.at("trait[0]:bad value");
  EXPECT_EQ(e.ErrorCount, 20);
  EXPECT_THAT(e.Rows, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_EQ(e.FieldPath, "trait[0]");
  EXPECT_EQ(r.stats->Fields.at("trait[0]").RejectedCount, 20);
  EXPECT_EQ(r.stats->Fields.at("trait[0]").FieldType, admin::FIELD_TYPE_TRAITS);
}

TEST(StatisticsTest, ColumnKeysFromTheMappingAndTheSchema) {
  FieldsSchema schema;
  schema["identifier"] = FieldStatistics{.FieldType = admin::FIELD_TYPE_EMAIL, .FieldPath = "identifier",
                                         .FieldIndex = 4};
  auto stats = NewStreamPipelineStatistics(&schema);
  ColumnMapping mapping = {{"trait[0]", "age"}};
  ::fabric::Profile p;
  p.set_id("c:1");
  for (int i = 0; i < 71; ++i) {
    auto* t = p.add_traits();
    t->set_key("k" + std::to_string(i));
    t->set_value(i == 0 || i == 70 ? "v" : "");
  }
  p.set_event_type("click");
  p.set_event_id("");
  stats.witness(p, &mapping, {FieldDebug{"x", "too old", "trait[0]"}}, 1, true);

  const FieldStatistics& age = stats.Fields.at("age");
  EXPECT_EQ(age.FieldPath, "trait[0]");
  EXPECT_EQ(age.FieldType, admin::FIELD_TYPE_TRAITS);
  EXPECT_EQ(age.PopulatedCount, 1);
  EXPECT_EQ(age.RejectedCount, 1);
  EXPECT_EQ(stats.Fields.at("trait[70]").PopulatedCount, 1);
  EXPECT_FALSE(stats.Fields.contains("trait[0]"));
  // The schema's type and index travel into the statistics.
  EXPECT_EQ(stats.Fields.at("identifier").FieldType, admin::FIELD_TYPE_EMAIL);
  EXPECT_EQ(stats.Fields.at("identifier").PopulatedCount, 1);
  EXPECT_EQ(stats.Fields.at("event_type").FieldType, admin::FIELD_TYPE_EVENT_TYPE);
  EXPECT_FALSE(stats.Fields.contains("event_id"));  // present but empty
  EXPECT_EQ(stats.Errors.at("trait[0]:too old").FieldPath, "trait[0]");

  // A merge adds counts and appends sample rows without a limit.
  auto other = NewStreamPipelineStatistics(&schema);
  other.witness(p, &mapping, {FieldDebug{"x", "too old", "trait[0]"}}, 7, false);
  stats.merge(other);
  EXPECT_EQ(stats.Fields.at("age").PopulatedCount, 2);
  EXPECT_THAT(stats.Errors.at("trait[0]:too old").Rows, ElementsAre(1, 7));
  EXPECT_EQ(stats.ProfilesSuppressedCount, 0);
}

TEST_F(StreamPipelineTest, AWriterFailure) {
  FakeReader reader;
  reader.Add(Batch(3));
  FakeWriter writer;
  writer.fail = errors::New("stream broken");
  writer.close_err = errors::New("half-close failed");
  auto r = StreamPipeline{}.Run(ctx_, reader, writer);
  EXPECT_FALSE(r.stats);
  EXPECT_EQ(r.err.Message(),
            "group.Wait: StreamPipeline.run: writer.Write: stream broken\ncloser.Close: half-close failed");
  EXPECT_TRUE(reader.closed);
  EXPECT_TRUE(writer.closed);
}

TEST_F(StreamPipelineTest, ReadAndIdentifierFailures) {
  class FailingReader final : public ProfilesReader {
   public:
    errors::Result<ProfileBatch> Read() override { return errors::Fail(errors::New("disk gone")); }
  } failing;
  FakeWriter writer;
  EXPECT_EQ(StreamPipeline{}.Run(ctx_, failing, writer).err.Message(),
            "group.Wait: StreamPipeline.run: reader.Read: disk gone");

  FakeReader reader;
  reader.Add(Batch(2, "hello"));
  auto r = StreamPipeline{}.Run(ctx_, reader, writer);
  EXPECT_EQ(r.err.Message(),
            "group.Wait: StreamPipeline.run: idtype.Parse: identifier should have a colon separator");
  EXPECT_THAT(writer.sizes, ElementsAre(2));  // written before the identifiers were counted
}

TEST_F(StreamPipelineTest, ProgressMessages) {
  for (uint64_t expected : {uint64_t{0}, uint64_t{1000}}) {
    logger_->lines.clear();
    FakeReader reader;
    reader.Add(Batch(250));
    reader.Add(Batch(1));  // within 30 s of the first: not logged
    FakeWriter writer;
    std::atomic<uint64_t> total{expected};
    StreamPipeline pipeline;
    pipeline.NumProfiles = &total;
    ASSERT_TRUE(pipeline.Run(ctx_, reader, writer).stats);
    ASSERT_EQ(logger_->lines.size(), 2u);
    const std::string& line = logger_->lines[0];
    EXPECT_THAT(line, HasSubstr("chunk of 250 profiles processed in 0.000 seconds at rate +Inf/s. "
                                "total processed: 250"));
    EXPECT_EQ(line.find("% done") != std::string::npos, expected != 0);
    if (expected) {
      EXPECT_THAT(line, HasSubstr("out of 1000 => 25.000% done"));
    }
    EXPECT_THAT(line, HasSubstr("sampling=TimeSampler{Interval: 30s}"));
    EXPECT_THAT(line, HasSubstr("worker=1 out of max 1"));
  }
}

}  // namespace
}  // namespace corvane::client::fabric::profile
