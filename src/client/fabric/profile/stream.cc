#include "client/fabric/profile/stream.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "lib/idtype/idtype.h"
#include "lib/io/io.h"
#include "lib/task/group.h"
#include "lib/timex/timex.h"

namespace corvane::client::fabric::profile {
namespace {

using context::LogField;
using context::Logger;
using context::LogLevel;

constexpr auto kProgressInterval = std::chrono::seconds(30);

// A logger that adds fixed fields to every entry.
class FieldsLogger final : public Logger {
 public:
  FieldsLogger(Logger* base, std::vector<LogField> fields) : base_(base), fields_(std::move(fields)) {}
  void Log(LogLevel level, std::string_view message, std::span<const LogField> fields) override {
    std::vector<LogField> all = fields_;
    all.insert(all.end(), fields.begin(), fields.end());
    base_->Log(level, message, all);
  }

 private:
  Logger* base_;
  std::vector<LogField> fields_;
};

void Debug(const context::Context& ctx, std::string_view message) {
  if (Logger* log = context::LoggerOf(ctx)) log->Log(LogLevel::kDebug, message, {});
}

// %.3f the way the progress messages print it, infinities and NaN included.
std::string Fixed3(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.3f}", v);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Counts the identifiers of the sent profiles by kind.
errors::Error CountIdentifiers(const std::vector<::fabric::Profile*>& profiles, StreamPipelineStatistics& stats) {
  const lib::idtype::Registry& registry = lib::idtype::DefaultRegistry();
  auto count = [&](const std::string& id) -> errors::Error {
    if (errors::Error err = registry.Check(id)) return errors::Wrap(err, "idtype.Parse");
    stats.Insights.Add(lib::idtype::Split(id).first);  // the kind's own prefix
    return errors::Error();
  };
  for (const ::fabric::Profile* p : profiles) {
    if (p->neighbors_size() > 0) stats.HasNeighbors = true;
    if (errors::Error err = count(p->id())) return err;
    for (const auto& n : p->neighbors()) {
      if (errors::Error err = count(n.id())) return err;
    }
  }
  return errors::Error();
}

// What the profiles of one batch live on: the batch as read and the
// entries that a filter made.
struct Held {
  ProfileBatch batch;
  std::vector<EnrichedProfile> kept;
};

struct Worker {
  const StreamPipeline& pipeline;
  context::Context ctx;
  ProfilesReader& reader;
  ProfilesWriter& writer;

  errors::Result<StreamPipelineStatistics> Loop() {
    StreamPipelineStatistics stats = NewStreamPipelineStatistics(pipeline.Schema);
    lib::timex::TimeSampler sampler{std::chrono::duration_cast<lib::timex::Duration>(kProgressInterval)};
    std::unique_ptr<FieldsLogger> progress;
    if (Logger* base = context::LoggerOf(ctx)) {
      progress = std::make_unique<FieldsLogger>(base, std::vector<LogField>{{"sampling", sampler.Describe()}});
    }
    int64_t row = 0;
    while (true) {
      const auto start = lib::timex::NowFromCtx(ctx);
      auto batch = reader.Read();
      if (!batch) {
        if (lib::io::IsEOF(batch.error())) return stats;
        return errors::Fail(errors::Wrap(batch.error(), "reader.Read"));
      }
      const auto batch_len = static_cast<int64_t>(batch->size());
      stats.ProfilesCount += batch_len;
      // The batch and the entries that are sent keep their profiles alive
      // until the identifiers have been counted and the writer lets go.
      auto held = std::make_shared<Held>();
      held->batch = std::move(*batch);
      std::vector<EnrichedProfile>& kept = held->kept;
      std::vector<::fabric::Profile*> send;
      send.reserve(held->batch.size());
      if (pipeline.FilterFunc) kept.reserve(held->batch.size());
      for (const EnrichedProfile& entry : held->batch) {
        ++row;
        if (entry.Profile == nullptr) continue;
        if (!pipeline.FilterFunc) {
          send.push_back(entry.Profile);
          continue;
        }
        FilterResult r = pipeline.FilterFunc(entry);
        stats.witness(*entry.Profile, entry.Mapping.get(), r.debug, row,
                      r.profile.has_value() && r.profile->Profile != nullptr);
        if (!r.profile || r.profile->Profile == nullptr) continue;
        send.push_back(r.profile->Profile);
        kept.push_back(std::move(*r.profile));
      }
      if (errors::Error err = writer.Write(send, held)) return errors::Fail(errors::Wrap(err, "writer.Write"));
      stats.ProfilesAcceptedCount += static_cast<int64_t>(send.size());

      if (pipeline.NumProfiles != nullptr && progress) {
        const std::chrono::duration<double> elapsed = lib::timex::NowFromCtx(ctx) - start;
        const double secs = elapsed.count();
        std::string msg =
            fmt::format("chunk of {} profiles processed in {} seconds at rate {}/s. total processed: {}", batch_len,
                        Fixed3(secs), Fixed3(static_cast<double>(batch_len) / secs), stats.ProfilesCount);
        const uint64_t total = pipeline.NumProfiles->load();
        if (total != 0) {
          msg = fmt::format("{} out of {} => {}% done", msg, total,
                            Fixed3(static_cast<double>(stats.ProfilesCount) / static_cast<double>(total) * 100));
        }
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             lib::timex::NowFromCtx(ctx).time_since_epoch())
                             .count();
        if (sampler.SampleAt(now)) progress->Log(LogLevel::kDebug, msg, {});
      }

      if (errors::Error err = CountIdentifiers(send, stats)) return errors::Fail(err);
    }
  }
};

}  // namespace

EnrichedProfile EnrichedProfile::New(ColumnMappingPtr mapping) {
  auto profile = std::make_shared<::fabric::Profile>();
  EnrichedProfile e;
  e.Profile = profile.get();
  e.Mapping = std::move(mapping);
  e.Owner = std::move(profile);
  return e;
}

EnrichedProfile EnrichedProfile::OnArena(const std::shared_ptr<google::protobuf::Arena>& arena,
                                         ColumnMappingPtr mapping) {
  EnrichedProfile e;
  e.Profile = google::protobuf::Arena::CreateMessage<::fabric::Profile>(arena.get());
  e.Mapping = std::move(mapping);
  e.Owner = arena;
  return e;
}

std::shared_ptr<google::protobuf::Arena> NewBatchArena() {
  // Blocks large enough that a batch of a thousand profiles takes a few.
  google::protobuf::ArenaOptions options;
  options.start_block_size = 64 << 10;
  options.max_block_size = 1 << 20;
  return std::make_shared<google::protobuf::Arena>(options);
}

void InsightsCounter::Add(std::string_view prefix) {
  auto it = counts_.find(prefix);
  if (it == counts_.end()) it = counts_.emplace(std::string(prefix), 0).first;
  ++it->second;
}

void InsightsCounter::Merge(const InsightsCounter& other) {
  for (const auto& [prefix, n] : other.counts_) counts_[prefix] += n;
}

InsightsCounter NewInsightsCounter() { return InsightsCounter(); }

bool IsFiltered(std::string_view reason) {
  return reason == "profile is suppressed" || reason == "profile is on the DROP list";
}

StreamPipelineStatistics NewStreamPipelineStatistics(const FieldsSchema* schema) {
  StreamPipelineStatistics stats;
  if (schema != nullptr) {
    for (const auto& [key, field] : *schema) {
      FieldStatistics copy;
      copy.FieldPath = field.FieldPath;
      copy.FieldType = field.FieldType;
      copy.FieldIndex = field.FieldIndex;
      stats.Fields.emplace(key, std::move(copy));
    }
  }
  return stats;
}

std::string_view StreamPipelineStatistics::getFieldKey(std::string_view path, const ColumnMapping* mapping) {
  if (mapping != nullptr) {
    if (auto it = mapping->find(path); it != mapping->end()) return it->second;
  }
  return path;
}

admin::FieldType StreamPipelineStatistics::getFieldType(std::string_view path) const {
  if (StartsWith(path, "trait")) return admin::FIELD_TYPE_TRAITS;
  if (StartsWith(path, "event_type")) return admin::FIELD_TYPE_EVENT_TYPE;
  if (StartsWith(path, "event_id")) return admin::FIELD_TYPE_EVENT_ID;
  if (StartsWith(path, "event_timestamp")) return admin::FIELD_TYPE_EVENT_TIMESTAMP;
  if (StartsWith(path, "property")) return admin::FIELD_TYPE_PROPERTIES;
  if (auto it = Fields.find(path); it != Fields.end()) return it->second.FieldType;
  return admin::FIELD_TYPE_UNKNOWN;
}

FieldStatistics& StreamPipelineStatistics::getOrCreateColumnStatistic(std::string_view path,
                                                                      const ColumnMapping* mapping) {
  const std::string_view key = getFieldKey(path, mapping);
  if (auto it = Fields.find(key); it != Fields.end()) return it->second;
  FieldStatistics fresh;
  fresh.FieldPath = std::string(path);
  fresh.FieldType = getFieldType(path);
  return Fields.emplace(std::string(key), std::move(fresh)).first->second;
}

void StreamPipelineStatistics::countProfile(const ::fabric::Profile& p, const ColumnMapping* mapping) {
  std::string scratch;
  if (!p.id().empty()) getOrCreateColumnStatistic("identifier", mapping).PopulatedCount++;
  for (int i = 0; i < p.neighbors_size(); ++i) {
    if (p.neighbors(i).id().empty()) continue;
    getOrCreateColumnStatistic(indexedPath(ListKind::kNeighbor, static_cast<size_t>(i), scratch), mapping)
        .PopulatedCount++;
  }
  for (int i = 0; i < p.traits_size(); ++i) {
    if (p.traits(i).value().empty()) continue;
    getOrCreateColumnStatistic(indexedPath(ListKind::kTrait, static_cast<size_t>(i), scratch), mapping)
        .PopulatedCount++;
  }
  if (!p.event_type().empty()) getOrCreateColumnStatistic("event_type", mapping).PopulatedCount++;
  if (p.has_event_id() && !p.event_id().empty()) getOrCreateColumnStatistic("event_id", mapping).PopulatedCount++;
  if (p.has_timestamp()) getOrCreateColumnStatistic("event_timestamp", mapping).PopulatedCount++;
  for (int i = 0; i < p.properties_size(); ++i) {
    if (p.properties(i).value().empty()) continue;
    getOrCreateColumnStatistic(indexedPath(ListKind::kProperty, static_cast<size_t>(i), scratch), mapping)
        .PopulatedCount++;
  }
}

void StreamPipelineStatistics::addError(const FieldDebug& debug, const ColumnMapping* mapping, int64_t row) {
  std::string key = debug.path + ":" + debug.reason;
  if (auto it = Errors.find(key); it != Errors.end()) {
    it->second.ErrorCount++;
    if (it->second.Rows.size() < kMaxErrorRows) it->second.Rows.push_back(row);
    return;
  }
  const FieldStatistics& column = getOrCreateColumnStatistic(debug.path, mapping);
  ErrorsStatistics entry;
  entry.ErrorMessage = debug.reason;
  entry.FieldPath = column.FieldPath;
  entry.FieldIndex = column.FieldIndex;
  entry.ErrorCount = 1;
  entry.Rows.push_back(row);
  Errors.emplace(std::move(key), std::move(entry));
}

void StreamPipelineStatistics::witnessDebug(const std::vector<FieldDebug>& debug, const ColumnMapping* mapping,
                                            int64_t row, bool accepted) {
  bool suppressed = false;
  for (const FieldDebug& d : debug) {
    addError(d, mapping, row);
    FieldStatistics& column = getOrCreateColumnStatistic(d.path, mapping);
    if (IsFiltered(d.reason)) {
      column.SuppressedCount++;
      if (d.path == "identifier") suppressed = true;
    } else {
      column.RejectedCount++;
    }
  }
  if (!accepted && suppressed) ProfilesSuppressedCount++;
}

void StreamPipelineStatistics::witness(const ::fabric::Profile& profile, const ColumnMapping* mapping,
                                       const std::vector<FieldDebug>& debug, int64_t row, bool accepted) {
  countProfile(profile, mapping);
  witnessDebug(debug, mapping, row, accepted);
}

void StreamPipelineStatistics::merge(const StreamPipelineStatistics& other) {
  ProfilesCount += other.ProfilesCount;
  ProfilesAcceptedCount += other.ProfilesAcceptedCount;
  ProfilesSuppressedCount += other.ProfilesSuppressedCount;
  HasNeighbors = HasNeighbors || other.HasNeighbors;
  Insights.Merge(other.Insights);
  for (const auto& [key, field] : other.Fields) {
    auto it = Fields.find(key);
    if (it == Fields.end()) {
      Fields.emplace(key, field);
      continue;
    }
    it->second.PopulatedCount += field.PopulatedCount;
    it->second.SuppressedCount += field.SuppressedCount;
    it->second.RejectedCount += field.RejectedCount;
  }
  for (const auto& [key, entry] : other.Errors) {
    auto it = Errors.find(key);
    if (it == Errors.end()) {
      Errors.emplace(key, entry);
      continue;
    }
    it->second.ErrorCount += entry.ErrorCount;
    it->second.Rows.insert(it->second.Rows.end(), entry.Rows.begin(), entry.Rows.end());
  }
}

StreamPipeline::Result StreamPipeline::Run(const context::Context& ctx, ProfilesReader& reader,
                                           ProfilesWriter& writer) const {
  Result result;
  {
    lib::task::Group group(ctx);
    StreamPipelineStatistics overall = NewStreamPipelineStatistics(Schema);
    std::mutex mu;
    const int n = Concurrency < 1 ? 1 : Concurrency;
    if (Concurrency > 1) Debug(ctx, fmt::format("running the stream pipeline with {} workers", n));
    for (int k = 1; k <= n; ++k) {
      group.Go([&, k]() -> errors::Error {
        context::Context wctx = group.context();
        if (Logger* base = context::LoggerOf(wctx)) {
          wctx = context::WithLogger(
              wctx, std::make_shared<FieldsLogger>(base, std::vector<LogField>{
                                                             {"worker", fmt::format("{} out of max {}", k, n)}}));
        }
        Worker worker{*this, wctx, reader, writer};
        auto stats = worker.Loop();
        if (!stats) return errors::Wrap(stats.error(), "StreamPipeline.run");
        std::lock_guard lock(mu);
        overall.merge(*stats);
        return errors::Error();
      });
    }
    if (errors::Error err = group.Wait()) {
      result.err = errors::Wrap(err, "group.Wait");
    } else {
      Debug(ctx, fmt::format("Ingested {} profiles, accepted {}", overall.ProfilesCount,
                             overall.ProfilesAcceptedCount));
      result.stats = std::move(overall);
    }
  }
  errors::Error reader_close = lib::io::MaybeClose(&reader);
  errors::Error writer_close = lib::io::MaybeClose(&writer);
  result.err = errors::Join({result.err, reader_close, writer_close});
  return result;
}

}  // namespace corvane::client::fabric::profile
