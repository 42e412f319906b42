// The run's logger: human-readable console lines on standard error.
//
// A line reads "<time> <LVL> <message> <key>=<value>...": the time in RFC 3339
// form with the local zone ("Z" or an offset), the level as TRC, DBG, INF,
// WRN or ERR (coloured when standard error is a terminal), the message, then
// the fields sorted by key. Every line carries cli=<program name>.
#ifndef CORVANE_LIB_LOGX_LOGGER_H_
#define CORVANE_LIB_LOGX_LOGGER_H_

#include <memory>
#include <string_view>

#include <spdlog/common.h>

#include "lib/context/logger.h"

namespace corvane::lib::logx {

// The lowest level shown for a verbosity count: 0 warning, 1 info, 2 debug,
// 3 or more trace.
context::LogLevel LevelFor(int verbosity);

// A logger for `program` at the level of `verbosity`, writing to standard error.
std::shared_ptr<context::Logger> NewLogger(std::string_view program, int verbosity);

// The same, writing to `sink` (tests capture the lines this way).
std::shared_ptr<context::Logger> NewLogger(std::string_view program, int verbosity, spdlog::sink_ptr sink);

}  // namespace corvane::lib::logx

#endif  // CORVANE_LIB_LOGX_LOGGER_H_
