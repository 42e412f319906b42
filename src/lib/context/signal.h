// A context that ends when the process receives one of a set of signals.
#ifndef CORVANE_LIB_CONTEXT_SIGNAL_H_
#define CORVANE_LIB_CONTEXT_SIGNAL_H_

#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::context {

// Returns a child of `parent` that is cancelled (ErrCanceled()) when one of
// `signals` arrives, and a stop function that cancels it, restores the
// signals' previous handlers and joins the watcher thread. Until stop, later
// signals of the set are absorbed. One watcher may be active at a time; the
// stop function must be called (the entry point does so last).
errors::Result<std::pair<Context, CancelFunc>> NotifyContext(const Context& parent,
                                                             std::vector<int> signals);

}  // namespace corvane::lib::context

#endif  // CORVANE_LIB_CONTEXT_SIGNAL_H_
