// Character tables generated from the Unicode database (see
// tools/unicode/gen_tables.cc, from ICU); used through lib/unicode/unicode.h.
#ifndef CORVANE_LIB_UNICODE_TABLES_H_
#define CORVANE_LIB_UNICODE_TABLES_H_

#include <cstddef>
#include <cstdint>

namespace corvane::lib::unicode::internal {

struct Range {
  char32_t lo;
  char32_t hi;
};

struct CasePair {
  char32_t from;
  char32_t to;
};

// Letters, marks, numbers, punctuation, symbols and space separators, as
// sorted, disjoint, inclusive ranges.
extern const Range kGraphicRanges[];
extern const size_t kGraphicRangeCount;

// Simple lower-case mapping, sorted by `from`.
extern const CasePair kLowerPairs[];
extern const size_t kLowerPairCount;

}  // namespace corvane::lib::unicode::internal

#endif  // CORVANE_LIB_UNICODE_TABLES_H_
