#include "cmd/corvane-cli/cli/commands/source/push/push.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "client/fabric/profile/stream.h"
#include "lib/jsonw/writer.h"
#include "lib/task/channel.h"

namespace corvane::cli::commands::push {
namespace {

namespace context = corvane::lib::context;
namespace dataset = corvane::client::fabric::dataset;
namespace io = corvane::lib::io;
namespace profile = corvane::client::fabric::profile;

// Decodes and validates with the format's decoder; each record that fails
// is also reported on the error sink, with the record as read.
class ReportingDecoder final : public io::RecordDecoder {
 public:
  ReportingDecoder(std::shared_ptr<const io::RecordDecoder> decoder, std::function<void(std::string_view)> sink)
      : decoder_(dataset::ValidateProfileDecoder(std::move(decoder))), sink_(std::move(sink)) {}

  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    errors::Error err = decoder_->Decode(frame, msg);
    if (err) {
      std::string line = FormatRecordError(err.Message(), frame);
      std::lock_guard lock(mu_);  // one line at a time from the workers
      sink_(line);
    }
    return err;
  }

 private:
  std::shared_ptr<const io::RecordDecoder> decoder_;
  std::function<void(std::string_view)> sink_;
  mutable std::mutex mu_;
};

// The scanner's batches as the pipeline's reader. The closed queue is the
// end of the input, however the scan ended; the scan's own failure is
// looked at after the pipeline.
class ScannerReader final : public profile::ProfilesReader {
 public:
  ScannerReader(dataset::ProfileScanner& scanner, context::Context ctx) : scanner_(scanner), ctx_(std::move(ctx)) {}

  errors::Result<profile::ProfileBatch> Read() override {
    auto batch = scanner_.Profiles().Receive(ctx_);
    if (!batch) return errors::Fail(batch.error());
    if (!batch->has_value()) return errors::Fail(io::ErrEOF());
    return std::move(**batch);
  }

 private:
  dataset::ProfileScanner& scanner_;
  context::Context ctx_;
};

class InterruptibleFdReader final : public io::Reader {
 public:
  InterruptibleFdReader(int fd, context::Context ctx) : fd_(fd), ctx_(std::move(ctx)) {
    if (::pipe2(wake_->fd, O_CLOEXEC | O_NONBLOCK) != 0) wake_->fd[0] = wake_->fd[1] = -1;
    stop_ = context::AfterFunc(ctx_, [wake = wake_] {
      char byte = 0;
      if (wake->fd[1] >= 0) {
        ssize_t ignored = ::write(wake->fd[1], &byte, 1);
        (void)ignored;
      }
    });
  }
  ~InterruptibleFdReader() override { stop_(); }
  InterruptibleFdReader(const InterruptibleFdReader&) = delete;
  InterruptibleFdReader& operator=(const InterruptibleFdReader&) = delete;

  errors::Result<size_t> Read(std::span<char> buf) override {
    if (buf.empty()) return 0;
    while (true) {
      if (errors::Error err = ctx_.Err()) return errors::Fail(err);
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_->fd[0], POLLIN, 0}};
      if (::poll(fds, wake_->fd[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return errors::Fail(errors::New("poll: {}", errors::SystemText(errno)));
      }
      if (fds[1].revents != 0) continue;  // the context has ended: looked at above
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return errors::Fail(io::ErrEOF());
      if (errno != EINTR && errno != EAGAIN) return errors::Fail(errors::New("read: {}", errors::SystemText(errno)));
    }
  }

 private:
  // Shared with the waker, which may still be writing when the reader goes.
  struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
      for (int f : fd) {
        if (f >= 0) ::close(f);
      }
    }
  };

  int fd_;
  context::Context ctx_;
  std::shared_ptr<Pipe> wake_ = std::make_shared<Pipe>();
  std::function<bool()> stop_;
};

errors::Result<std::unique_ptr<dataset::ProfileScanner>> NewScanner(const context::Context& ctx,
                                                                    std::unique_ptr<io::Reader> input,
                                                                    const PushOptions& options,
                                                                    const PushOutput& output) {
  if (options.format == "csv") {
    auto reader = TabularReader(std::move(input), options.format);
    if (!reader) return errors::Fail(errors::Wrap(reader.error(), "create tabular reader"));
    const dataset::ProfileScannerOptions opts{.NumWorkers = 0, .SkipDecodeError = !options.fail_fast};
    auto scanner = dataset::NewArrowProfileScanner(ctx, std::move(*reader), &opts);
    if (!scanner) return errors::Fail(errors::Wrap(scanner.error(), "create scanner"));
    return std::move(*scanner);
  }
  auto format = options.format == "id" ? dataset::IDFormatDecoder() : dataset::InputProfileFormatDecoder();
  auto decoder = std::make_shared<ReportingDecoder>(std::move(format), output.err);
  auto chunks = io::NewNewlineDelimitedChunkReader(std::move(input), io::kDefaultChunkSize);
  const dataset::ProfileScannerOptions opts{
      .NumWorkers = 0, .MaxBatchSize = dataset::kDefaultMaxBatchSize, .SkipDecodeError = !options.fail_fast};
  auto scanner = dataset::NewProfileScanner(ctx, std::move(decoder), std::move(chunks), &opts);
  if (!scanner) return errors::Fail(errors::Wrap(scanner.error(), "failed creating scanner"));
  return std::move(*scanner);
}

}  // namespace

std::string FormatReport(const PushReport& report) {
  return fmt::format(R"({{"read":{},"parsed":{},"accepted":{}}})", report.read, report.parsed, report.accepted) +
         "\n";
}

std::string FormatRecordError(std::string_view message, std::string_view record) {
  return R"({"error":)" + lib::jsonw::Quote(message) + R"(,"record":)" + lib::jsonw::Quote(record) + "}\n";
}

std::unique_ptr<io::Reader> InterruptibleReader(int fd, context::Context ctx) {
  return std::make_unique<InterruptibleFdReader>(fd, std::move(ctx));
}

errors::Error CheckReadable(int fd, std::string_view path) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY) {
    return errors::New("read {}: {}", path, errors::SystemReason(flags == -1 ? errno : EBADF));
  }
  return errors::Error();
}

errors::Result<std::unique_ptr<lib::arrow::ArrowReader>> TabularReader(std::unique_ptr<io::Reader> input,
                                                                      std::string_view format) {
  if (format != "csv") return errors::Fail(errors::New("no tabular reader for format {}", format));
  auto reader = lib::arrow::NewArrowCSVReader(std::move(input), dataset::kDefaultMaxBatchSize, ',');
  if (!reader) return errors::Fail(reader.error());
  return std::unique_ptr<lib::arrow::ArrowReader>(std::move(*reader));
}

errors::Error Push(const context::Context& ctx, std::unique_ptr<io::Reader> input, StreamOpener open,
                   const PushOptions& options, const PushOutput& output, PushReport* report) {
  // The scan stops when the push does, whichever way it ends.
  auto [scan_ctx, stop_scan] = context::WithCancel(ctx);
  auto scanner = NewScanner(scan_ctx, std::move(input), options, output);
  if (!scanner) {
    stop_scan();
    return scanner.error();
  }

  ScannerReader reader(**scanner, ctx);
  ProfileStreamWriter writer(ctx, std::move(open), options.source_id, options.refresh_interval,
                             [&output](std::string_view line) {
                               // A line that cannot be written has nowhere else to go.
                               (void)output.out(line);
                             });
  const profile::StreamPipeline pipeline;
  profile::StreamPipeline::Result run = pipeline.Run(ctx, reader, writer);
  writer.Wait();

  // Once the pipeline has stopped, so does the scan; the counts are final
  // when its queue is closed.
  stop_scan();
  while ((*scanner)->Profiles().Receive().has_value()) {
  }
  const dataset::ProfileScannerStats stats = (*scanner)->Stats();
  const PushReport counts{
      .read = stats.Total, .parsed = stats.Parsed, .accepted = writer.accepted(), .sent = writer.sent()};
  if (report != nullptr) *report = counts;

  // An interrupt ends the push with its summary. Otherwise a failure of the
  // node or of the sending ends it without one; a stream not taken whole, a
  // read failure or a record under --fail-fast end it after the summary.
  std::vector<errors::Error> failures;
  if (errors::Error err = ctx.Err()) {
    failures.push_back(errors::Wrap(err, "batch writer"));
  } else {
    if (errors::Error err = writer.Err()) return errors::Wrap(err, "batch writer");
    if (run.err && !errors::Is(run.err, ErrNotTakenWhole())) return errors::Wrap(run.err, "batch writer");
    if (writer.NotTakenWhole()) failures.push_back(errors::Wrap(ErrNotTakenWhole(), "batch writer"));
    // The scan stopped before the end of the input (a read failure, or a
    // record under --fail-fast).
    if (errors::Error err = (*scanner)->Err(); err && !run.err) {
      failures.push_back(errors::Wrap(err, "scan profiles"));
    }
  }

  std::string summary = FormatReport(counts);
  if (counts.sent < counts.read) {
    summary += fmt::format("Sent {} records which is less than total {}\n", counts.sent, counts.read);
  }
  if (errors::Error err = output.out(summary)) failures.push_back(err);
  return errors::Join(std::move(failures));
}

}  // namespace corvane::cli::commands::push
