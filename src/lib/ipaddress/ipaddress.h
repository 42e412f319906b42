// Strict parsing and canonical text of IP addresses and networks.
//
// Accepted: IPv4 as exactly four decimal fields 0-255 without leading zeros;
// IPv6 as up to eight groups of one to four hexadecimal digits with at most
// one "::", the last 32 bits optionally written as an IPv4 address. Rejected:
// zones ("%eth0"), wildcards and ranges, fewer IPv4 fields, other bases,
// masks written as addresses, any byte outside the printable ASCII range.
#ifndef CORVANE_LIB_IPADDRESS_IPADDRESS_H_
#define CORVANE_LIB_IPADDRESS_IPADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::lib::ipaddress {

struct Address {
  bool is_ipv4 = false;
  // Network byte order; an IPv4 address uses the first four bytes.
  std::array<uint8_t, 16> bytes{};

  int Bits() const { return is_ipv4 ? 32 : 128; }
  friend bool operator==(const Address&, const Address&) = default;
};

// An address, or a network when a prefix length was given.
struct Block {
  Address address;
  std::optional<int> prefix_len;
};

struct CanonicalAddrResult {
  std::string text;
  bool is_ipv4 = false;
  bool ok = false;
};

struct CanonicalPrefixResult {
  std::string text;
  int prefix_len = 0;
  bool ok = false;
};

// The canonical text of a single address (no prefix length): dotted decimal
// for IPv4; for IPv6 the RFC 5952 form, or the mixed form ("::ffff:1.2.3.4",
// "::1.2.3.4") when the address embeds an IPv4 address.
CanonicalAddrResult CanonicalAddr(std::string_view text);

// The canonical text of the network "address/length": host bits cleared,
// never mixed notation. The length must be written in canonical decimal.
CanonicalPrefixResult CanonicalPrefix(std::string_view text);

// The block the text denotes, host bits cleared when a length is given.
std::optional<Block> ParseCIDR(std::string_view text);

// Whether an IPv6 address carries an IPv4 address: IPv4-mapped, or
// IPv4-compatible with a seventh group above 255 (so "::1" does not).
bool EmbedsIPv4(const Address& address);

// Text forms of an address: IPv4 dotted decimal; IPv6 per RFC 5952, in mixed
// notation only when `mixed` is set and the address embeds an IPv4 address.
std::string Format(const Address& address, bool mixed);

}  // namespace corvane::lib::ipaddress

#endif  // CORVANE_LIB_IPADDRESS_IPADDRESS_H_
