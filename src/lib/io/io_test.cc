#include "lib/io/io.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/wrappers.pb.h>

namespace corvane::lib::io {
namespace {

using ::testing::ElementsAre;
using Chunks = std::vector<std::vector<std::string>>;

// Every frame of a frame reader; `err` gets the failure that ended it
// (empty at the end of input).
std::vector<std::string> Frames(FrameReader& frames, errors::Error* err = nullptr) {
  std::vector<std::string> out;
  while (true) {
    auto frame = frames.Read();
    if (!frame) {
      if (!IsEOF(frame.error()) && err) *err = frame.error();
      return out;
    }
    out.emplace_back(*frame);
  }
}

// The frames of every chunk, and how the chunker ended.
Chunks ReadChunks(std::string input, size_t chunk_size, errors::Error* err) {
  auto chunker = NewNewlineDelimitedChunkReader(std::make_unique<StringReader>(std::move(input)), chunk_size);
  Chunks out;
  while (true) {
    auto chunk = chunker->NextChunk();
    if (!chunk) {
      if (!IsEOF(chunk.error())) *err = chunk.error();
      return out;
    }
    out.push_back(Frames(**chunk));
  }
}

TEST(ChunkReaderTest, CutsAtTheLastNewline) {
  struct Case {
    std::string input;
    size_t chunk_size;
    Chunks want;
  };
  const Case cases[] = {
      {"a\nb\n", kDefaultChunkSize, {{"a", "b"}}},
      {"a\nb", kDefaultChunkSize, {{"a", "b"}}},
      {"single line", kDefaultChunkSize, {{"single line"}}},
      {"", kDefaultChunkSize, {{}}},
      {"a\r\n\r\n\nb\r\n", kDefaultChunkSize, {{"a", "b"}}},
      // The carry-over "\ndefg" goes to the front of the second chunk.
      {"abc\ndefgh\nij\n", 8, {{"abc"}, {"defgh", "ij"}}},
      // A source that ends exactly at a full chunk: the carry-over alone.
      {"ab\ncdefg", 8, {{"ab"}, {"cdefg"}}},
  };
  for (const Case& c : cases) {
    errors::Error err;
    EXPECT_EQ(ReadChunks(c.input, c.chunk_size, &err), c.want) << c.input;
    EXPECT_FALSE(err) << c.input << ": " << err.Message();
  }
}

TEST(ChunkReaderTest, AChunkWithoutNewlineEndsTheInputOnce) {
  auto chunker = NewNewlineDelimitedChunkReader(std::make_unique<StringReader>("abcdefghi\nj\n"), 8);
  auto first = chunker->NextChunk();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ErrNoFrameFound());
  EXPECT_EQ(first.error().Message(), "no frame found in chunk");
  // It does not go on reading in the middle of the line.
  auto again = chunker->NextChunk();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ErrNoFrameFound());
}

// A source that fails once after its first bytes.
class FlakyReader final : public Reader {
 public:
  errors::Result<size_t> Read(std::span<char> buf) override {
    ++calls_;
    if (calls_ == 2) return errors::Fail(errors::New("disk on fire"));
    return inner_.Read(buf);
  }

 private:
  StringReader inner_{"ab\ncdefgh\nij\n"};
  int calls_ = 0;
};

TEST(ChunkReaderTest, AReadErrorIsWrappedAndKeepsTheCarryOver) {
  auto chunker = NewNewlineDelimitedChunkReader(std::make_unique<FlakyReader>(), 4);
  auto first = chunker->NextChunk();  // "ab\nc": frame ab, carry "\nc"
  ASSERT_TRUE(first);
  EXPECT_THAT(Frames(**first), ElementsAre("ab"));
  auto failed = chunker->NextChunk();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "read full chunk: disk on fire");
  // The bytes of the failed attempt are lost; the carry-over is not.
  auto next = chunker->NextChunk();  // "\nc" + "defg": no newline in the new bytes
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), ErrNoFrameFound());
}

TEST(FrameReaderTest, LineLimit) {
  const std::string ok(kMaxLineBuffer - 1, 'x');
  const std::string too_long(kMaxLineBuffer, 'x');
  for (bool streaming : {false, true}) {
    auto make = [&](std::string input) -> std::unique_ptr<FrameReader> {
      if (streaming) return NewNewlineDelimitedFrameReader(std::make_unique<StringReader>(std::move(input)), true);
      auto owned = std::make_shared<std::string>(std::move(input));
      return NewNewlineDelimitedFrameReader(owned, *owned, true);
    };
    for (const std::string& tail : {std::string("\nnext"), std::string()}) {
      errors::Error err;
      auto reader = make(ok + tail);
      EXPECT_EQ(Frames(*reader, &err).size(), tail.empty() ? 1u : 2u) << streaming;
      EXPECT_FALSE(err) << err.Message();

      auto failing = make("first\n" + too_long + tail);
      EXPECT_THAT(Frames(*failing, &err), ElementsAre("first")) << streaming;
      EXPECT_EQ(err, ErrLineTooLong());
      // The reader stays stopped.
      auto again = failing->Read();
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), ErrLineTooLong());
    }
  }
}

TEST(FrameReaderTest, StreamingKeepsEmptyLinesWhenAsked) {
  auto reader = NewNewlineDelimitedFrameReader(std::make_unique<StringReader>("a\r\n\nb\r"), false);
  EXPECT_THAT(Frames(*reader), ElementsAre("a", "", "b"));
}

TEST(RecordReaderTest, DecodesFramesAndPassesTheEndThrough) {
  auto decoder = std::make_shared<RecordDecoderFn>([](std::string_view frame, google::protobuf::Message& msg) {
    if (frame == "bad") return errors::New("bad frame");
    static_cast<google::protobuf::StringValue&>(msg).set_value(std::string(frame));
    return errors::Error();
  });
  auto owned = std::make_shared<std::string>("one\nbad\n");
  auto records = RecordReaderFromDecoder(NewNewlineDelimitedFrameReader(owned, *owned, true), decoder);
  google::protobuf::StringValue msg;
  EXPECT_FALSE(records->Read(msg));
  EXPECT_EQ(msg.value(), "one");
  EXPECT_EQ(records->Read(msg).Message(), "bad frame");
  EXPECT_EQ(records->Read(msg), ErrEOF());
}

TEST(FdReaderTest, ReadsAFileAndClosesIt) {
  char path[] = "/tmp/io_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x\ny\n", 4), 4);
  close(fd);
  auto file = OpenFile(path);
  unlink(path);
  ASSERT_TRUE(file);
  auto frames = NewNewlineDelimitedFrameReader(std::move(*file), true);
  EXPECT_THAT(Frames(*frames), ElementsAre("x", "y"));
  EXPECT_THAT(OpenFile("/nonexistent/profiles.jsonl").error().Message(),
              ::testing::StartsWith("open /nonexistent/profiles.jsonl: "));
}

class ClosingThing final : public Closer {
 public:
  errors::Error Close() override { return errors::New("already closed"); }
};

TEST(MaybeCloseTest, ClosesOnlyWhatCanBeClosed) {
  ClosingThing closer;
  EXPECT_EQ(MaybeClose(&closer).Message(), "closer.Close: already closed");
  StringReader reader("x");
  EXPECT_FALSE(MaybeClose(&reader));
  int plain = 0;
  EXPECT_FALSE(MaybeClose(&plain));
}

}  // namespace
}  // namespace corvane::lib::io
