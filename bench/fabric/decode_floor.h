// The floor of the decode stage: what reading the same bytes costs at the
// least. Lines are cut with memchr; a JSON Lines record gets one simdjson
// pass that touches every field and one SHA-256 of its identifier; an
// identifier line gets one SHA-256. The digest context is made once and
// reused. Nothing is validated, kept or handed over.
#ifndef CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_
#define CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_

#include <cstdint>
#include <string_view>

namespace corvane::bench {

// The records read; `sink` takes a value of every field and digest.
int64_t FloorJSONLines(std::string_view input, uint64_t& sink);
int64_t FloorIDLines(std::string_view input, uint64_t& sink);

}  // namespace corvane::bench

#endif  // CORVANE_BENCH_FABRIC_DECODE_FLOOR_H_
