// The logger a context carries. The run's logger implements it; the small
// libraries only need to hand it a level, a message and a few fields.
#ifndef CORVANE_LIB_CONTEXT_LOGGER_H_
#define CORVANE_LIB_CONTEXT_LOGGER_H_

#include <span>
#include <string>
#include <string_view>

namespace corvane::lib::context {

enum class LogLevel { kTrace, kDebug, kInfo, kWarn, kError };

struct LogField {
  std::string key;
  std::string value;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Log(LogLevel level, std::string_view message, std::span<const LogField> fields) = 0;
};

}  // namespace corvane::lib::context

#endif  // CORVANE_LIB_CONTEXT_LOGGER_H_
