// How the executor reads and writes libpq's own texts; internal to the
// executor.
//
// libpq speaks the language that the program's locale selects (LC_MESSAGES),
// from the message catalogue installed with it, and quotes as that language
// quotes ("…", »…«, « … », 「…」). Every text of libpq's that the executor
// writes, or looks for in libpq's account of a start-up, is made here from
// that catalogue, so that it is in the language libpq uses at that moment;
// the executor never matches libpq's English words. What it finds in an
// account otherwise is what no language changes: a value of its own that
// libpq names (a probe's value, a socket directory).
#ifndef CORVANE_LIB_DBX_LIBPQ_TEXT_H_
#define CORVANE_LIB_DBX_LIBPQ_TEXT_H_

#include <string>
#include <string_view>

namespace corvane::lib::dbx::internal {

// libpq's message without the line breaks and blanks it ends with; a null
// message reads as empty.
inline std::string TrimNewline(std::string_view msg) {
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.remove_suffix(1);
  return std::string(msg);
}
inline std::string TrimNewline(const char* msg) { return TrimNewline(std::string_view(msg ? msg : "")); }

// --- Texts the executor writes as libpq would ---------------------------------------

// Finds libpq's catalogue once per process; Open calls it first, so that
// no later call makes it (a fork while a thread made it would leave it half
// made in the child, which would wait for it for ever).
void FindCatalogue();

// libpq's refusal of `value` for the integer option `option`
// (`invalid integer value "2s" for connection option "connect_timeout"`).
std::string InvalidIntegerText(const std::string& value, const std::string& option);

// libpq's account of a wait whose connect_timeout ran out ("timeout
// expired"), after its naming of the server.
std::string TimeoutExpiredText();

// libpq's text for a host name that does not resolve, with getaddrinfo's
// `reason` (gai_strerror, itself in the locale's language).
std::string UnresolvedText(const std::string& name, const std::string& reason);

// --- What the executor finds in libpq's account -----------------------------------

// Whether libpq's `failure` refuses the value `probe` that the executor
// set: libpq names the value it refuses, in whatever quotes. `probe` is a
// value no string of a user's holds; an empty one is never found.
bool RefusesProbe(std::string_view failure, std::string_view probe);

// `account` without the line of the host at the socket directory `dir`
// and all that follows it; `account` as it is when no line names it.
std::string WithoutHostAt(std::string_view account, std::string_view dir);

// The address `addr` (a numeric text) as libpq names it in its texts: an
// IPv6 address without its scope ("fe80::1%lo" is "fe80::1").
std::string ShownAddress(const std::string& addr);

// `account`, in which libpq names the address `addr` at the port text
// `port` as an address given alone (hostaddr), with libpq's naming of an
// address that its own lookup of the host name `name` found instead, as in
// `connection to server at "name" (addr), port 5432 failed: ` (the address
// as ShownAddress gives it); unchanged when that is the name.
std::string NamedAddress(std::string account, const std::string& name, const std::string& addr,
                         const std::string& port);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_LIBPQ_TEXT_H_
