// Values of the workflow specifications.
#ifndef CORVANE_TEMPORALSPECS_TEMPORALSPECS_H_
#define CORVANE_TEMPORALSPECS_TEMPORALSPECS_H_

#include <re2/re2.h>

namespace corvane::temporalspecs {

// Recognises a statement that creates an index concurrently (optionally
// UNIQUE, optionally IF NOT EXISTS), in any letter case, at the start of the
// text; group 1 is the index name.
const RE2& CreateIndexConcurrentlyPattern();

}  // namespace corvane::temporalspecs

#endif  // CORVANE_TEMPORALSPECS_TEMPORALSPECS_H_
