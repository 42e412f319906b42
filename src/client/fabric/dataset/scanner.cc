#include "client/fabric/dataset/scanner.h"

#include <sched.h>

#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <google/protobuf/arena.h>

#include "client/fabric/dataset/arrow_decoder.h"
#include "client/fabric/dataset/checked_id.h"
#include "client/fabric/dataset/line_formats.h"
#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::dataset {

struct ProfileScanner::State {
  task::Channel<profile::ProfileBatch> profiles;  // unbuffered
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> parsed{0};
  mutable std::mutex mu;
  errors::Error err;  // the first failure; later ones are dropped
  // A hand-over wakes one waiting task (the queues wake one waiter per
  // value), so the workers use the queues directly.
  errors::Error Send(const context::Context& ctx, profile::ProfileBatch batch) {
    return profiles.Send(ctx, std::move(batch));
  }

  void setErr(const errors::Error& e) {
    if (!e) return;
    std::lock_guard lock(mu);
    if (!err) err = e;
  }
};

namespace {

using State = ProfileScanner::State;

// The processors this process may run on.
int ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

struct Setting {
  int workers;
  int max_batch;
  bool skip;
};

Setting Settle(const ProfileScannerOptions* opts) {
  ProfileScannerOptions o = opts ? *opts : ProfileScannerOptions{};
  return Setting{o.NumWorkers < 1 ? ProcessorCount() : o.NumWorkers,
                 o.MaxBatchSize < 1 ? kDefaultMaxBatchSize : o.MaxBatchSize, o.SkipDecodeError};
}

// The group the tasks run in: the owner's (the tasks then watch the given
// context), or a new one over a child of `ctx` that the scanner cancels when
// it goes (the tasks watch the group's context).
struct Groups {
  task::Group* group;
  std::unique_ptr<task::Group> own;
  context::CancelFunc cancel;
};

Groups MakeGroup(const context::Context& ctx, const ProfileScannerOptions* opts) {
  if (opts != nullptr && opts->Group != nullptr) return Groups{opts->Group, nullptr, nullptr};
  auto [child, cancel] = context::WithCancel(ctx);
  auto own = std::make_unique<task::Group>(child);
  task::Group* g = own.get();
  return Groups{g, std::move(own), std::move(cancel)};
}

// One arena of a RecordPool and its records.
struct PooledArena {
  std::unique_ptr<char[]> first_block;
  std::unique_ptr<google::protobuf::Arena> arena;  // after first_block: goes first
  std::vector<::fabric::Profile*> records;         // on the arena, in the order they are given
  size_t input_bytes = 0;                          // decoded into the records since the arena was emptied
};

// The arenas of one worker's batches, with the records made on them. A
// batch's arena comes back here when the taker drops the batch, and the
// worker uses it again for a later batch: its records are cleared and
// decoded into anew, so that a record's messages and strings, which keep
// their memory when cleared, cost no allocation after the first batches,
// and the takers' threads free nothing of them. At most kKept arenas wait
// here; others are freed at once. An arena that has taken more than
// kResetBytes of input since it was last emptied is emptied before its next
// use, so that records that once held large values do not keep that memory
// for the rest of the scan.
class RecordPool : public std::enable_shared_from_this<RecordPool> {
 public:
  static constexpr size_t kKept = 2;
  static constexpr size_t kFirstBlock = 256 << 10;
  static constexpr size_t kResetBytes = 4 << 20;

  // The records of one batch, on one arena. Worker thread only.
  class Batch {
   public:
    // A cleared record for the next frame of `frame_size` bytes: the one
    // that Next() gave last if Keep() was not called since, else the next
    // one of the arena.
    ::fabric::Profile* Next(size_t frame_size) {
      entry_->input_bytes += frame_size;
      if (next_ == entry_->records.size()) {
        entry_->records.push_back(google::protobuf::Arena::CreateMessage<::fabric::Profile>(entry_->arena.get()));
      } else {
        entry_->records[next_]->Clear();
      }
      return entry_->records[next_];
    }
    // The record that Next() gave, as a batch entry; the next call of
    // Next() gives another record.
    profile::EnrichedProfile Keep() {
      profile::EnrichedProfile e;
      e.Profile = entry_->records[next_++];
      e.Owner = owner_;
      return e;
    }

   private:
    friend class RecordPool;
    PooledArena* entry_ = nullptr;
    std::shared_ptr<const void> owner_;  // gives the entry back when the last holder goes
    size_t next_ = 0;
  };

  Batch Take() {
    std::unique_ptr<PooledArena> entry;
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        entry = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (entry == nullptr) {
      entry = std::make_unique<PooledArena>();
      entry->first_block = std::make_unique<char[]>(kFirstBlock);
      google::protobuf::ArenaOptions options;
      options.initial_block = entry->first_block.get();
      options.initial_block_size = kFirstBlock;
      options.max_block_size = 1 << 20;
      entry->arena = std::make_unique<google::protobuf::Arena>(options);
    } else if (entry->input_bytes > kResetBytes) {
      entry->records.clear();
      entry->arena->Reset();  // the records go, on this thread
      entry->input_bytes = 0;
    }
    Batch batch;
    batch.entry_ = entry.release();
    batch.owner_ = std::shared_ptr<const void>(batch.entry_->arena.get(),
                                               [self = shared_from_this(), entry = batch.entry_](const void*) {
                                                 self->GiveBack(std::unique_ptr<PooledArena>(entry));
                                               });
    return batch;
  }

 private:
  // Any thread; an entry that is not kept is freed here, outside the lock.
  void GiveBack(std::unique_ptr<PooledArena> entry) {
    std::unique_lock lock(mu_);
    if (free_.size() < kKept) {
      free_.push_back(std::move(entry));
      return;
    }
    lock.unlock();
  }

  std::mutex mu_;
  std::vector<std::unique_ptr<PooledArena>> free_;
};

// Collects the records of one chunk into batches and hands them over.
errors::Error SendChunk(io::FrameReader& frames, const io::RecordDecoder& decoder, const Setting& set,
                        const context::Context& ctx, State& s, RecordPool& pool, int64_t& total, int64_t& parsed) {
  const lib::idtype::Registry& registry = lib::idtype::DefaultRegistry();
  while (true) {
    profile::ProfileBatch batch;
    batch.reserve(static_cast<size_t>(set.max_batch));
    RecordPool::Batch records = pool.Take();
    bool end = false;
    while (batch.size() < static_cast<size_t>(set.max_batch)) {
      auto frame = frames.Read();
      if (!frame) {
        if (io::IsEOF(frame.error())) {
          end = true;
          break;
        }
        // The frame reader cannot go on past this line: the input is
        // reported broken, skipping or not.
        ++total;
        return frame.error();
      }
      ++total;
      // A record that fails is given again for the next frame, so skipped
      // records do not pile up on the arena.
      ::fabric::Profile& record = *records.Next(frame->size());
      if (errors::Error err = decoder.Decode(*frame, record)) {
        if (!set.skip) return err;
        continue;
      }
      // A validating decoder has checked the identifier already.
      const std::string& id = record.id();
      if (!internal::WasChecked(id)) {
        if (errors::Error err = registry.Check(id)) {
          if (!set.skip) return err;
          continue;
        }
      }
      ++parsed;
      batch.push_back(records.Keep());
    }
    if (!batch.empty()) {
      if (errors::Error err = s.Send(ctx, std::move(batch))) return err;
    }
    if (end) return errors::Error();
  }
}

// Adds a worker's counts, then tells the closer that it has ended.
void Finish(State& s, std::latch& ended, int64_t total, int64_t parsed) {
  s.total.fetch_add(total);
  s.parsed.fetch_add(parsed);
  ended.count_down();
}

}  // namespace

ProfileScanner::ProfileScanner(std::shared_ptr<State> state, std::unique_ptr<task::Group> own_group,
                               context::CancelFunc cancel_own)
    : s_(std::move(state)), own_group_(std::move(own_group)), cancel_own_(std::move(cancel_own)) {}

ProfileScanner::~ProfileScanner() {
  if (own_group_) {
    cancel_own_();
    own_group_->Wait();
  }
}

task::Channel<profile::ProfileBatch>& ProfileScanner::Profiles() { return s_->profiles; }

ProfileScannerStats ProfileScanner::Stats() const { return ProfileScannerStats{s_->total.load(), s_->parsed.load()}; }

errors::Error ProfileScanner::Err() const {
  std::lock_guard lock(s_->mu);
  return s_->err;
}

errors::Result<std::unique_ptr<ProfileScanner>> NewProfileScanner(const context::Context& ctx,
                                                                   std::shared_ptr<const io::RecordDecoder> decoder,
                                                                   std::unique_ptr<io::ChunkReader> chunks,
                                                                   const ProfileScannerOptions* opts) {
  const Setting set = Settle(opts);
  if (!decoder) decoder = ProtoJSONDecoder();
  auto s = std::make_shared<State>();
  Groups g = MakeGroup(ctx, opts);
  const context::Context gctx = g.own ? g.group->context() : ctx;
  task::Channel<std::unique_ptr<io::FrameReader>> chunk_queue;
  auto ended = std::make_shared<std::latch>(set.workers);
  std::shared_ptr<io::ChunkReader> source = std::move(chunks);

  g.group->Go([s, gctx, chunk_queue, source]() mutable -> errors::Error {
    errors::Error err;
    while (true) {
      auto chunk = source->NextChunk();
      if (!chunk) {
        if (!io::IsEOF(chunk.error())) err = errors::Wrap(chunk.error(), "chunk");
        break;
      }
      if ((err = chunk_queue.Send(gctx, std::move(*chunk)))) break;
    }
    // Recorded before the queue closes, so that the owner sees it once the
    // output queue is closed.
    s->setErr(err);
    chunk_queue.Close();
    return err;
  });
  for (int w = 0; w < set.workers; ++w) {
    g.group->Go([s, gctx, chunk_queue, ended, decoder, set]() mutable -> errors::Error {
      int64_t total = 0, parsed = 0;
      errors::Error err;
      const auto pool = std::make_shared<RecordPool>();
      while (true) {
        auto chunk = chunk_queue.Receive(gctx);
        if (!chunk) {
          err = chunk.error();
          break;
        }
        if (!*chunk) break;
        if ((err = SendChunk(***chunk, *decoder, set, gctx, *s, *pool, total, parsed))) {
          s->setErr(err);
          break;
        }
      }
      Finish(*s, *ended, total, parsed);
      return err;
    });
  }
  g.group->Go([s, ended]() -> errors::Error {
    ended->wait();
    s->profiles.Close();
    return errors::Error();
  });
  return std::make_unique<ProfileScanner>(std::move(s), std::move(g.own), std::move(g.cancel));
}

errors::Result<std::unique_ptr<ProfileScanner>> NewArrowProfileScanner(const context::Context& ctx,
                                                                        std::unique_ptr<lib::arrow::ArrowReader> reader,
                                                                        const ProfileScannerOptions* opts) {
  const Setting set = Settle(opts);
  auto s = std::make_shared<State>();
  Groups g = MakeGroup(ctx, opts);
  const context::Context gctx = g.own ? g.group->context() : ctx;
  task::Channel<lib::arrow::RecordBatchPtr> batch_queue;
  auto ended = std::make_shared<std::latch>(set.workers);
  const lib::arrow::SchemaPtr schema = reader->Schema();
  std::shared_ptr<lib::arrow::ArrowReader> source = std::move(reader);

  g.group->Go([s, gctx, batch_queue, source]() mutable -> errors::Error {
    errors::Error err;
    while (true) {
      auto batch = source->Read();
      if (!batch) {
        if (!io::IsEOF(batch.error())) err = errors::Wrap(batch.error(), "read arrow format failure");
        break;
      }
      if ((err = batch_queue.Send(gctx, std::move(*batch)))) break;
    }
    s->setErr(err);
    batch_queue.Close();
    return err;
  });
  for (int w = 0; w < set.workers; ++w) {
    g.group->Go([s, gctx, batch_queue, ended, schema, set]() mutable -> errors::Error {
      int64_t total = 0, parsed = 0;
      auto run = [&]() -> errors::Error {
        auto decoder = NewArrowProfilesDecoder(schema);
        if (!decoder) return decoder.error();
        const lib::idtype::Registry& registry = lib::idtype::DefaultRegistry();
        while (true) {
          auto next = batch_queue.Receive(gctx);
          if (!next) return next.error();
          if (!*next) return errors::Error();
          lib::arrow::RecordBatchPtr batch = std::move(**next);
          total += batch->num_rows();
          auto records = (*decoder)->Decode(*batch);
          batch.reset();  // the records do not refer to the batch
          if (!records) {
            if (!set.skip) return records.error();
            continue;
          }
          profile::ProfileBatch out;
          out.reserve(records->size());
          for (auto& record : *records) {
            if (errors::Error err = registry.Check(record.Profile->id())) {
              if (!set.skip) return err;
              continue;
            }
            ++parsed;
            out.push_back(std::move(record));
          }
          if (!out.empty()) {
            if (errors::Error err = s->Send(gctx, std::move(out))) return err;
          }
        }
      };
      errors::Error err = run();
      // A header failure, too, reaches the owner: a file whose header is
      // refused is no empty file.
      if (err && !gctx.IsDone()) s->setErr(err);
      Finish(*s, *ended, total, parsed);
      return err;
    });
  }
  g.group->Go([s, ended]() -> errors::Error {
    ended->wait();
    s->profiles.Close();
    return errors::Error();
  });
  return std::make_unique<ProfileScanner>(std::move(s), std::move(g.own), std::move(g.cancel));
}

errors::Result<profile::ProfileBatch> ScannerProfilesReader::Read() {
  auto next = scanner_.Profiles().Receive(ctx_);
  if (!next) return errors::Fail(next.error());
  if (!*next) {
    if (errors::Error err = scanner_.Err()) return errors::Fail(err);
    return errors::Fail(io::ErrEOF());
  }
  return std::move(**next);
}

}  // namespace corvane::client::fabric::dataset
