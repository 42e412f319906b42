// How Conn::Open looks a host name up; internal to the executor.
//
// libpq looks a name up with getaddrinfo, which has no bound a caller could
// set (the system's resolver tries each nameserver in turn, five seconds
// each by default). Open's lookup ends with the caller's context as its
// other waits do: the lookup runs on a thread of its own, and one that the
// context ended is left to end there on its own, and frees all it holds
// then.
//
// Under such a context, a lookup of a name and port that is already under
// way is joined, not started again: its answer serves every caller still
// waiting for it, each within its own context. Callers that retry while
// the resolver does not answer so hold one thread for each name and port
// they wait on, however many they are and however often they retry. A
// context that cannot end looks the name up on the caller's thread, as
// libpq does. A fork's child has no lookup under way (lib/base/fork.h): one
// that was under way in the parent is not joined but started again.
#ifndef CORVANE_LIB_DBX_LOOKUP_H_
#define CORVANE_LIB_DBX_LOOKUP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/dbx/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::dbx::internal {

// A host name's addresses as libpq looks them up, as numeric texts (a
// link-local address with its scope, "fe80::1%lo", as a connection to it
// needs), or getaddrinfo's code (EAI_*) when the name does not resolve. The
// code is worded (gai_strerror) on the thread that shows it, in that
// thread's language, as libpq words it.
struct Addresses {
  std::vector<std::string> numeric;
  int failure = 0;
};

// The addresses of `name` for `port` (a number in decimal) as libpq looks
// them up: getaddrinfo, any family, stream sockets, in the order returned.
// The lookup itself is not bounded.
Addresses LookUp(const std::string& name, const std::string& port);
using Lookup = std::function<Addresses(const std::string& name, const std::string& port)>;

// Runs `lookup` for its callers under contexts that can end, one run on a
// thread of its own for each name and port at a time. Copies share their
// lookups; the runs own what they use, so a copy may go while one is under
// way.
class SharedLookup {
 public:
  explicit SharedLookup(Lookup lookup);

  // What the lookup finds for `name` and `port`, or the context's error once
  // `ctx` ends first. Under a context that can end, a lookup of the same
  // name and port under way is waited for, else one starts on a thread of
  // its own that may outlive the call (what `lookup` refers to must outlive
  // its end); under one that cannot, the lookup runs here. Fails with "no
  // thread for the lookup of "name": " and the reason ("out of memory" when
  // an allocation failed) when no thread can be started, and leaves nothing
  // under way then. What the lookup throws is thrown again in each call it
  // served, as in one that ran it here; the next call looks the name up
  // again.
  errors::Result<Addresses> Within(const Context& ctx, const std::string& name, const std::string& port) const;

  // The lookups under way on their threads, and the calls that wait for
  // one.
  int pending() const;
  int waiting() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The process's own lookups (LookUp), which Open makes: made on first use
// and never destroyed, since a lookup may end while the process exits.
const SharedLookup& SystemLookup();

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_LOOKUP_H_
