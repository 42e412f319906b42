// The floor of the decode stage: what reading the same bytes costs at the
// least. Lines are cut with memchr; a JSON Lines record gets one simdjson
// pass that touches every field and one SHA-256 of its identifier; an
// identifier line gets one SHA-256. The digest context is made once and
// reused. Nothing is validated, kept or handed over.
//
// The floor on many workers (RunSpread) runs the same code on threads of
// this process or on child processes forked from it, with one way of
// splitting the work and one clock for both, so that the two differ only in
// what the workers share: one address space (its allocator, the libraries'
// shared objects) or none.
#ifndef CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_
#define CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bench {

enum class FloorShape { kJSONLines, kIDLines };

// One worker of the floor: its parser, digest and line buffer are made once
// and serve every call.
class FloorReader {
 public:
  explicit FloorReader(FloorShape shape);
  ~FloorReader();
  FloorReader(const FloorReader&) = delete;
  FloorReader& operator=(const FloorReader&) = delete;

  // The records of `input`; `sink` takes a value of every field and digest.
  int64_t Read(std::string_view input, uint64_t& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The records read; `sink` takes a value of every field and digest.
int64_t FloorJSONLines(std::string_view input, uint64_t& sink);
int64_t FloorIDLines(std::string_view input, uint64_t& sink);

// `input` cut after a newline into pieces of about `size` bytes, as the
// scanner's chunk reader cuts it.
std::vector<std::string_view> CutPieces(std::string_view input, size_t size);

enum class SpreadMode { kThreads, kProcesses };

struct SpreadRun {
  double seconds = 0;   // from the start signal to the last worker's end
  int64_t records = 0;  // read by all workers together
  std::string error;    // a worker that failed or read a different count
};

// The floor on `workers` threads or processes at once. Each worker makes
// its reader, says it is ready and waits for the start; then all take the
// next piece from one shared counter until `passes` times the pieces are
// taken, so a worker that the machine slows takes fewer pieces instead of
// holding up the end. The clock runs from the start to the moment the last
// worker ends; making the workers (threads or forks) is outside it.
SpreadRun RunSpread(FloorShape shape, const std::vector<std::string_view>& pieces, int workers, int passes,
                    SpreadMode mode);

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_
