#include "lib/dbx/libpq_text.h"

#include <libintl.h>

#include <cstdio>

#include <libpq-fe.h>

#include "lib/base/fork.h"

namespace corvane::lib::dbx::internal {
namespace {

// libpq's domain is its name and major version. libpq binds it to the
// folder of its catalogues (PGLOCALEDIR, else its own) the first time it
// translates a text: a string it cannot read has it do so before any text
// is read here. Never destroyed: a start-up may read it while the process
// exits. Made as a fork waits for (lib/base/fork.h): a fork's child never
// finds it half made.
const std::string& Domain() {
  return base::MadeAtFirstUseOf([] {
    char* err = nullptr;
    PQconninfoFree(PQconninfoParse("corvane", &err));
    PQfreemem(err);
    return "libpq5-" + std::to_string(PQlibVersion() / 10000);
  });
}

// libpq's message `msgid`, as its source writes it, in libpq's language.
// Inside the fork's wait (lib/base/fork.h): the C library's lock of the
// message catalogues, which a child's first GSSAPI start-up takes whole.
const char* Translated(const char* msgid) {
  const std::string& domain = Domain();
  base::ForkWaitsForCall call;
  return dgettext(domain.c_str(), msgid);
}

// libpq's message `msgid` in libpq's language, with `args` in its places
// (a translation may take them in another order).
template <typename... Args>
std::string Formatted(const char* msgid, const Args&... args) {
  const char* format = Translated(msgid);
  const int n = std::snprintf(nullptr, 0, format, args.c_str()...);
  if (n <= 0) return "";
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args.c_str()...);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace

void FindCatalogue() { Domain(); }

std::string InvalidIntegerText(const std::string& value, const std::string& option) {
  return TrimNewline(Formatted("invalid integer value \"%s\" for connection option \"%s\"\n", value, option));
}

std::string TimeoutExpiredText() { return TrimNewline(Translated("timeout expired\n")); }

std::string UnresolvedText(const std::string& name, const std::string& reason) {
  return TrimNewline(Formatted("could not translate host name \"%s\" to address: %s\n", name, reason));
}

bool RefusesProbe(std::string_view failure, std::string_view probe) {
  return !probe.empty() && failure.find(probe) != std::string_view::npos;
}

std::string WithoutHostAt(std::string_view account, std::string_view dir) {
  // libpq names a socket by its path: the directory, then the socket's
  // own name.
  const std::size_t at = account.rfind(std::string(dir) + "/.s.PGSQL.");
  if (dir.empty() || at == std::string_view::npos) return std::string(account);
  const std::size_t line = account.rfind('\n', at);
  return TrimNewline(account.substr(0, line == std::string_view::npos ? 0 : line));
}

std::string ShownAddress(const std::string& addr) { return addr.substr(0, addr.find('%')); }

std::string NamedAddress(std::string account, const std::string& name, const std::string& addr,
                         const std::string& port) {
  // libpq names the address it looked up only when its text is not the
  // name itself.
  const std::string shown = ShownAddress(addr);
  if (name == shown) return account;
  const std::string bare = Formatted("connection to server at \"%s\", port %s failed: ", addr, port);
  if (bare.empty()) return account;
  const std::string named = Formatted("connection to server at \"%s\" (%s), port %s failed: ", name, shown, port);
  for (std::size_t at = account.find(bare); at != std::string::npos; at = account.find(bare, at + named.size())) {
    account.replace(at, bare.size(), named);
  }
  return account;
}

}  // namespace corvane::lib::dbx::internal
