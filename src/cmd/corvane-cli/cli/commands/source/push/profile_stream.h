// The sending end of a profile push: batches go out on the version-0
// bidirectional stream PushSourceStream, one stream per refresh interval.
//
// Each stream starts with the source's id; every batch is one message. The
// writer opens the first stream at the first batch and a new one at the
// first batch after each elapsed refresh interval, half-closing the previous
// one first. One receiver task reads the node's answers, stream by stream in
// the order they were opened: stats are summed (in 64 bits), per-record
// errors go to the error sink as single-line JSON. A new stream carries no
// batch before the node has ended the previous one.
//
// Write hands its batch to a sender task, which encodes the profiles where
// they are (the writer holds the batch until it is sent), so the next batch
// is read while this one is encoded, compressed and sent; one batch at most
// is in flight. A send fails only when the node has ended the stream; that
// is no failure of its own: the next Write or Close waits for the node's
// status and counts, and reports the failure they show, if any. Batches for
// a stream the node has ended without a failure are not sent.
//
// What the node took is what it counted in its stats (accepted and
// dismissed). A stream that the node ended with OK before it counted every
// record put on it was not taken whole, however far the sends had got (the
// transport may still have taken batches that the node never read): the
// writer then fails with ErrNotTakenWhole(), and sent() counts only what the
// node counted. So the outcome does not depend on when the node's end
// arrived. A stream on which the node sent no stats at all has nothing to
// count against: what was put on it counts as taken.
//
//   ProfileStreamWriter writer(ctx, open, 42, std::chrono::minutes(5), print);
//   pipeline.Run(ctx, reader, writer);  // Write per batch, then Close
//   writer.Wait();
//   if (auto err = writer.Err()) ...;
//
// Threads: Write and Close are called by one task at a time (the pipeline's);
// Err may be called from any thread; the totals are final after Wait.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PROFILE_STREAM_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PROFILE_STREAM_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "admin/v0/sources.pb.h"
#include "client/admin/streams.h"
#include "client/fabric/profile/stream.h"
#include "lib/clock/clock.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/io/io.h"
#include "lib/task/channel.h"

namespace corvane::cli::commands::push {

namespace errors = corvane::lib::errors;

// Opens one new PushSourceStream (no message is sent yet).
using StreamOpener = std::function<errors::Result<std::unique_ptr<client::admin::PushSourceStream>>()>;

// Takes one line of output, newline included.
using LineSink = std::function<void(std::string_view line)>;

// "the node ended the stream before taking every record".
const errors::Error& ErrNotTakenWhole();

class ProfileStreamWriter final : public client::fabric::profile::ProfilesWriter, public lib::io::Closer {
 public:
  // `refresh_interval` must be positive. The interval is measured on the
  // clock of `ctx` from now on. `node_errors` takes the node's per-record
  // errors.
  ProfileStreamWriter(lib::context::Context ctx, StreamOpener open, int32_t source_id,
                      lib::clock::Duration refresh_interval, LineSink node_errors);
  // Closes (when Close was not called) and waits for the receiver.
  ~ProfileStreamWriter() override;
  ProfileStreamWriter(const ProfileStreamWriter&) = delete;
  ProfileStreamWriter& operator=(const ProfileStreamWriter&) = delete;

  // Sends one batch, opening a stream first when one is due. An empty batch
  // sends nothing. Once the receiver has failed, every call returns that
  // failure; once a stream was not taken whole, ErrNotTakenWhole(). A batch
  // that the node no longer took (it had ended the stream) fails this call or
  // the next one, with one of those two, when the node's status or counts
  // show it; else it counts as taken.
  errors::Error Write(std::span<::fabric::Profile* const> profiles, std::shared_ptr<const void> keep) override;

  // Waits for the batch in flight, ends the hand-over of streams and
  // half-closes the current one; the receiver ends once the node has ended
  // it. Fails when the node had ended the stream before the half-close
  // without taking every record (the node's status, or ErrNotTakenWhole()).
  // Later calls do nothing.
  errors::Error Close() override;

  // Waits for the receiver to end; call after Close.
  void Wait();

  // The receiver's failure ("writer: stream.Recv: <status>"), if any.
  errors::Error Err() const;
  // Whether a stream that the node ended with OK was not taken whole.
  bool NotTakenWhole() const;

  // Sums of the node's stats over all streams; final after Wait.
  int64_t accepted() const { return accepted_; }
  int64_t dismissed() const { return dismissed_; }
  // Profiles sent that the node counted, per stream at most those put on
  // it; final after Wait.
  int64_t sent() const { return sent_ + put_after_end_; }

 private:
  struct Opened;
  struct Batch;

  // Waits until no batch is in flight; the failure of the last send, if any.
  errors::Error Flush();
  void Send();
  // Takes a batch for the current stream once a send has met the node's end
  // of it, without a failure: it is not sent.
  errors::Error PutAfterEnd(int64_t count);

  // The receiver's failure, else ErrNotTakenWhole() once that was found.
  errors::Error Failed() const;
  errors::Error Refresh();
  errors::Error OpenStream();
  errors::Error CloseStream();
  void Receive();
  void Record(errors::Error err);

  lib::context::Context ctx_;
  StreamOpener open_;
  int32_t source_id_;
  lib::clock::Duration refresh_interval_;
  LineSink node_errors_;
  lib::clock::TimePoint started_;
  int64_t ticks_seen_ = 0;  // refresh intervals elapsed at the last look

  std::shared_ptr<Opened> current_;  // the writer's
  lib::task::Channel<std::shared_ptr<Opened>> streams_;  // writer to receiver, unbuffered
  bool closed_ = false;

  // The sender's hand-over: one batch queued or being sent at a time.
  std::mutex send_mu_;
  std::condition_variable send_cv_;
  std::unique_ptr<Batch> queued_;  // guarded by send_mu_
  bool sending_ = false;           // guarded by send_mu_
  bool send_failed_ = false;       // guarded by send_mu_: the node had ended the stream
  bool stop_sender_ = false;       // guarded by send_mu_

  // The receiver's; read by others after Wait.
  int64_t accepted_ = 0;
  int64_t dismissed_ = 0;
  int64_t sent_ = 0;
  // The writer's: batches put on streams that the node had already ended
  // with OK and without stats.
  int64_t put_after_end_ = 0;

  mutable std::mutex err_mu_;
  errors::Error err_;           // guarded by err_mu_
  bool not_taken_whole_ = false;  // guarded by err_mu_

  std::jthread receiver_;
  std::jthread sender_;
};

}  // namespace corvane::cli::commands::push

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PROFILE_STREAM_H_
