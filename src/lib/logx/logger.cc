#include "lib/logx/logger.h"

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "lib/unicode/unicode.h"
#include "lib/timex/rfc3339.h"

namespace corvane::lib::logx {
namespace {

using context::LogLevel;

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace: return spdlog::level::trace;
    case LogLevel::kDebug: return spdlog::level::debug;
    case LogLevel::kInfo: return spdlog::level::info;
    case LogLevel::kWarn: return spdlog::level::warn;
    case LogLevel::kError: return spdlog::level::err;
  }
  return spdlog::level::err;
}

std::string_view LevelText(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRC";
    case spdlog::level::debug: return "DBG";
    case spdlog::level::info: return "INF";
    case spdlog::level::warn: return "WRN";
    case spdlog::level::err: return "ERR";
    case spdlog::level::critical: return "FTL";
    default: return "???";
  }
}

// Local time with its zone offset, in RFC 3339 form.
std::string FormatTime(spdlog::log_clock::time_point tp) {
  time_t secs = spdlog::log_clock::to_time_t(tp);
  struct tm local {};
  int32_t offset = 0;
  if (localtime_r(&secs, &local) != nullptr) offset = static_cast<int32_t>(local.tm_gmtoff);
  return timex::FormatRFC3339(
      timex::Time::FromTimePoint(std::chrono::time_point_cast<std::chrono::system_clock::duration>(tp), offset));
}

// Lays out a whole line; the level text is the range the colour sink paints.
class ConsoleFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string time = FormatTime(msg.time);
    dest.append(time.data(), time.data() + time.size());
    dest.push_back(' ');
    std::string_view level = LevelText(msg.level);
    msg.color_range_start = dest.size();
    dest.append(level.data(), level.data() + level.size());
    msg.color_range_end = dest.size();
    dest.push_back(' ');
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<ConsoleFormatter>(); }
};

// A value is quoted when it would not read back as one word.
std::string FieldValue(std::string_view value) {
  bool plain = !value.empty();
  for (unsigned char c : value) {
    if (c <= ' ' || c == '"' || c == '\\' || c == '=' || c == 0x7f) {
      plain = false;
      break;
    }
  }
  return plain ? std::string(value) : unicode::Quote(value);
}

class SpdLogger final : public context::Logger {
 public:
  SpdLogger(std::string program, std::shared_ptr<spdlog::logger> logger)
      : program_(std::move(program)), logger_(std::move(logger)) {}

  void Log(LogLevel level, std::string_view message, std::span<const context::LogField> fields) override {
    spdlog::level::level_enum spd = ToSpd(level);
    if (!logger_->should_log(spd)) return;
    std::vector<const context::LogField*> sorted;
    context::LogField cli{"cli", program_};
    sorted.push_back(&cli);
    for (const context::LogField& f : fields) sorted.push_back(&f);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const context::LogField* a, const context::LogField* b) { return a->key < b->key; });
    std::string line(message);
    for (const context::LogField* f : sorted) {
      line += ' ';
      line += f->key;
      line += '=';
      line += FieldValue(f->value);
    }
    logger_->log(spd, spdlog::string_view_t(line.data(), line.size()));
  }

 private:
  std::string program_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace

LogLevel LevelFor(int verbosity) {
  if (verbosity <= 0) return LogLevel::kWarn;
  if (verbosity == 1) return LogLevel::kInfo;
  if (verbosity == 2) return LogLevel::kDebug;
  return LogLevel::kTrace;
}

std::shared_ptr<context::Logger> NewLogger(std::string_view program, int verbosity) {
  return NewLogger(program, verbosity, std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
}

std::shared_ptr<context::Logger> NewLogger(std::string_view program, int verbosity, spdlog::sink_ptr sink) {
  sink->set_formatter(std::make_unique<ConsoleFormatter>());
  auto logger = std::make_shared<spdlog::logger>(std::string(program), std::move(sink));
  logger->set_level(ToSpd(LevelFor(verbosity)));
  logger->flush_on(spdlog::level::trace);
  return std::make_shared<SpdLogger>(std::string(program), std::move(logger));
}

}  // namespace corvane::lib::logx
