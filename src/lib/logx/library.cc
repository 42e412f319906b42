#include "lib/logx/library.h"

#include <mutex>
#include <utility>

#include "lib/base/no_destructor.h"

namespace corvane::lib::logx {
namespace {

struct Named {
  std::mutex mu;
  std::shared_ptr<context::Logger> logger;
};

Named& TheNamed() {
  static base::NoDestructor<Named> named;
  return *named;
}

}  // namespace

void SetLibraryLogger(std::shared_ptr<context::Logger> logger) {
  Named& named = TheNamed();
  std::lock_guard<std::mutex> lock(named.mu);
  named.logger = std::move(logger);
}

bool LogFromLibrary(context::LogLevel level, std::string_view message, std::span<const context::LogField> fields) {
  std::shared_ptr<context::Logger> logger;
  {
    Named& named = TheNamed();
    std::lock_guard<std::mutex> lock(named.mu);
    logger = named.logger;
  }
  if (logger == nullptr) return false;
  logger->Log(level, message, fields);
  return true;
}

}  // namespace corvane::lib::logx
