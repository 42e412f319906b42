// Profile scanners: concurrent readers that turn a profile file into batches
// of enriched profile records on one output queue.
//
// The framed scanner reads line-oriented input (JSON Lines, identifier
// lines) cut into chunks by a chunk reader and decodes each line with a
// record decoder; the tabular scanner reads record batches (CSV) and decodes
// them with the tabular decoder. Both run one reader task, a pool of decode
// workers (one per processor by default) and one closer task in a task group
// that stops at the first failure, joined by queues without buffer; both
// pass on only records whose identifier parses, and count what they read.
#ifndef CORVANE_CLIENT_FABRIC_DATASET_SCANNER_H_
#define CORVANE_CLIENT_FABRIC_DATASET_SCANNER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "client/fabric/profile/stream.h"
#include "lib/arrow/csv.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/io/io.h"
#include "lib/task/channel.h"
#include "lib/task/group.h"

namespace corvane::client::fabric::dataset {

namespace context = corvane::lib::context;
namespace errors = corvane::lib::errors;
namespace io = corvane::lib::io;
namespace task = corvane::lib::task;

inline constexpr int kDefaultMaxBatchSize = 1024;

struct ProfileScannerOptions {
  int NumWorkers = 0;         // below 1: one per processor
  int MaxBatchSize = 0;       // below 1: 1024; the framed scanner only
  task::Group* Group = nullptr;  // the owner's group; none: the scanner's own
  bool SkipDecodeError = false;  // skip records that fail instead of stopping
};

struct ProfileScannerStats {
  int64_t Total = 0;   // records read
  int64_t Parsed = 0;  // records decoded whose identifier parsed
};

class ProfileScanner {
 public:
  struct State;

  ProfileScanner(std::shared_ptr<State> state, std::unique_ptr<task::Group> own_group,
                 context::CancelFunc cancel_own);
  ProfileScanner(const ProfileScanner&) = delete;
  ProfileScanner& operator=(const ProfileScanner&) = delete;
  // Stops the scanner's own tasks (if it made its own group) and waits for
  // them.
  ~ProfileScanner();

  // The output queue. The owner takes batches until it is closed (or
  // cancels the context): no task ends while it waits to hand a batch over.
  task::Channel<profile::ProfileBatch>& Profiles();
  // Final once Profiles() is closed.
  ProfileScannerStats Stats() const;
  // The first failure of the scan: of the reader task, of a header check,
  // of a frame reader, or of a record when decode failures are not skipped.
  // Meaningful once Profiles() is closed; a closed queue with no failure is
  // the whole input.
  errors::Error Err() const;

 private:
  std::shared_ptr<State> s_;
  std::unique_ptr<task::Group> own_group_;
  context::CancelFunc cancel_own_;
};

// Starts the framed scan of `chunks`. With no decoder each line is read as
// the canonical JSON form of fabric.Profile. Never fails.
errors::Result<std::unique_ptr<ProfileScanner>> NewProfileScanner(const context::Context& ctx,
                                                                   std::shared_ptr<const io::RecordDecoder> decoder,
                                                                   std::unique_ptr<io::ChunkReader> chunks,
                                                                   const ProfileScannerOptions* opts);

// Starts the tabular scan of `reader`, whose schema is taken at once.
// Never fails.
errors::Result<std::unique_ptr<ProfileScanner>> NewArrowProfileScanner(const context::Context& ctx,
                                                                        std::unique_ptr<lib::arrow::ArrowReader> reader,
                                                                        const ProfileScannerOptions* opts);

// The scanner's output as the stream pipeline's reader: its batches, then
// the scan's failure if there was one, else the end of input.
class ScannerProfilesReader final : public profile::ProfilesReader {
 public:
  ScannerProfilesReader(ProfileScanner& scanner, context::Context ctx) : scanner_(scanner), ctx_(std::move(ctx)) {}
  errors::Result<profile::ProfileBatch> Read() override;

 private:
  ProfileScanner& scanner_;
  context::Context ctx_;
};

}  // namespace corvane::client::fabric::dataset

#endif  // CORVANE_CLIENT_FABRIC_DATASET_SCANNER_H_
