#include "cmd/corvane-cli/cli/commands/source/push/profile_stream.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include <google/protobuf/util/time_util.h>

#include "lib/base/no_destructor.h"
#include "lib/protojson/print.h"

namespace corvane::cli::commands::push {

namespace context = corvane::lib::context;

const errors::Error& ErrNotTakenWhole() {
  return lib::base::MadeOnce([] { return errors::New("the node ended the stream before taking every record"); });
}

// One opened stream, shared by the writer and the receiver.
struct ProfileStreamWriter::Opened {
  std::unique_ptr<client::admin::PushSourceStream> stream;

  std::mutex mu;
  std::condition_variable cv;
  bool sending_done = false;  // the writer sends nothing more on it
  bool finished = false;      // the receiver has read it to its end
  bool counted = false;       // the node sent stats on it; set before finished
  int64_t put = 0;            // profiles handed to the sender for it; final once sending is done
  // The writer's: a send met the node's end of the stream, and the node's
  // status and counts, once read, showed no failure.
  bool ended = false;

  void AddPut(int64_t n) {
    std::lock_guard lock(mu);
    put += n;
  }
  int64_t Put() {
    std::lock_guard lock(mu);
    return put;
  }

  bool SendingDone() {
    std::lock_guard lock(mu);
    return sending_done;
  }
  void MarkSendingDone() {
    std::lock_guard lock(mu);
    sending_done = true;
    cv.notify_all();
  }
  void MarkFinished(bool with_stats) {
    std::lock_guard lock(mu);
    counted = with_stats;
    finished = true;
    cv.notify_all();
  }
  bool Counted() {
    std::lock_guard lock(mu);
    return counted;
  }
  void WaitSendingDone() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return sending_done; });
  }
  void WaitFinished() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return finished; });
  }
};

// A batch for the sender: the request and the stream it goes on. The
// request's profiles are the caller's, lent while `keep` is held: the
// request lists them without owning them, and gives them back before it
// goes.
struct ProfileStreamWriter::Batch {
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    if (!request.has_profiles()) return;
    auto* list = request.mutable_profiles()->mutable_profiles();
    list->UnsafeArenaExtractSubrange(0, list->size(), nullptr);
  }

  ::admin::StreamingPushSourceRequest request;  // on the heap: it must not own the profiles
  std::shared_ptr<const void> keep;
  std::shared_ptr<Opened> stream;
  int64_t count = 0;
};

ProfileStreamWriter::ProfileStreamWriter(context::Context ctx, StreamOpener open, int32_t source_id,
                                         lib::clock::Duration refresh_interval, LineSink node_errors)
    : ctx_(std::move(ctx)),
      open_(std::move(open)),
      source_id_(source_id),
      refresh_interval_(refresh_interval),
      node_errors_(std::move(node_errors)),
      started_(context::ClockOf(ctx_).Now()) {
  receiver_ = std::jthread([this] { Receive(); });
  sender_ = std::jthread([this] { Send(); });
}

ProfileStreamWriter::~ProfileStreamWriter() {
  Close();
  {
    std::lock_guard lock(send_mu_);
    stop_sender_ = true;
  }
  send_cv_.notify_all();
  if (sender_.joinable()) sender_.join();
  Wait();
}

errors::Error ProfileStreamWriter::Write(std::span<::fabric::Profile* const> profiles,
                                         std::shared_ptr<const void> keep) {
  if (errors::Error err = Refresh()) return err;
  if (profiles.empty()) return errors::Error();
  if (current_->ended) return PutAfterEnd(static_cast<int64_t>(profiles.size()));

  // The sender encodes the profiles where they are: the batch holds them
  // until it is sent. It is made while the previous batch is still going out.
  auto batch = std::make_unique<Batch>();
  batch->keep = std::move(keep);
  auto* list = batch->request.mutable_profiles()->mutable_profiles();
  list->Reserve(static_cast<int>(profiles.size()));
  for (::fabric::Profile* p : profiles) list->UnsafeArenaAddAllocated(p);
  batch->stream = current_;
  batch->count = static_cast<int64_t>(profiles.size());

  if (errors::Error err = Flush()) return err;
  if (current_->ended) return PutAfterEnd(batch->count);
  current_->AddPut(batch->count);
  {
    std::lock_guard lock(send_mu_);
    queued_ = std::move(batch);
  }
  send_cv_.notify_all();
  return errors::Error();
}

errors::Error ProfileStreamWriter::Flush() {
  bool failed = false;
  {
    std::unique_lock lock(send_mu_);
    send_cv_.wait(lock, [&] { return queued_ == nullptr && !sending_; });
    failed = std::exchange(send_failed_, false);
  }
  if (!failed) return errors::Error();
  // The node has ended the stream: the batch did not go out. Its status and
  // counts, once the receiver has read them, tell whether that is a failure.
  current_->MarkSendingDone();
  current_->WaitFinished();
  if (errors::Error err = Failed()) return err;
  // It ended with OK having taken what it counted: no failure. Batches meant
  // for it until the next stream go nowhere (see PutAfterEnd).
  current_->ended = true;
  return errors::Error();
}

errors::Error ProfileStreamWriter::PutAfterEnd(int64_t count) {
  // A node that counted what it took did not take these.
  if (current_->Counted()) {
    std::lock_guard lock(err_mu_);
    not_taken_whole_ = true;
    return ErrNotTakenWhole();
  }
  // A node that counts nothing leaves the transport's word: like every batch
  // put on that stream, these count as taken.
  put_after_end_ += count;
  return errors::Error();
}

void ProfileStreamWriter::Send() {
  std::unique_lock lock(send_mu_);
  while (true) {
    send_cv_.wait(lock, [&] { return queued_ != nullptr || stop_sender_; });
    if (queued_ == nullptr) return;
    std::unique_ptr<Batch> batch = std::move(queued_);
    sending_ = true;
    lock.unlock();
    const bool ok = !batch->stream->stream->Send(batch->request);
    batch.reset();
    lock.lock();
    if (!ok) send_failed_ = true;
    sending_ = false;
    send_cv_.notify_all();
  }
}

errors::Error ProfileStreamWriter::Refresh() {
  if (errors::Error err = Failed()) return err;
  // The first stream opens without a look at the clock, so an interval that
  // has already passed makes the next batch open a second one.
  if (current_ == nullptr) return OpenStream();
  const int64_t ticks = (context::ClockOf(ctx_).Now() - started_) / refresh_interval_;
  if (ticks > ticks_seen_) {
    ticks_seen_ = ticks;  // missed intervals count once
    return OpenStream();
  }
  return errors::Error();
}

errors::Error ProfileStreamWriter::OpenStream() {
  if (errors::Error err = CloseStream()) return err;
  auto stream = open_();
  if (!stream) return errors::Wrap(stream.error(), "writer: client.PushSourceStream");
  auto opened = std::make_shared<Opened>();
  opened->stream = std::move(*stream);

  ::admin::StreamingPushSourceRequest id;
  id.mutable_sourceid()->set_id(source_id_);
  const auto now = context::ClockOf(ctx_).Now().time_since_epoch();
  *id.mutable_sourceid()->mutable_update_at() = google::protobuf::util::TimeUtil::NanosecondsToTimestamp(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // Send fails only when the node has ended the stream; the first batch
  // finds that out, and the receiver reads the node's status.
  opened->stream->Send(id);

  // Taken once the receiver has finished every earlier stream.
  if (errors::Error err = streams_.Send(ctx_, opened)) {
    opened->MarkSendingDone();  // never handed over: dropping it cancels it
    if (errors::Error failed = Failed()) return failed;
    return err;
  }
  current_ = std::move(opened);
  return errors::Error();
}

errors::Error ProfileStreamWriter::CloseStream() {
  if (current_ == nullptr || current_->SendingDone()) return errors::Error();
  if (errors::Error err = Flush()) return err;
  if (current_->ended) return errors::Error();  // the node has ended it already
  errors::Error err = current_->stream->CloseSend();
  current_->MarkSendingDone();
  if (!err) return errors::Error();
  if (!errors::Is(err, errors::ErrEOF())) return errors::Wrap(err, "p.stream.CloseSend");
  // The node ended the stream before it was told that everything was sent.
  // Its status and its counts, once the receiver has read them, tell whether
  // it took everything.
  current_->WaitFinished();
  return Failed();
}

errors::Error ProfileStreamWriter::Close() {
  if (closed_) return errors::Error();
  closed_ = true;
  streams_.Close();
  return CloseStream();
}

void ProfileStreamWriter::Wait() {
  if (receiver_.joinable()) receiver_.join();
}

errors::Error ProfileStreamWriter::Err() const {
  std::lock_guard lock(err_mu_);
  return err_;
}

bool ProfileStreamWriter::NotTakenWhole() const {
  std::lock_guard lock(err_mu_);
  return not_taken_whole_;
}

errors::Error ProfileStreamWriter::Failed() const {
  std::lock_guard lock(err_mu_);
  if (err_) return err_;
  return not_taken_whole_ ? ErrNotTakenWhole() : errors::Error();
}

void ProfileStreamWriter::Record(errors::Error err) {
  std::lock_guard lock(err_mu_);
  if (!err_) err_ = std::move(err);
}

void ProfileStreamWriter::Receive() {
  while (std::optional<std::shared_ptr<Opened>> next = streams_.Receive()) {
    Opened& opened = **next;
    int64_t taken = 0;     // what the node counted on this stream
    bool counted = false;  // whether the node sent any stats on it
    while (true) {
      auto response = opened.stream->Recv();
      if (!response) break;  // the end of the stream, however it ended
      if (response->has_stats()) {
        accepted_ += response->stats().accepted();
        dismissed_ += response->stats().dismissed();
        taken += int64_t{response->stats().accepted()} + response->stats().dismissed();
        counted = true;
      } else if (response->has_error()) {
        auto line = lib::protojson::PrintCompact(response->error());
        if (!line) {
          Record(errors::Wrap(line.error(), "formatErrResponse"));
          continue;
        }
        node_errors_(*line + "\n");
      }
    }
    // The stream's status is read once the writer no longer sends on it.
    opened.WaitSendingDone();
    errors::Error end = opened.stream->Finish();
    const int64_t put = opened.Put();
    // A node that counts nothing on a stream leaves the transport's word as
    // the only one: what was put on it counts as taken.
    if (!counted) taken = put;
    sent_ += std::clamp<int64_t>(taken, 0, put);
    // Recorded before the stream counts as finished: a writer that waits for
    // the end reads the failure next.
    if (end) {
      Record(errors::Wrap(end, "writer: stream.Recv"));
    } else if (taken < put) {
      std::lock_guard lock(err_mu_);
      not_taken_whole_ = true;
    }
    opened.MarkFinished(counted);
    if (end || NotTakenWhole()) {
      streams_.Close();  // the writer's next hand-over fails instead of waiting
      return;
    }
  }
}

}  // namespace corvane::cli::commands::push
