#include "lib/io/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/base/no_destructor.h"

namespace corvane::lib::io {

const errors::Error& ErrEOF() { return base::MadeOnce([] { return errors::New("EOF"); }); }

const errors::Error& ErrNoFrameFound() { return base::MadeOnce([] { return errors::New("no frame found in chunk"); }); }

const errors::Error& ErrLineTooLong() { return base::MadeOnce([] { return errors::New("line too long"); }); }

errors::Result<size_t> StringReader::Read(std::span<char> buf) {
  if (pos_ >= data_.size()) return errors::Fail(ErrEOF());
  if (buf.empty()) return 0;
  const size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

FdReader::~FdReader() { (void)Close(); }

errors::Result<size_t> FdReader::Read(std::span<char> buf) {
  if (fd_ < 0) return errors::Fail(errors::New("read: file already closed"));
  if (buf.empty()) return 0;
  while (true) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return errors::Fail(ErrEOF());
    if (errno != EINTR) return errors::Fail(errors::New("read: {}", errors::SystemText(errno)));
  }
}

errors::Error FdReader::Close() {
  if (fd_ < 0 || !owned_) {
    fd_ = -1;
    return errors::Error();
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return errors::New("close: {}", errors::SystemText(errno));
  return errors::Error();
}

errors::Result<std::unique_ptr<FdReader>> OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail(errors::New("open {}: {}", path, errors::SystemText(errno)));
  return std::make_unique<FdReader>(fd, true);
}

namespace {

// Drops one "\r" at the end of a line.
std::string_view DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Lines of bytes in memory. Frames are views of those bytes, so nothing is
// copied; the line limit is the one of the streaming reader.
class MemoryLineReader final : public FrameReader {
 public:
  MemoryLineReader(std::shared_ptr<const void> owner, std::string_view data, bool skip_empty)
      : owner_(std::move(owner)), data_(data), skip_empty_(skip_empty) {}

  errors::Result<std::string_view> Read() override {
    if (err_) return errors::Fail(err_);
    while (pos_ < data_.size()) {
      const void* hit = std::memchr(data_.data() + pos_, '\n', data_.size() - pos_);
      const size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - data_.data()) : data_.size();
      if (end - pos_ >= kMaxLineBuffer) {
        err_ = ErrLineTooLong();
        return errors::Fail(err_);
      }
      const std::string_view line = DropCR(data_.substr(pos_, end - pos_));
      pos_ = hit ? end + 1 : end;
      if (skip_empty_ && line.empty()) continue;
      return line;
    }
    return errors::Fail(ErrEOF());
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view data_;
  size_t pos_ = 0;
  bool skip_empty_;
  errors::Error err_;
};

// Lines of a source through a fixed buffer that never grows.
class StreamLineReader final : public FrameReader {
 public:
  StreamLineReader(std::unique_ptr<Reader> source, bool skip_empty)
      : source_(std::move(source)), buf_(new char[kMaxLineBuffer]), skip_empty_(skip_empty) {}

  errors::Result<std::string_view> Read() override {
    if (err_) return errors::Fail(err_);
    while (true) {
      const void* hit = std::memchr(buf_.get() + scanned_, '\n', end_ - scanned_);
      if (hit) {
        const size_t nl = static_cast<size_t>(static_cast<const char*>(hit) - buf_.get());
        const std::string_view line = DropCR(std::string_view(buf_.get() + start_, nl - start_));
        start_ = scanned_ = nl + 1;
        if (skip_empty_ && line.empty()) continue;
        return line;
      }
      scanned_ = end_;
      if (eof_) {
        if (start_ == end_) return errors::Fail(ErrEOF());
        const std::string_view line = DropCR(std::string_view(buf_.get() + start_, end_ - start_));
        start_ = scanned_ = end_;
        if (skip_empty_ && line.empty()) continue;
        return line;
      }
      if (start_ > 0) {
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        scanned_ = end_;
        start_ = 0;
      }
      if (end_ == kMaxLineBuffer) {
        err_ = ErrLineTooLong();
        return errors::Fail(err_);
      }
      auto n = source_->Read(std::span<char>(buf_.get() + end_, kMaxLineBuffer - end_));
      if (!n) {
        if (IsEOF(n.error())) {
          eof_ = true;
          continue;
        }
        err_ = n.error();
        return errors::Fail(err_);
      }
      end_ += *n;
    }
  }

 private:
  std::unique_ptr<Reader> source_;
  std::unique_ptr<char[]> buf_;
  size_t start_ = 0;    // first byte of the next line
  size_t scanned_ = 0;  // bytes before this hold no newline after start_
  size_t end_ = 0;      // end of the buffered bytes
  bool eof_ = false;
  bool skip_empty_;
  errors::Error err_;
};

// The chunker. A chunk's buffer holds the carry-over of the previous chunk
// (copied, at most one partial line) followed by the bytes read this time,
// so that all its frames are views of one buffer.
class DelimitedChunker final : public ChunkReader {
 public:
  DelimitedChunker(std::unique_ptr<Reader> source, char delimiter, size_t chunk_size)
      : source_(std::move(source)), delimiter_(delimiter), chunk_size_(chunk_size) {}

  errors::Result<std::unique_ptr<FrameReader>> NextChunk() override {
    if (failed_) return errors::Fail(failed_);
    if (!source_) return errors::Fail(ErrEOF());

    const size_t carried = carry_.size();
    auto buf = std::make_shared<std::string>();
    // Only the bytes written below (the carry-over, then what is read) are
    // ever looked at: no need to zero a megabyte first, on the one task that
    // feeds every worker.
    const size_t size = carried + chunk_size_;
    buf->resize_and_overwrite(size, [size](char*, size_t) { return size; });
    char* const fresh = buf->data() + carried;
    size_t n = 0;
    bool ended = false;
    while (n < chunk_size_) {
      auto got = source_->Read(std::span<char>(fresh + n, chunk_size_ - n));
      if (!got) {
        if (!IsEOF(got.error())) return errors::Fail(errors::Wrap(got.error(), "read full chunk"));
        ended = true;
        break;
      }
      n += *got;
    }
    if (ended) source_.reset();
    std::memcpy(buf->data(), carry_.data(), carried);
    carry_.clear();

    size_t len = carried + n;
    if (!ended) {
      const std::string_view read(fresh, n);
      const size_t cut = read.rfind(delimiter_);
      if (cut == std::string_view::npos) {
        // Reading on would start inside a line; the input ends here.
        failed_ = ErrNoFrameFound();
        source_.reset();
        return errors::Fail(failed_);
      }
      carry_.assign(read.substr(cut));
      len = carried + cut;
    }
    const std::string_view data(buf->data(), len);
    return NewNewlineDelimitedFrameReader(std::move(buf), data, /*skip_empty=*/true);
  }

 private:
  std::unique_ptr<Reader> source_;  // none once exhausted
  char delimiter_;
  size_t chunk_size_;
  std::string carry_;  // starts with the delimiter when not empty
  errors::Error failed_;
};

class DecodingRecordReader final : public RecordReader {
 public:
  DecodingRecordReader(std::unique_ptr<FrameReader> frames, std::shared_ptr<const RecordDecoder> decoder)
      : frames_(std::move(frames)), decoder_(std::move(decoder)) {}

  errors::Error Read(google::protobuf::Message& msg) override {
    auto frame = frames_->Read();
    if (!frame) return frame.error();
    return decoder_->Decode(*frame, msg);
  }

 private:
  std::unique_ptr<FrameReader> frames_;
  std::shared_ptr<const RecordDecoder> decoder_;
};

}  // namespace

std::unique_ptr<ChunkReader> NewNewlineDelimitedChunkReader(std::unique_ptr<Reader> source, size_t chunk_size) {
  return std::make_unique<DelimitedChunker>(std::move(source), '\n', chunk_size == 0 ? 1 : chunk_size);
}

std::unique_ptr<FrameReader> NewNewlineDelimitedFrameReader(std::unique_ptr<Reader> source, bool skip_empty) {
  return std::make_unique<StreamLineReader>(std::move(source), skip_empty);
}

std::unique_ptr<FrameReader> NewNewlineDelimitedFrameReader(std::shared_ptr<const void> owner,
                                                            std::string_view data, bool skip_empty) {
  return std::make_unique<MemoryLineReader>(std::move(owner), data, skip_empty);
}

std::unique_ptr<RecordReader> RecordReaderFromDecoder(std::unique_ptr<FrameReader> frames,
                                                      std::shared_ptr<const RecordDecoder> decoder) {
  return std::make_unique<DecodingRecordReader>(std::move(frames), std::move(decoder));
}

}  // namespace corvane::lib::io
