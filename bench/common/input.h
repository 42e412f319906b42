// What the benchmarks that feed generated input to the ingestion stages share:
// a reader over one shared input and the hashed identifiers of the records.
#ifndef CORVANE_BENCH_COMMON_INPUT_H_
#define CORVANE_BENCH_COMMON_INPUT_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "lib/errors/errors.h"
#include "lib/io/io.h"

namespace corvane::bench {

// The bytes of a shared input, `passes` times over, without copying it.
class ViewReader final : public lib::io::Reader {
 public:
  explicit ViewReader(std::shared_ptr<const std::string> data, int passes = 1)
      : data_(std::move(data)), passes_(passes) {}
  lib::errors::Result<size_t> Read(std::span<char> buf) override;

 private:
  std::shared_ptr<const std::string> data_;
  int passes_;
  size_t pos_ = 0;
};

// The SHA-256 of `text` in lower-case hex.
std::string Sha256Hex(const std::string& text);

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_COMMON_INPUT_H_
