// How Conn::Open looks a host name up; internal to the executor.
//
// libpq looks a name up with getaddrinfo, which has no bound a caller could
// set (the system's resolver tries each nameserver in turn, five seconds
// each by default). Open's lookup ends with the caller's context as its
// other waits do: the lookup runs on a thread of its own, and one that the
// context ended is left to end there on its own, and frees all it holds
// then.
#ifndef CORVANE_LIB_DBX_LOOKUP_H_
#define CORVANE_LIB_DBX_LOOKUP_H_

#include <functional>
#include <string>
#include <vector>

#include "lib/dbx/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::dbx::internal {

// A host name's addresses as libpq looks them up, as numeric texts, or
// getaddrinfo's reason (gai_strerror) when the name does not resolve.
struct Addresses {
  std::vector<std::string> numeric;
  std::string failure;
};

// The addresses of `name` for `port` (a number in decimal) as libpq looks
// them up: getaddrinfo, any family, stream sockets, in the order returned.
// The lookup itself is not bounded.
Addresses LookUp(const std::string& name, const std::string& port);
using Lookup = std::function<Addresses(const std::string& name, const std::string& port)>;

// What `lookup` finds for `name` and `port`, or the context's error once
// `ctx` ends first. Under a context that can end, `lookup` runs on a thread
// of its own with copies of its arguments, and may outlive the call: what
// it refers to must outlive its end. A context that cannot end waits for
// it here, as libpq does. Fails with "no thread for the lookup of "name": "
// and the reason when no thread can be started.
errors::Result<Addresses> LookUpWithin(const Context& ctx, const Lookup& lookup, const std::string& name,
                                       const std::string& port);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_LOOKUP_H_
