#include "cmd/corvane-cli/setup.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include "client/fabric/dataset/validation_templates.h"
#include "cmd/corvane-cli/cli/version.h"
#include "lib/bqx/bqx.h"
#include "lib/idtype/sql_library.h"
#include "lib/logx/library.h"

namespace corvane::cli {

namespace {
// gRPC's own diagnostics (such as the note that the retry policy's attempts
// were capped) are not for the user's terminal.
void DropGrpcLog(gpr_log_func_args*) {}

// protobuf's own diagnostics (such as a text field of an answer that is not
// UTF-8, which the call reports as its error) reach the user through the
// run's logger alone, from -v on. A fatal one, which ends the process, goes
// to standard error as protobuf writes it when there is no logger yet.
void ProtobufLog(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
  lib::context::LogLevel ours = lib::context::LogLevel::kInfo;
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: ours = lib::context::LogLevel::kDebug; break;
    case google::protobuf::LOGLEVEL_FATAL: ours = lib::context::LogLevel::kError; break;
    default: break;
  }
  std::string_view text = message;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  const lib::context::LogField fields[] = {{"library", "protobuf"},
                                           {"source", std::string(file) + ":" + std::to_string(line)}};
  if (!lib::logx::LogFromLibrary(ours, text, fields) && level == google::protobuf::LOGLEVEL_FATAL) {
    std::fprintf(stderr, "[libprotobuf FATAL %s:%d] %s\n", file, line, message.c_str());
  }
}
}  // namespace

// Every other fixed table (patterns, name templates, error values, registries,
// metrics, column mappings) is made by its package on first use, so a run pays
// only for what it touches. Message types register themselves as the program
// loads (their libraries are linked whole).
void SetUpPackages() {
  gpr_set_log_function(DropGrpcLog);
  google::protobuf::SetLogHandler(ProtobufLog);
  // The warehouse client's user agent carries the program's version.
  lib::bqx::Setup(kClientVersion);
  // Templates built into the program must parse; one that does not ends the
  // process here, before any command runs.
  lib::idtype::SetUpSqlTemplates();
  client::fabric::dataset::SetUpValidationTemplates();
}

}  // namespace corvane::cli
