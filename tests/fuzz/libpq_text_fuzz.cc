// Fuzz target of how the executor reads libpq's account of a start-up (any
// text, as a server's messages make part of it): cutting the line of a
// socket directory keeps a beginning of the account, and the whole account
// when no line names it; naming a looked-up address changes nothing when
// the name is the address (as libpq shows it, without its scope) or the
// account does not hold the address, and never hangs on a name or port
// that holds what it looks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/dbx/libpq_text.h"

namespace {

using corvane::lib::dbx::internal::NamedAddress;
using corvane::lib::dbx::internal::TrimNewline;
using corvane::lib::dbx::internal::WithoutHostAt;

// The next line of `in`, taken from it.
std::string Line(std::string_view& in) {
  const std::size_t nl = in.find('\n');
  std::string line(in.substr(0, nl));
  in.remove_prefix(nl == std::string_view::npos ? in.size() : nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three lines: a name (or socket directory), an address, a port; then the
  // account.
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string name = Line(in), addr = Line(in), port = Line(in);
  const std::string account(in);
  if (name.find('\0') != std::string::npos || addr.find('\0') != std::string::npos ||
      port.find('\0') != std::string::npos) {
    return 0;
  }

  const std::string cut = WithoutHostAt(account, name);
  if (account.find(name + "/.s.PGSQL.") == std::string::npos || name.empty()) {
    if (cut != account) std::abort();
  } else if (cut != TrimNewline(std::string_view(account).substr(0, cut.size())) ||
             account.compare(0, cut.size(), cut) != 0) {
    std::abort();
  }

  // The address as libpq shows it: the address without its scope.
  const std::string shown = corvane::lib::dbx::internal::ShownAddress(addr);
  if (shown.find('%') != std::string::npos || addr.compare(0, shown.size(), shown) != 0) std::abort();
  const std::string named = NamedAddress(account, name, addr, port);
  if ((name == shown || account.find(addr) == std::string::npos) && named != account) std::abort();
  // Every address named is named after the name.
  if (named != account && named.find("\"" + name + "\" (" + shown + ")") == std::string::npos) std::abort();
  return 0;
}
