// The logger of the diagnostics of the libraries the program links. Their
// log hooks are bare functions, with no context to find the run's logger
// through: the run names its logger here once it has made it, and a hook
// hands its lines on with LogFromLibrary.
//
//   lib::logx::SetLibraryLogger(logger);              // as the run starts
//   lib::logx::LogFromLibrary(LogLevel::kInfo, text, fields);  // in a hook
#ifndef CORVANE_LIB_LOGX_LIBRARY_H_
#define CORVANE_LIB_LOGX_LIBRARY_H_

#include <memory>
#include <span>
#include <string_view>

#include "lib/context/logger.h"

namespace corvane::lib::logx {

// Names the logger that library lines go to from now on (null: none).
void SetLibraryLogger(std::shared_ptr<context::Logger> logger);

// Logs through the logger named last, from any thread; false when none is
// named (the line is then dropped).
bool LogFromLibrary(context::LogLevel level, std::string_view message, std::span<const context::LogField> fields);

}  // namespace corvane::lib::logx

#endif  // CORVANE_LIB_LOGX_LIBRARY_H_
