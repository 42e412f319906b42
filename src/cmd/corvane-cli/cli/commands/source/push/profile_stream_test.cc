// The stream writer against the fake node over real gRPC, with time moved by
// a fake clock.
#include "cmd/corvane-cli/cli/commands/source/push/profile_stream.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "admin/v0/node_manager.rpc.h"
#include "lib/clock/clock.h"
#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/push_source.h"

namespace corvane::cli::commands::push {
namespace {

using std::chrono::minutes;
using tests::fakenode::FakeNode;
using tests::fakenode::RecordedCall;

class ProfileStreamWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    node_ = std::move(*node);
    node_->SetStreamDefault(tests::fakenode::kPushSourceStream,
                            tests::fakenode::StatsPerBatch([](const fabric::Profile& p) { return p.id() == "bad"; }));
    clients_ = std::make_unique<client::admin::ServiceClients>(node_->NewChannel());
    ctx_ = lib::context::WithClock(lib::context::Background(), clock_);
  }

  std::unique_ptr<ProfileStreamWriter> NewWriter() {
    StreamOpener open = [this] {
      return client::admin::OpenStream(ctx_, *clients_, client::admin::rpc::v0::PushSourceStream);
    };
    return std::make_unique<ProfileStreamWriter>(ctx_, open, 3, minutes(5),
                                                 [this](std::string_view line) { lines_.emplace_back(line); });
  }

  errors::Error Write(ProfileStreamWriter& writer, std::vector<std::string> ids) {
    // The writer may send the batch after the call: it holds the profiles.
    auto profiles = std::make_shared<std::vector<fabric::Profile>>(ids.size());
    std::vector<fabric::Profile*> batch;
    for (size_t i = 0; i < ids.size(); ++i) {
      (*profiles)[i].set_id(ids[i]);
      batch.push_back(&(*profiles)[i]);
    }
    return writer.Write(batch, profiles);
  }

  // The number of batches on each stream, after every stream has ended.
  std::vector<size_t> BatchesPerStream() {
    EXPECT_TRUE(node_->WaitForCalls([](const std::vector<RecordedCall>& calls) {
      return std::all_of(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.done; });
    }));
    // In the order the node ended them: a stream ends before the next one
    // carries a batch, whatever order the node saw them open in.
    std::vector<RecordedCall> calls = node_->Calls();
    std::sort(calls.begin(), calls.end(),
              [](const RecordedCall& a, const RecordedCall& b) { return a.end_stamp < b.end_stamp; });
    std::vector<size_t> out;
    for (const RecordedCall& call : calls) {
      const auto* first = call.Request<::admin::StreamingPushSourceRequest>(0);
      EXPECT_TRUE(first != nullptr && first->sourceid().id() == 3);
      // The time the stream was opened, on the context's clock.
      EXPECT_GE(first->sourceid().update_at().seconds(),
                lib::clock::FakeClock::kDefaultStart.time_since_epoch() / std::chrono::seconds(1));
      out.push_back(call.requests.size() - 1);
    }
    return out;
  }

  std::unique_ptr<FakeNode> node_;
  std::unique_ptr<client::admin::ServiceClients> clients_;
  std::shared_ptr<lib::clock::FakeClock> clock_ = std::make_shared<lib::clock::FakeClock>();
  lib::context::Context ctx_;
  std::vector<std::string> lines_;
};

TEST_F(ProfileStreamWriterTest, OneNewStreamAtTheFirstBatchAfterElapsedIntervals) {
  auto writer = NewWriter();
  ASSERT_FALSE(Write(*writer, {"a", "b"}));
  ASSERT_FALSE(Write(*writer, {"c"}));
  clock_->Advance(minutes(11));  // two intervals: one new stream
  ASSERT_FALSE(Write(*writer, {"d"}));
  ASSERT_FALSE(Write(*writer, {"e"}));
  ASSERT_FALSE(Write(*writer, {}));  // sends nothing
  clock_->Advance(minutes(4));  // the third interval ends
  ASSERT_FALSE(Write(*writer, {"f", "bad"}));
  ASSERT_FALSE(writer->Close());
  writer->Wait();
  EXPECT_EQ(writer->sent(), 7);
  EXPECT_EQ(writer->accepted(), 6);
  EXPECT_EQ(writer->dismissed(), 1);
  EXPECT_EQ(BatchesPerStream(), (std::vector<size_t>{2, 2, 1}));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with(R"({"error":{"code":)")) << lines_[0];
  EXPECT_TRUE(lines_[0].ends_with(R"("offset":1,"profile":{"id":"bad"}})" "\n")) << lines_[0];
}

TEST_F(ProfileStreamWriterTest, AnIntervalPassedBeforeTheFirstBatchOpensASecondStream) {
  auto writer = NewWriter();
  clock_->Advance(minutes(6));
  ASSERT_FALSE(Write(*writer, {"a"}));
  ASSERT_FALSE(Write(*writer, {"b"}));
  ASSERT_FALSE(Write(*writer, {"c"}));
  ASSERT_FALSE(writer->Close());
  writer->Wait();
  EXPECT_EQ(writer->accepted(), 3);
  EXPECT_EQ(BatchesPerStream(), (std::vector<size_t>{1, 2}));
}

TEST_F(ProfileStreamWriterTest, NoWriteNoStream) {
  auto writer = NewWriter();
  ASSERT_FALSE(writer->Close());
  writer->Wait();
  EXPECT_EQ(writer->sent(), 0);
  EXPECT_TRUE(node_->Calls().empty());
}

TEST_F(ProfileStreamWriterTest, ANodeFailureEndsEveryLaterWrite) {
  tests::fakenode::StreamScript refuse;
  refuse.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone");
  refuse.end_after = 2;
  node_->PushStream(tests::fakenode::kPushSourceStream, refuse);
  auto writer = NewWriter();
  ASSERT_FALSE(Write(*writer, {"a"}));
  // A Write or Close that meets the ended stream reports the node's status;
  // one that the transport still took succeeds, and the status is then the
  // writer's failure once the receiver has read it.
  errors::Error err;
  for (int i = 0; i < 50 && !err; ++i) err = Write(*writer, {"b"});
  errors::Error closed = writer->Close();
  writer->Wait();
  const std::string want = "writer: stream.Recv: rpc error: code = Unavailable desc = gone";
  EXPECT_EQ(writer->Err().Message(), want);
  if (err) {
    EXPECT_EQ(err.Message(), want);
  }
  if (closed) {
    EXPECT_EQ(closed.Message(), want);
  }
  EXPECT_EQ(Write(*writer, {"c"}).Message(), want);
}

TEST_F(ProfileStreamWriterTest, WhatANodeThatEndsWithOKTookIsWhatItCounted) {
  struct Case {
    std::string name;
    size_t end_after;  // messages the node reads before it ends the stream with OK
    bool stats;        // whether the node counts each batch it reads
    bool whole;
    int64_t sent;
  };
  const std::vector<Case> cases = {
      {"every batch read before the end, though not the half-close", 3, true, true, 3},
      {"the end after the first batch", 2, true, false, 2},
      {"a node that counts nothing", 3, false, true, 3},
      // The sends that meet its end are no failure: what was put counts.
      {"a node that counts nothing and ends after the first batch", 2, false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tests::fakenode::StreamScript early = c.stats ? tests::fakenode::StatsPerBatch() : tests::fakenode::StreamScript{};
    early.end_after = c.end_after;
    node_->PushStream(tests::fakenode::kPushSourceStream, early);
    auto writer = NewWriter();
    // Each call may or may not meet the end, as the end's arrival falls; the
    // outcome is the same.
    errors::Error first = Write(*writer, {"a", "b"});
    errors::Error second = first ? first : Write(*writer, {"c"});
    errors::Error closed = writer->Close();
    writer->Wait();
    EXPECT_EQ(writer->NotTakenWhole(), !c.whole);
    EXPECT_EQ(writer->sent(), c.sent);
    EXPECT_FALSE(writer->Err());
    for (const errors::Error& err : {first, second, closed}) {
      if (c.whole) {
        EXPECT_FALSE(err) << err.Message();
      } else if (err) {
        EXPECT_TRUE(errors::Is(err, ErrNotTakenWhole())) << err.Message();
      }
    }
  }
}

}  // namespace
}  // namespace corvane::cli::commands::push
