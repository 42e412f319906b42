#include "lib/ipaddress/ipaddress.h"

#include <charconv>
#include <vector>

namespace corvane::lib::ipaddress {
namespace {

// The two strict parameter sets differ only in whether a prefix length is
// allowed.
struct Params {
  bool allow_prefix;
};
constexpr Params kAddressParams{.allow_prefix = false};
constexpr Params kNetworkParams{.allow_prefix = true};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> SplitAll(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Four decimal fields 0-255, no leading zeros.
bool ParseIPv4(std::string_view s, uint8_t* out) {
  const auto fields = SplitAll(s, '.');
  if (fields.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const std::string_view f = fields[i];
    if (f.empty() || f.size() > 3) return false;
    if (f.size() > 1 && f[0] == '0') return false;
    int v = 0;
    for (char c : f) {
      if (!IsDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

bool ParseGroup(std::string_view g, uint16_t* out) {
  if (g.empty() || g.size() > 4) return false;
  uint16_t v = 0;
  for (char c : g) {
    const int h = HexValue(c);
    if (h < 0) return false;
    v = static_cast<uint16_t>((v << 4) | h);
  }
  *out = v;
  return true;
}

// Parses a list of ':'-separated pieces into 16-bit groups; only the last
// piece of the whole address (`ipv4_allowed`) may be a dotted IPv4 address.
bool ParsePieces(std::string_view s, bool ipv4_allowed, std::vector<uint16_t>& out) {
  if (s.empty()) return true;
  const auto pieces = SplitAll(s, ':');
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view p = pieces[i];
    if (p.find('.') != std::string_view::npos) {
      if (!ipv4_allowed || i + 1 != pieces.size()) return false;
      uint8_t v4[4];
      if (!ParseIPv4(p, v4)) return false;
      out.push_back(static_cast<uint16_t>((v4[0] << 8) | v4[1]));
      out.push_back(static_cast<uint16_t>((v4[2] << 8) | v4[3]));
      continue;
    }
    uint16_t g;
    if (!ParseGroup(p, &g)) return false;
    out.push_back(g);
  }
  return true;
}

bool ParseIPv6(std::string_view s, Address& out) {
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  const size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!ParsePieces(s, true, head) || head.size() != 8) return false;
  } else {
    const std::string_view before = s.substr(0, gap);
    const std::string_view after = s.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    if (!ParsePieces(before, false, head) || !ParsePieces(after, true, tail)) return false;
    // "::" stands for at least one zero group.
    if (head.size() + tail.size() > 7) return false;
  }
  std::array<uint16_t, 8> groups{};
  for (size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
  for (size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
  out.is_ipv4 = false;
  for (size_t i = 0; i < 8; ++i) {
    out.bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    out.bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  return true;
}

std::optional<Block> Parse(std::string_view text, const Params& params) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return std::nullopt;
  }
  Block block;
  std::string_view addr = text;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    if (!params.allow_prefix) return std::nullopt;
    addr = text.substr(0, slash);
    const std::string_view len = text.substr(slash + 1);
    if (len.empty() || len.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : len) {
      if (!IsDigit(c)) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    block.prefix_len = v;
  }
  if (addr.find(':') != std::string_view::npos) {
    if (!ParseIPv6(addr, block.address)) return std::nullopt;
  } else {
    block.address.is_ipv4 = true;
    if (!ParseIPv4(addr, block.address.bytes.data())) return std::nullopt;
  }
  if (block.prefix_len && *block.prefix_len > block.address.Bits()) return std::nullopt;
  return block;
}

uint16_t Group(const Address& a, int i) {
  return static_cast<uint16_t>((a.bytes[2 * i] << 8) | a.bytes[2 * i + 1]);
}

std::string FormatIPv4(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

std::string FormatIPv6(const Address& a) {
  // The longest run of two or more zero groups, the leftmost on a tie.
  int best = -1;
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (Group(a, i) != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && Group(a, j) == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    const uint16_t g = Group(a, i);
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (g >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
  }
  return out;
}

void ClearHostBits(Address& a, int prefix_len) {
  const int bytes = a.is_ipv4 ? 4 : 16;
  for (int i = 0; i < bytes; ++i) {
    const int keep = prefix_len - 8 * i;
    if (keep >= 8) continue;
    if (keep <= 0) {
      a.bytes[i] = 0;
    } else {
      a.bytes[i] &= static_cast<uint8_t>(0xFF << (8 - keep));
    }
  }
}

// Whether `s` is the decimal text of an integer exactly as printing that
// integer gives it back: no sign "+", no leading zeros, no "-0", in range.
bool IsCanonicalDecimal(std::string_view s) {
  int64_t v;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  return std::to_string(v) == s;
}

}  // namespace

bool EmbedsIPv4(const Address& a) {
  if (a.is_ipv4) return false;
  for (int i = 0; i < 5; ++i) {
    if (Group(a, i) != 0) return false;
  }
  if (Group(a, 5) == 0xFFFF) return true;
  return Group(a, 5) == 0 && Group(a, 6) > 255;
}

std::string Format(const Address& a, bool mixed) {
  if (a.is_ipv4) return FormatIPv4(a.bytes.data());
  if (mixed && EmbedsIPv4(a)) {
    const std::string v4 = FormatIPv4(a.bytes.data() + 12);
    return Group(a, 5) == 0xFFFF ? "::ffff:" + v4 : "::" + v4;
  }
  return FormatIPv6(a);
}

CanonicalAddrResult CanonicalAddr(std::string_view text) {
  const auto block = Parse(text, kAddressParams);
  if (!block) return {};
  return {Format(block->address, /*mixed=*/true), block->address.is_ipv4, true};
}

std::optional<Block> ParseCIDR(std::string_view text) {
  auto block = Parse(text, kNetworkParams);
  if (block && block->prefix_len) ClearHostBits(block->address, *block->prefix_len);
  return block;
}

CanonicalPrefixResult CanonicalPrefix(std::string_view text) {
  const size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (!IsCanonicalDecimal(text.substr(slash + 1))) return {};
  const auto block = ParseCIDR(text);
  if (!block || !block->prefix_len) return {};
  const int len = *block->prefix_len;
  return {Format(block->address, /*mixed=*/false) + "/" + std::to_string(len), len, true};
}

}  // namespace corvane::lib::ipaddress
