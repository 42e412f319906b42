#include "client/fabric/dataset/scanner.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/fabric/dataset/line_formats.h"
#include "lib/arrow/csv.h"
#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::dataset {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ScannerTest : public ::testing::Test {};

struct Outcome {
  std::vector<size_t> sizes;  // batch sizes in arrival order
  std::vector<std::string> ids;
  ProfileScannerStats stats;
  errors::Error err;
};

// Takes every batch until the queue closes.
Outcome Drain(ProfileScanner& scanner) {
  Outcome out;
  while (auto batch = scanner.Profiles().Receive()) {
    out.sizes.push_back(batch->size());
    for (const auto& e : *batch) out.ids.push_back(e.Profile->id());
  }
  out.stats = scanner.Stats();
  out.err = scanner.Err();
  return out;
}

Outcome ScanLines(std::string input, std::shared_ptr<const io::RecordDecoder> decoder, ProfileScannerOptions opts,
                  size_t chunk_size = io::kDefaultChunkSize) {
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(std::move(input)), chunk_size);
  auto scanner = NewProfileScanner(context::Background(), std::move(decoder), std::move(chunks), &opts);
  return Drain(**scanner);
}

Outcome ScanCSV(std::string input, ProfileScannerOptions opts) {
  auto reader = lib::arrow::NewArrowCSVReader(std::make_unique<io::StringReader>(std::move(input)), 1024, ',');
  EXPECT_TRUE(reader) << reader.error().Message();
  auto scanner = NewArrowProfileScanner(context::Background(), std::move(*reader), &opts);
  return Drain(**scanner);
}

std::string JsonLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += R"({"id":"c:)" + std::to_string(i) + R"(","traits":[{"key":"n","value":")" + std::to_string(i) +
           "\"}]}\n";
  }
  return out;
}

TEST_F(ScannerTest, JsonLinesBatches) {
  auto out = ScanLines(JsonLines(2500), ValidateProfileDecoder(InputProfileFormatDecoder()), {.NumWorkers = 1});
  EXPECT_THAT(out.sizes, ElementsAre(1024, 1024, 452));
  EXPECT_EQ(out.ids.front(), "c:0");
  EXPECT_EQ(out.ids.back(), "c:2499");
  EXPECT_EQ(out.stats.Total, 2500);
  EXPECT_EQ(out.stats.Parsed, 2500);
  EXPECT_FALSE(out.err);

  // Many workers and small chunks: every record arrives once.
  auto many = ScanLines(JsonLines(2500), InputProfileFormatDecoder(), {.MaxBatchSize = 100}, 4096);
  EXPECT_EQ(many.ids.size(), 2500u);
  std::sort(many.ids.begin(), many.ids.end());
  EXPECT_EQ(std::unique(many.ids.begin(), many.ids.end()), many.ids.end());
  EXPECT_EQ(many.stats.Parsed, 2500);
}

// A decoder that changes the identifier after the validating decoder it
// wraps has accepted the record.
class RenamingDecoder final : public io::RecordDecoder {
 public:
  explicit RenamingDecoder(std::shared_ptr<const io::RecordDecoder> inner) : inner_(std::move(inner)) {}
  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    if (errors::Error err = inner_->Decode(frame, msg)) return err;
    auto& p = static_cast<::fabric::Profile&>(msg);
    if (p.id() == "c:1") p.set_id("hello");  // no separator
    if (p.id() == "c:2") p.set_id("c:22");   // still valid
    return errors::Error();
  }

 private:
  std::shared_ptr<const io::RecordDecoder> inner_;
};

// The scanner takes the validating decoder's word for an identifier only
// when it is the very text that was validated.
TEST_F(ScannerTest, IdentifiersChangedAfterValidationAreCheckedAgain) {
  auto decoder = std::make_shared<RenamingDecoder>(ValidateProfileDecoder(InputProfileFormatDecoder()));
  auto out = ScanLines(JsonLines(4), decoder, {.NumWorkers = 1, .SkipDecodeError = true});
  EXPECT_THAT(out.ids, ElementsAre("c:0", "c:22", "c:3"));
  EXPECT_EQ(out.stats.Total, 4);
  EXPECT_EQ(out.stats.Parsed, 3);

  auto strict = ScanLines(JsonLines(4), decoder, {.NumWorkers = 1});
  EXPECT_EQ(strict.err.Message(), "identifier should have a colon separator");
  EXPECT_TRUE(strict.ids.empty());
}

// Decodes a line on its own and merges it into the record it is given,
// which therefore must come empty.
class MergingDecoder final : public io::RecordDecoder {
 public:
  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    ::fabric::Profile p;
    if (errors::Error err = parseInputProfile(frame, p)) return err;
    msg.MergeFrom(p);
    return errors::Error();
  }
};

// A worker decodes later records into the records of batches that were
// taken and dropped: each record handed over must equal the same line
// decoded afresh, whatever the record held before, also after a pool has
// taken enough input to be emptied, and with failed lines in between.
TEST_F(ScannerTest, ReusedRecordsHoldOnlyTheirOwnLine) {
  const std::vector<std::string> shapes = {
      R"({"id":"c:1","event_type":"buy","event_id":"x","event_timestamp":5,"neighbors":[{"id":"c:9","source":{"id":3,"site":"s","last_updated":{"seconds":7,"nanos":8}}}],"traits":[{"key":"a","value":"1","scope":2},{"key":"b","value":"2"}],"properties":[{"name":"n","value":"v"}]})",
      R"({"id":"c:2"})",
      "not json",
      R"({"id":"c:3","traits":[{"key":"only"}]})",
      R"({"id":"c:4","event_id":null,"neighbors":null})",
      R"({"id":"c:5","traits":[{"key":"big","value":")" + std::string(900 << 10, 'v') + R"("}]})",
  };
  std::string input;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back(shapes[static_cast<size_t>(i * 7) % shapes.size()]);
    input += lines.back() + "\n";
  }
  std::vector<std::string> want;
  for (const std::string& line : lines) {
    ::fabric::Profile p;
    if (!parseInputProfile(line, p)) want.push_back(p.SerializeAsString());
  }

  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(input));
  const ProfileScannerOptions opts{.NumWorkers = 1, .MaxBatchSize = 3, .SkipDecodeError = true};
  auto scanner =
      NewProfileScanner(context::Background(), std::make_shared<MergingDecoder>(), std::move(chunks), &opts);
  std::vector<std::string> got;
  while (auto batch = (*scanner)->Profiles().Receive()) {
    for (const auto& e : *batch) got.push_back(e.Profile->SerializeAsString());
  }
  EXPECT_FALSE((*scanner)->Err());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(ScannerTest, CsvBatches) {
  std::string csv = "id,trait_n\n";
  for (int i = 0; i < 2500; ++i) csv += "c:" + std::to_string(i) + "," + std::to_string(i) + "\n";
  auto out = ScanCSV(csv, {.NumWorkers = 1});
  EXPECT_THAT(out.sizes, ElementsAre(1024, 1024, 452));
  EXPECT_EQ(out.stats.Total, 2500);
  EXPECT_EQ(out.stats.Parsed, 2500);
  EXPECT_FALSE(out.err);
}

TEST_F(ScannerTest, EmptyInput) {
  auto out = ScanLines("", InputProfileFormatDecoder(), {});
  EXPECT_TRUE(out.sizes.empty());
  EXPECT_EQ(out.stats.Total, 0);
  EXPECT_FALSE(out.err);
}

TEST_F(ScannerTest, DecodeFailures) {
  const std::string input = R"({"id":"c:1"})" "\nnot json\n" R"({"id":"hello"})" "\n" R"({"id":"c:2"})" "\n";
  // Skipped: counted in Total only.
  auto skipped = ScanLines(input, InputProfileFormatDecoder(), {.NumWorkers = 1, .SkipDecodeError = true});
  EXPECT_THAT(skipped.ids, ElementsAre("c:1", "c:2"));
  EXPECT_EQ(skipped.stats.Total, 4);
  EXPECT_EQ(skipped.stats.Parsed, 2);
  EXPECT_FALSE(skipped.err);

  // Not skipped: the scan ends; the batch being collected is dropped.
  auto failed = ScanLines(input, InputProfileFormatDecoder(), {.NumWorkers = 1});
  EXPECT_TRUE(failed.ids.empty());
  EXPECT_EQ(failed.stats.Total, 2);
  EXPECT_EQ(failed.stats.Parsed, 1);
  EXPECT_EQ(failed.err.Message(), "decode json: invalid character 'o' in literal null (expecting 'u')");

  // A record whose identifier does not parse fails the same way.
  auto unparsed = ScanLines(R"({"id":"hello"})", InputProfileFormatDecoder(), {.NumWorkers = 1});
  EXPECT_EQ(unparsed.err.Message(), "identifier should have a colon separator");
}

TEST_F(ScannerTest, IdentifierLines) {
  auto out = ScanLines("John.Doe@Example.com\r\n\nc:7\nhello\n", IDFormatDecoder(),
                       {.NumWorkers = 2, .SkipDecodeError = true});
  ASSERT_EQ(out.ids.size(), 2u);
  EXPECT_THAT(out.ids[0], HasSubstr("e:836f82db"));
  EXPECT_EQ(out.ids[1], "c:7");
  EXPECT_EQ(out.stats.Total, 3);
}

TEST_F(ScannerTest, InputFailuresReachTheOwner) {
  // No newline within a chunk: the chunker's failure, once, through "chunk".
  auto no_frame = ScanLines(std::string(100, 'x') + "\n", InputProfileFormatDecoder(), {.SkipDecodeError = true}, 16);
  EXPECT_EQ(no_frame.err.Message(), "chunk: no frame found in chunk");

  // A line too long for the frame reader ends the scan even when decode
  // failures are skipped, instead of being retried.
  std::string input = JsonLines(3) + std::string(io::kMaxLineBuffer + 10, 'x') + "\n" + JsonLines(2);
  auto too_long = ScanLines(input, InputProfileFormatDecoder(), {.NumWorkers = 1, .SkipDecodeError = true});
  EXPECT_EQ(too_long.err, io::ErrLineTooLong());
  EXPECT_THAT(too_long.ids, ElementsAre("c:0", "c:1", "c:2"));

  // A CSV row of another width: the reader task's failure.
  auto short_row = ScanCSV("id,trait_a\nc:1,2\nc:3\n", {});
  EXPECT_EQ(short_row.err.Message(),
            "read arrow format failure: r.reader.Err: record on line 3: wrong number of fields");
}

TEST_F(ScannerTest, TabularHeadersAndIdentifiers) {
  auto bad_header = ScanCSV("id,trait_a,trait_a\nc:1,2,3\n", {});
  EXPECT_TRUE(bad_header.sizes.empty());
  EXPECT_EQ(bad_header.err.Message(),
            "invalid headers: duplicate trait header at column 2, duplicate trait header at column 3");
  auto no_ts = ScanCSV("id,event_type\nc:1,click\n", {.NumWorkers = 3});
  EXPECT_EQ(no_ts.err.Message(), "invalid headers: missing event timestamp header");

  std::string csv = "id_e,event_type,event_timestamp\n";
  for (int i = 0; i < 1024; ++i) csv += (i % 100 == 0 ? "nobody" : "John.Doe@Example.com") + std::string(",v,1\n");
  auto skipped = ScanCSV(csv, {.SkipDecodeError = true});
  EXPECT_THAT(skipped.sizes, ElementsAre(1013));  // "e:nobody" does not parse
  EXPECT_EQ(skipped.stats.Total, 1024);
  EXPECT_EQ(skipped.stats.Parsed, 1013);
  auto failed = ScanCSV(csv, {});
  EXPECT_TRUE(failed.sizes.empty());
  EXPECT_EQ(failed.err.Message(), "cannot parse ID of type email");
}

// Writes nothing anywhere; counts what it is given.
class CountingWriter final : public profile::ProfilesWriter {
 public:
  errors::Error Write(std::span<::fabric::Profile* const> profiles, std::shared_ptr<const void>) override {
    written += profiles.size();
    return errors::Error();
  }
  size_t written = 0;
};

TEST_F(ScannerTest, FeedsTheStreamPipeline) {
  context::Context ctx = context::Background();
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(JsonLines(3000)));
  auto scanner = NewProfileScanner(ctx, ValidateProfileDecoder(InputProfileFormatDecoder()), std::move(chunks),
                                   nullptr);
  ScannerProfilesReader reader(**scanner, ctx);
  CountingWriter writer;
  auto result = profile::StreamPipeline{}.Run(ctx, reader, writer);
  ASSERT_TRUE(result.stats) << result.err.Message();
  EXPECT_EQ(result.stats->ProfilesCount, 3000);
  EXPECT_EQ(writer.written, 3000u);
  EXPECT_EQ(result.stats->Insights.counts().at("c"), 3000);

  // A truncated push is no success: the scan's failure ends the pipeline.
  auto chunks2 = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>(JsonLines(10) + "bad\n"));
  auto failing = NewProfileScanner(ctx, InputProfileFormatDecoder(), std::move(chunks2), nullptr);
  ScannerProfilesReader failing_reader(**failing, ctx);
  auto failed = profile::StreamPipeline{}.Run(ctx, failing_reader, writer);
  EXPECT_FALSE(failed.stats);
  EXPECT_THAT(failed.err.Message(), HasSubstr("group.Wait: StreamPipeline.run: reader.Read: decode json:"));
}

TEST_F(ScannerTest, OwnersGroup) {
  task::Group group;
  auto chunks = io::NewNewlineDelimitedChunkReader(std::make_unique<io::StringReader>("{\"id\":\"c:1\"}\nbad\n"));
  ProfileScannerOptions opts{.NumWorkers = 2, .Group = &group};
  auto scanner = NewProfileScanner(group.context(), InputProfileFormatDecoder(), std::move(chunks), &opts);
  auto out = Drain(**scanner);
  EXPECT_THAT(group.Wait().Message(), HasSubstr("decode json"));
  EXPECT_THAT(out.err.Message(), HasSubstr("decode json"));
}

}  // namespace
}  // namespace corvane::client::fabric::dataset
