// The stream pipeline: batches of decoded profiles go from a reader to a
// writer, optionally through a filter, on a number of worker tasks, and
// statistics are gathered on the way (profiles read, accepted, suppressed;
// per-field populated, suppressed and rejected counts; rejection reasons
// with sample rows; identifiers sent per identifier kind).
#ifndef CORVANE_CLIENT_FABRIC_PROFILE_STREAM_H_
#define CORVANE_CLIENT_FABRIC_PROFILE_STREAM_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/protobuf/arena.h>

#include "admin/v0/sources.pb.h"
#include "client/fabric/profile/validation.h"
#include "fabric/profile.pb.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::client::fabric::profile {

namespace context = corvane::lib::context;

// Heterogeneous lookup by string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// Field path ("identifier", "trait[0]", ...) to the key of the source
// column that supplied the field.
using ColumnMapping = StringMap<std::string>;
using ColumnMappingPtr = std::shared_ptr<const ColumnMapping>;

// One decoded record and where its fields came from. The profile lives as
// long as `Owner` (a batch's arena, or the profile itself), so entries are
// cheap to copy and a whole batch is freed at once.
struct EnrichedProfile {
  ::fabric::Profile* Profile = nullptr;  // none: an absent entry
  ColumnMappingPtr Mapping;              // may be empty
  std::shared_ptr<const void> Owner;

  // A fresh profile of its own.
  static EnrichedProfile New(ColumnMappingPtr mapping = nullptr);
  // A fresh profile on `arena`.
  static EnrichedProfile OnArena(const std::shared_ptr<google::protobuf::Arena>& arena,
                                 ColumnMappingPtr mapping = nullptr);
};

// An arena for the profiles of one batch.
std::shared_ptr<google::protobuf::Arena> NewBatchArena();

// A batch; an absent entry counts as read and is otherwise skipped.
using ProfileBatch = std::vector<EnrichedProfile>;

class ProfilesReader {
 public:
  virtual ~ProfilesReader() = default;
  // The next batch; lib::io::ErrEOF() when none is left.
  virtual errors::Result<ProfileBatch> Read() = 0;
};

class ProfilesWriter {
 public:
  virtual ~ProfilesWriter() = default;
  // Sends one batch (possibly empty). The profiles stay valid and unchanged
  // while `keep` is held: the writer may hold it to read them after the
  // call, but must not change them (the caller, too, reads them after the
  // call).
  virtual errors::Error Write(std::span<::fabric::Profile* const> profiles, std::shared_ptr<const void> keep) = 0;
};

// What a filter decides about one profile: the profile to send (none: not
// sent; it may differ from the given one), the failures found, and an error
// that is not looked at.
struct FilterResult {
  std::optional<EnrichedProfile> profile;
  std::vector<FieldDebug> debug;
  errors::Error err;
};
using ProfileFn = std::function<FilterResult(const EnrichedProfile& entry)>;

struct FieldStatistics {
  int64_t PopulatedCount = 0;
  int64_t SuppressedCount = 0;
  int64_t RejectedCount = 0;
  ::admin::FieldType FieldType = ::admin::FIELD_TYPE_UNKNOWN;
  std::string FieldPath;
  int FieldIndex = 0;

  friend bool operator==(const FieldStatistics&, const FieldStatistics&) = default;
};

struct ErrorsStatistics {
  std::string ErrorMessage;
  int64_t ErrorCount = 0;
  std::string FieldPath;
  int FieldIndex = 0;
  std::vector<int64_t> Rows;  // sample row numbers

  friend bool operator==(const ErrorsStatistics&, const ErrorsStatistics&) = default;
};

// Identifier-kind prefix to count.
class InsightsCounter {
 public:
  void Add(std::string_view prefix);
  void Merge(const InsightsCounter& other);
  const StringMap<int64_t>& counts() const { return counts_; }

 private:
  StringMap<int64_t> counts_;
};

InsightsCounter NewInsightsCounter();

using FieldsSchema = StringMap<FieldStatistics>;

struct StreamPipelineStatistics {
  int64_t ProfilesCount = 0;
  int64_t ProfilesAcceptedCount = 0;
  int64_t ProfilesSuppressedCount = 0;
  InsightsCounter Insights;
  bool HasNeighbors = false;
  StringMap<FieldStatistics> Fields;
  StringMap<ErrorsStatistics> Errors;

  void merge(const StreamPipelineStatistics& other);
  // Counts the profile's populated fields, then takes in the filter's
  // failures for row `row`.
  void witness(const ::fabric::Profile& profile, const ColumnMapping* mapping, const std::vector<FieldDebug>& debug,
               int64_t row, bool accepted);
  void countProfile(const ::fabric::Profile& profile, const ColumnMapping* mapping);
  // The failure half of witness.
  void witnessDebug(const std::vector<FieldDebug>& debug, const ColumnMapping* mapping, int64_t row, bool accepted);
  void addError(const FieldDebug& debug, const ColumnMapping* mapping, int64_t row);
  FieldStatistics& getOrCreateColumnStatistic(std::string_view path, const ColumnMapping* mapping);
  static std::string_view getFieldKey(std::string_view path, const ColumnMapping* mapping);
  ::admin::FieldType getFieldType(std::string_view path) const;
};

// Fresh statistics with each schema entry copied (counts zero).
StreamPipelineStatistics NewStreamPipelineStatistics(const FieldsSchema* schema);

// "profile is suppressed" and "profile is on the DROP list".
bool IsFiltered(std::string_view reason);

// At most this many sample rows per error entry of one worker.
inline constexpr size_t kMaxErrorRows = 12;

struct StreamPipeline {
  ProfileFn FilterFunc;                                  // optional
  const FieldsSchema* Schema = nullptr;                  // optional: the expected columns
  const std::atomic<uint64_t>* NumProfiles = nullptr;    // optional: expected total, read at every batch
  int Concurrency = 0;                                   // workers; below 1 means 1

  struct Result {
    std::optional<StreamPipelineStatistics> stats;  // none on failure
    errors::Error err;  // the failure and any close errors, joined
  };

  // Moves every batch of `reader` to `writer`. With n workers, Read and
  // Write are called from n tasks at once. The reader and then the writer
  // are closed (lib::io::MaybeClose) on every way out. A worker's failure
  // reads "group.Wait: StreamPipeline.run: reader.Read|writer.Write|
  // idtype.Parse: ..."; the other workers run until their reader ends.
  Result Run(const context::Context& ctx, ProfilesReader& reader, ProfilesWriter& writer) const;
};

}  // namespace corvane::client::fabric::profile

#endif  // CORVANE_CLIENT_FABRIC_PROFILE_STREAM_H_
