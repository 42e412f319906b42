// Byte sources and framed input.
//
// A `Reader` is a byte source (a file, standard input, a string). A
// `ChunkReader` cuts a source into large chunks that end at a delimiter, so
// that every chunk holds whole records and can go to a different worker;
// inside a chunk a `FrameReader` yields the records' bytes one frame at a
// time, and a `RecordReader` decodes frames into protocol-buffer messages.
//
// The end of input is the shared value `ErrEOF()`, recognised by identity
// (also through wrapping, with errors::Is) and never treated as a failure.
#ifndef CORVANE_LIB_IO_IO_H_
#define CORVANE_LIB_IO_IO_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <google/protobuf/message.h>

#include "lib/errors/errors.h"

namespace corvane::lib::io {

// "EOF": nothing is left to read.
const errors::Error& ErrEOF();
// "no frame found in chunk": a whole chunk without a delimiter.
const errors::Error& ErrNoFrameFound();
// "line too long": a line does not fit the frame reader's line buffer.
const errors::Error& ErrLineTooLong();

// Whether `err` is (or wraps) the end of input.
inline bool IsEOF(const errors::Error& err) { return errors::Is(err, ErrEOF()); }

// The newline frame reader's line buffer: a line of this many bytes or more
// (before its newline) fails with ErrLineTooLong().
inline constexpr size_t kMaxLineBuffer = 1 << 20;
// The chunk size the profile push reads with.
inline constexpr size_t kDefaultChunkSize = 1 << 20;

// Anything with a close operation.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual errors::Error Close() = 0;
};

// Closes `value` when it has a close operation, with the error wrapped as
// "closer.Close: ..."; no error otherwise.
template <typename T>
errors::Error MaybeClose(T* value) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (auto* closer = dynamic_cast<Closer*>(value)) return errors::Wrap(closer->Close(), "closer.Close");
  }
  return errors::Error();
}

// A byte source. Read fills up to buf.size() bytes and returns how many
// (at least one), or fails; at the end of the source it fails with ErrEOF().
class Reader {
 public:
  virtual ~Reader() = default;
  virtual errors::Result<size_t> Read(std::span<char> buf) = 0;
};

// The bytes of a string.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  errors::Result<size_t> Read(std::span<char> buf) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A file descriptor. When it owns the descriptor, Close (or destruction)
// closes it.
class FdReader final : public Reader, public Closer {
 public:
  FdReader(int fd, bool owned) : fd_(fd), owned_(owned) {}
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  ~FdReader() override;

  errors::Result<size_t> Read(std::span<char> buf) override;
  errors::Error Close() override;

 private:
  int fd_;
  bool owned_;
};

// Opens a file for reading. (Standard input: FdReader(STDIN_FILENO, false).)
errors::Result<std::unique_ptr<FdReader>> OpenFile(const std::string& path);

// Frames of one chunk (or one source). Read returns the next frame, or fails
// with ErrEOF() after the last one. The bytes stay valid until the next Read.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual errors::Result<std::string_view> Read() = 0;
};

// Chunks of a source. NextChunk is called by one task at a time; the frame
// readers it returns may be read by different tasks at once.
class ChunkReader {
 public:
  virtual ~ChunkReader() = default;
  virtual errors::Result<std::unique_ptr<FrameReader>> NextChunk() = 0;
};

// Fills a message from one frame.
class RecordDecoder {
 public:
  virtual ~RecordDecoder() = default;
  virtual errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const = 0;
};

// Fills a message from the next frame; ErrEOF() after the last one.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  virtual errors::Error Read(google::protobuf::Message& msg) = 0;
};

// Plain functions as frame readers, record readers and record decoders.
class frameReaderFn final : public FrameReader {
 public:
  explicit frameReaderFn(std::function<errors::Result<std::string_view>()> fn) : fn_(std::move(fn)) {}
  errors::Result<std::string_view> Read() override { return fn_(); }

 private:
  std::function<errors::Result<std::string_view>()> fn_;
};

class recordReaderFn final : public RecordReader {
 public:
  explicit recordReaderFn(std::function<errors::Error(google::protobuf::Message&)> fn) : fn_(std::move(fn)) {}
  errors::Error Read(google::protobuf::Message& msg) override { return fn_(msg); }

 private:
  std::function<errors::Error(google::protobuf::Message&)> fn_;
};

class RecordDecoderFn final : public RecordDecoder {
 public:
  using Fn = std::function<errors::Error(std::string_view, google::protobuf::Message&)>;
  explicit RecordDecoderFn(Fn fn) : fn_(std::move(fn)) {}
  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    return fn_(frame, msg);
  }

 private:
  Fn fn_;
};

// Chunks of `source` cut after the last newline of each read of
// `chunk_size` bytes; the rest is carried over to the front of the next
// chunk. Each chunk's frames are its lines, empty lines skipped. A full read
// without any newline fails with ErrNoFrameFound(), and so does every later
// call: the chunker never resumes in the middle of a line.
std::unique_ptr<ChunkReader> NewNewlineDelimitedChunkReader(std::unique_ptr<Reader> source,
                                                            size_t chunk_size = kDefaultChunkSize);

// The lines of `source` read through a fixed line buffer of kMaxLineBuffer
// bytes. A line ends at "\n" (a "\r" before it is dropped too); the bytes
// after the last newline form a last line. With `skip_empty`, empty lines
// are passed over. A line too long for the buffer fails with
// ErrLineTooLong(), and so does every later Read.
std::unique_ptr<FrameReader> NewNewlineDelimitedFrameReader(std::unique_ptr<Reader> source, bool skip_empty);

// The same over bytes in memory that `owner` keeps alive; frames are views
// of those bytes.
std::unique_ptr<FrameReader> NewNewlineDelimitedFrameReader(std::shared_ptr<const void> owner,
                                                            std::string_view data, bool skip_empty);

// Next frame, then `decoder`. A frame reader's failure (ErrEOF() included)
// comes back unchanged.
std::unique_ptr<RecordReader> RecordReaderFromDecoder(std::unique_ptr<FrameReader> frames,
                                                      std::shared_ptr<const RecordDecoder> decoder);

}  // namespace corvane::lib::io

#endif  // CORVANE_LIB_IO_IO_H_
