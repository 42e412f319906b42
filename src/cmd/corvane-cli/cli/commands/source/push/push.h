// A whole profile push: the scanner of the input's format, the stream
// pipeline, and the stream writer, with the local error report and the
// summary.
//
//   PushOptions opts{.source_id = 42, .format = "jsonl"};
//   PushOutput out{.out = print_stdout, .err = print_stderr};
//   errors::Error err = Push(ctx, std::move(input), open, opts, out);
//
// Output: the node's per-record errors on `out` while the push runs, records
// that fail to decode (JSON Lines and identifier lines) as {"error","record"}
// objects on `err`, and at the end the summary {"read","parsed","accepted"}
// on `out`, followed by "Sent %d records which is less than total %d" when
// fewer records were sent than read ("sent" counts what the node counted
// having taken). A push that the node or the sending failed (the node ended a
// stream with an error status, a stream could not be opened) ends with that
// failure and no summary; a send that meets the node's end of a stream is no
// failure of its own. Every other push that started prints
// the summary, and fails after it when it did not run to the end of its input
// (a read failure, a record under --fail-fast, an interrupt) or when the node
// ended a stream with OK before taking every record on it.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PUSH_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PUSH_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/corvane-cli/cli/commands/source/push/profile_stream.h"
#include "lib/arrow/csv.h"
#include "lib/clock/clock.h"
#include "lib/context/context.h"
#include "lib/errors/errors.h"
#include "lib/io/io.h"

namespace corvane::cli::commands::push {

struct PushOptions {
  int32_t source_id = 0;
  std::string format = "jsonl";  // "jsonl", "id" or "csv"
  bool fail_fast = false;        // stop at the first record that fails
  lib::clock::Duration refresh_interval = std::chrono::minutes(5);  // > 0
};

struct PushOutput {
  std::function<errors::Error(std::string_view)> out;  // standard output
  std::function<void(std::string_view)> err;           // standard error
};

// What a push counted.
struct PushReport {
  int64_t read = 0;      // records read from the input
  int64_t parsed = 0;    // records decoded whose identifier parsed
  int64_t accepted = 0;  // the node's accepted counts, summed over all streams
  int64_t sent = 0;      // records sent to the node
};

// The summary line: {"read":N,"parsed":N,"accepted":N} and a newline.
std::string FormatReport(const PushReport& report);

// The local error line of a record that failed to decode:
// {"error":"<message>","record":"<record>"} (standard JSON escaping, "<",
// ">" and "&" as \u0026-style escapes) and a newline.
std::string FormatRecordError(std::string_view message, std::string_view record);

// A descriptor of the input (a file, a pipe, a terminal) as the push's
// reader: a read that waits for data ends when `ctx` does, with its error, so
// an interrupt ends a push from a pipe whose writer never ends. The
// descriptor stays open.
std::unique_ptr<lib::io::Reader> InterruptibleReader(int fd, lib::context::Context ctx);

// Fails as a read of `path` would ("read -: bad file descriptor") when `fd`
// cannot be read at all: it is closed, or open for writing only (as a
// standard input that the program was started without is held). Nothing is
// read.
errors::Error CheckReadable(int fd, std::string_view path);

// The columnar reader of a tabular format: "csv" only (1024 rows per batch,
// ","); else "no tabular reader for format <format>".
errors::Result<std::unique_ptr<lib::arrow::ArrowReader>> TabularReader(std::unique_ptr<lib::io::Reader> input,
                                                                      std::string_view format);

// Runs the push of `input`. Failures before the first record is read
// (reader or scanner set-up) print nothing. `report`, when given, receives
// the counts.
errors::Error Push(const lib::context::Context& ctx, std::unique_ptr<lib::io::Reader> input, StreamOpener open,
                   const PushOptions& options, const PushOutput& output, PushReport* report = nullptr);

}  // namespace corvane::cli::commands::push

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_SOURCE_PUSH_PUSH_H_
