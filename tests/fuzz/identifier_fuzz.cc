// Fuzz target of identifier parsing: the registry, the address parsers and
// e-mail normalisation. A normalised identifier or address must come back
// unchanged when it is parsed again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/idtype/idtype.h"
#include "lib/ipaddress/ipaddress.h"
#include "lib/normalize/normalize.h"

namespace idtype = corvane::lib::idtype;
namespace ipaddress = corvane::lib::ipaddress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const idtype::Registry& registry = idtype::DefaultRegistry();

  (void)registry.IsPrefixed(text);
  (void)corvane::lib::normalize::Email(text);
  for (const auto& id : {registry.Parse(text), idtype::Infer(text)}) {
    if (!id) continue;
    const auto again = registry.Parse(id->String());
    if (!again || again->String() != id->String()) std::abort();
  }

  const auto addr = ipaddress::CanonicalAddr(text);
  if (addr.ok) {
    const auto again = ipaddress::CanonicalAddr(addr.text);
    if (!again.ok || again.text != addr.text || again.is_ipv4 != addr.is_ipv4) std::abort();
  }
  const auto net = ipaddress::CanonicalPrefix(text);
  if (net.ok) {
    const auto again = ipaddress::CanonicalPrefix(net.text);
    if (!again.ok || again.text != net.text || again.prefix_len != net.prefix_len) std::abort();
  }
  return 0;
}
