#include "lib/idtype/idtype.h"

#include <openssl/evp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include <re2/re2.h>

#include "lib/base/no_destructor.h"
#include "lib/ipaddress/ipaddress.h"
#include "lib/normalize/normalize.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::idtype {
namespace {

constexpr std::string_view kEmailPattern =
    R"(^[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
    R"(@(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?\.)+[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?$)";
constexpr std::string_view kPhonePattern = R"(^\+?(?:[-\s()./]*\d){7,15}[-\s()./]*$)";
#define CORVANE_UUID_HYPHENATED \
  "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"
constexpr std::string_view kUUIDPattern = "^(?:(?:urn:uuid:)?" CORVANE_UUID_HYPHENATED
                                          "|\\{" CORVANE_UUID_HYPHENATED "\\}|[0-9a-fA-F]{32})$";
#undef CORVANE_UUID_HYPHENATED

constexpr std::string_view kID5Unrecognized = "ID5-UNRECOGNIZED-----------------------------w";

// The package's fixed values, made on first use; read-only afterwards.
struct State {
  errors::Error missing_separator;
  errors::Error too_short;
  errors::Error too_long;
  errors::Error cannot_parse_id;
  errors::Error cannot_parse_email;
  errors::Error cannot_parse_phone;
  errors::Error cannot_infer_id;
  std::optional<Registry> registry;
};

const State& S();

std::unique_ptr<RE2> MustCompile(std::string_view pattern) {
  auto re = std::make_unique<RE2>(pattern);
  if (!re->ok()) errors::Panic(errors::New("idtype: bad pattern {}: {}", std::string(pattern), re->error()));
  return re;
}

// The UUID pattern, compiled once per thread. An RE2 object is safe to
// share, but every search takes a lock on its shared cache, and the
// scanner's workers match identifiers on every record: each worker keeps a
// copy of its own so that they never wait on one another.
enum class Pattern { kUUID };

const RE2& PerThread(Pattern which) {
  static constexpr std::string_view kPatterns[] = {kUUIDPattern};
  thread_local std::unique_ptr<RE2> compiled[std::size(kPatterns)];
  auto& re = compiled[static_cast<size_t>(which)];
  if (re == nullptr) re = MustCompile(kPatterns[static_cast<size_t>(which)]);
  return *re;
}

// The classes of bytes for the raw e-mail check: kAtom for the bytes of
// the local part's atoms (letters, digits and !#$%&'*+/=?^_`{|}~-),
// kDomain for the bytes of a domain label (letters, digits and "-").
enum : uint8_t { kAtom = 1, kDomain = 2 };

constexpr std::array<uint8_t, 256> kEmailClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) table[static_cast<size_t>(c)] = kAtom | kDomain;
  }
  for (char c : std::string_view("!#$%&'*+/=?^_`{|}~-")) table[static_cast<unsigned char>(c)] |= kAtom;
  table['-'] |= kDomain;
  return table;
}();

// kEmailPattern, matched by hand: atoms of letters, digits and
// !#$%&'*+/=?^_`{|}~- joined by single dots, "@", then two or more labels
// joined by dots, each of letters, digits and hyphens that neither begins nor
// ends with a hyphen. Raw identifier lines are matched one by one, and this
// costs a fraction of the regular expression's search; the tests hold the two
// to the same verdict.
bool MatchesEmailPattern(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (true) {  // an atom, then "." or "@"
    const auto* const atom = p;
    while (p < end && (kEmailClass[*p] & kAtom)) ++p;
    if (p == atom || p == end) return false;
    if (*p++ == '@') break;
    if (p[-1] != '.') return false;
  }
  size_t dots = 0;
  while (true) {  // a label, then "." or the end
    const auto* const label = p;
    while (p < end && (kEmailClass[*p] & kDomain)) ++p;
    if (p == label || *label == '-' || p[-1] == '-') return false;
    if (p == end) return dots >= 1;
    if (*p++ != '.') return false;
    ++dots;
  }
}

// kPhonePattern, matched by hand: an optional "+" first, then 7 to 15 digits
// among the separators - ( ) . / tab, line feed, form feed, carriage return
// and space.
bool MatchesPhonePattern(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  int digits = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (std::string_view("-()./\t\n\f\r ").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digits >= 7 && digits <= 15;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Byte-wise tests on eight bytes at once.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte b of `x` with lo < b < hi, for 0 <= lo, hi <=
// 128; bytes of 0x80 and above give none. No byte carries into the next.
constexpr uint64_t Between(uint64_t x, uint64_t lo, uint64_t hi) {
  const uint64_t low7 = x & (kOnes * 127);
  return (kOnes * (127 + hi) - low7) & ~x & (low7 + kOnes * (127 - lo)) & kHighs;
}

// Whether every byte of `v` is a hexadecimal digit of either case, checked
// sixteen bytes (then a word) at a time. With `lower`, the digits are also
// written there in lower case (v.size() bytes).
bool HexDigits(std::string_view v, char* lower) {
  size_t i = 0;
#if defined(__SSE2__)
  // As signed bytes, the bytes of 0x80 and above are below '0' and 'a'.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= v.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i));
    const __m128i digits =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i folded = _mm_or_si128(x, case_bit);  // only A-F and a-f land on a-f
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digits, letters)) != 0xFFFF) return false;
    if (lower != nullptr) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + i), _mm_or_si128(x, _mm_and_si128(letters, case_bit)));
    }
  }
#endif
  for (; i + 8 <= v.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, v.data() + i, 8);
    const uint64_t digits = Between(x, '0' - 1, '9' + 1);
    const uint64_t letters = Between(x | (kOnes * 0x20), 'a' - 1, 'f' + 1);
    if ((digits | letters) != kHighs) return false;
    if (lower != nullptr) {
      x |= Between(x, 'A' - 1, 'F' + 1) >> 2;  // 0x20 on the upper-case letters
      std::memcpy(lower + i, &x, 8);
    }
  }
  for (; i < v.size(); ++i) {
    if (!IsHex(v[i])) return false;
    if (lower != nullptr) lower[i] = LowerASCII(v[i]);
  }
  return true;
}

// The `n` bytes at `in` as 2 * n lower-case hex digits at `out`, sixteen
// bytes at a time.
void HexEncode(const unsigned char* in, size_t n, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i past_nine = _mm_set1_epi8('a' - '0' - 10);
  auto digits = [&](__m128i nibbles) {
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), past_nine));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
    const __m128i lo = _mm_and_si128(v, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), digits(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), digits(_mm_unpackhi_epi8(hi, lo)));
  }
#endif
  static constexpr char kDigits[] = "0123456789abcdef";
  for (; i < n; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0xF];
  }
}

// `prefix`, ":" and the SHA-256 of `data` as 64 lower-case hex digits,
// into `out`. Each thread keeps its own digest context and the fetched
// algorithm, so a worker hashing raw identifiers sets neither up again for
// every one. The algorithm comes from a library context of the thread's
// own: each EVP_DigestInit_ex2 takes and drops a reference to it, and one
// algorithm object shared by every thread (the default context's) would
// have the scanner's workers write its reference count in turns at every
// record.
void PrefixedSha256Hex(std::string_view prefix, std::string_view data, std::string& out) {
  struct Hasher {
    OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
    EVP_MD* md = lib != nullptr ? EVP_MD_fetch(lib, "SHA256", nullptr) : nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Hasher() {
      EVP_MD_CTX_free(ctx);
      EVP_MD_free(md);
      OSSL_LIB_CTX_free(lib);
    }
  };
  thread_local Hasher h;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (h.md == nullptr || h.ctx == nullptr || EVP_DigestInit_ex2(h.ctx, h.md, nullptr) != 1 ||
      EVP_DigestUpdate(h.ctx, data.data(), data.size()) != 1 || EVP_DigestFinal_ex(h.ctx, digest, &len) != 1) {
    errors::Panic(errors::New("idtype: SHA-256 failed"));
  }
  out.resize(prefix.size() + 1 + 2 * len);
  std::memcpy(out.data(), prefix.data(), prefix.size());
  out[prefix.size()] = ':';
  HexEncode(digest, len, out.data() + prefix.size() + 1);
}

// A single-quoted SQL string literal.
std::string SqlString(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// ---- value rules ----

std::optional<std::string> ParseHexDigest(std::string_view v, size_t size) {
  if (v.size() != size) return std::nullopt;
  std::string out(size, '\0');
  if (!HexDigits(v, out.data())) return std::nullopt;
  return out;
}

std::optional<std::string> ParseSha256Hash(std::string_view v) { return ParseHexDigest(v, 64); }
std::optional<std::string> ParseSha1Hash(std::string_view v) { return ParseHexDigest(v, 40); }
bool CheckSha256Hash(std::string_view v) { return v.size() == 64 && HexDigits(v, nullptr); }
bool CheckSha1Hash(std::string_view v) { return v.size() == 40 && HexDigits(v, nullptr); }

std::optional<std::string> ParseUUID(std::string_view v) {
  if (!RE2::FullMatch(v, PerThread(Pattern::kUUID))) return std::nullopt;
  std::string hex;
  hex.reserve(32);
  for (char c : v.starts_with("urn:uuid:") ? v.substr(9) : v) {
    if (IsHex(c)) hex += LowerASCII(c);
  }
  // Only hex digits, hyphens and the braces remain after the prefix.
  if (hex.size() != 32) return std::nullopt;
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::optional<std::string> ParseUUIDOrSha256(std::string_view v) {
  if (auto u = ParseUUID(v)) return u;
  return ParseSha256Hash(v);
}

// 36 characters of unpadded URL-safe base64: a 27-byte payload.
std::optional<std::string> ParseQZYDerivedID(std::string_view v) {
  if (v.size() != 36) return std::nullopt;
  for (char c : v) {
    if (!IsAlnum(c) && c != '-' && c != '_') return std::nullopt;
  }
  return std::string(v);
}

std::optional<std::string> ParseQZYID(std::string_view v) {
  if (auto u = ParseUUID(v)) return u;
  return ParseQZYDerivedID(v);
}

std::optional<std::string> ParseVisitor(std::string_view v) {
  if (v.size() != 22 && v.size() != 27) return std::nullopt;
  for (char c : v) {
    if (!IsAlnum(c)) return std::nullopt;
  }
  return std::string(v);
}

std::optional<std::string> ParseNetid(std::string_view v) {
  if (v.size() != 70) return std::nullopt;
  for (char c : v) {
    if (!IsAlnum(c) && c != '_' && c != '-') return std::nullopt;
  }
  return std::string(v);
}

std::optional<std::string> ParsePostalCode(std::string_view v) {
  if (unicode::RuneCount(v) > 10) return std::nullopt;
  bool any = false;
  for (char c : v) any = any || IsAlnum(c);
  if (!any) return std::nullopt;
  std::string out;
  for (char c : unicode::ToLower(v)) {
    if (IsAlnum(c)) out += c;
  }
  return out;
}

std::optional<std::string> ParseID5(std::string_view v) {
  if (!v.starts_with("ID5-") || unicode::RuneCount(v) != 46 || v == kID5Unrecognized) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> ParseIPv4(std::string_view v) {
  const auto addr = ipaddress::CanonicalAddr(v);
  if (addr.ok) {
    if (!addr.is_ipv4) return std::nullopt;
    return addr.text;
  }
  return ParseSha256Hash(v);
}

std::optional<std::string> ParseIPv6Address(std::string_view v) {
  const auto addr = ipaddress::CanonicalAddr(v);
  if (addr.ok) {
    if (addr.is_ipv4) return std::nullopt;
    return addr.text;
  }
  return ParseSha256Hash(v);
}

std::optional<std::string> ParseIPv6(std::string_view v) {
  // An IPv4 network never has one of these lengths.
  const auto prefix = ipaddress::CanonicalPrefix(v);
  if (prefix.ok) {
    for (int len : kIpv6PrefixLens) {
      if (prefix.prefix_len == len) return prefix.text;
    }
  }
  return ParseIPv6Address(v);
}

std::optional<std::string> AnyValue(std::string_view v) { return std::string(v); }
bool CheckAnyValue(std::string_view) { return true; }

// ---- SQL fragments ----

QueryBuilder LabelledQuery(std::string function, std::string prefix, std::string label) {
  return [function = std::move(function), prefix = SqlString(prefix), label = SqlString(label)](
             std::string_view column) {
    return function + "(" + prefix + ", " + std::string(column) + ", " + label + ")";
  };
}

QueryBuilder ColumnQuery(std::string function) {
  return [function = std::move(function)](std::string_view column) {
    return function + "(" + std::string(column) + ")";
  };
}

// The fast check of a value rule, where there is one.
ValueCheck CheckOf(std::optional<std::string> (*rule)(std::string_view)) {
  if (rule == ParseSha256Hash) return CheckSha256Hash;
  if (rule == ParseSha1Hash) return CheckSha1Hash;
  return nullptr;
}

IdentifierType Labelled(std::string prefix, std::string label, bool matchable,
                        std::optional<std::string> (*rule)(std::string_view), std::string function, Scope scope) {
  QueryBuilder query = LabelledQuery(std::move(function), prefix, label);
  return IdentifierType(std::move(prefix), std::move(label), matchable, rule, std::move(query), scope,
                        CheckOf(rule));
}

IdentifierType Columned(std::string prefix, std::string label, bool matchable,
                        std::optional<std::string> (*rule)(std::string_view), std::string function, Scope scope) {
  return IdentifierType(std::move(prefix), std::move(label), matchable, rule, ColumnQuery(std::move(function)),
                        scope, CheckOf(rule));
}

// FromEmail and FromPhone into `out`; false (and `out` as it was) when the
// text is not of their kind.
bool HashEmail(std::string_view email, std::string& out) {
  if (!MatchesEmailPattern(email)) return false;
  // The e-mail pattern admits only ASCII and no white space, so normalize::Email
  // (trim, lower-case) comes down to ASCII lower case here, eight bytes at a
  // time; done in a buffer of the thread's own, it makes nothing on the heap.
  thread_local std::string normalized;
  normalized.resize(email.size());
  char* const lower = normalized.data();
  size_t i = 0;
  for (; i + 8 <= email.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, email.data() + i, 8);
    x |= Between(x, 'A' - 1, 'Z' + 1) >> 2;  // 0x20 on the upper-case letters
    std::memcpy(lower + i, &x, 8);
  }
  for (; i < email.size(); ++i) lower[i] = LowerASCII(email[i]);
  PrefixedSha256Hex("e", normalized, out);
  return true;
}

bool HashPhone(std::string_view phone, std::string& out) {
  if (!MatchesPhonePattern(phone)) return false;
  std::string digits = "+";
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  PrefixedSha256Hex("p", digits, out);
  return true;
}

}  // namespace

std::string_view RawEmailPattern() { return kEmailPattern; }
std::string_view RawPhonePattern() { return kPhonePattern; }
std::string_view RawUUIDPattern() { return kUUIDPattern; }

std::string_view ID::Prefix() const { return Split(text_).first; }

IdentifierType CustomType(std::string prefix, std::string label) {
  QueryBuilder query = [p = SqlString(prefix)](std::string_view column) {
    return "STRUCT(get_id(" + p + ", " + std::string(column) + ") AS id, CAST(NULL AS STRING) AS error)";
  };
  return IdentifierType(std::move(prefix), std::move(label), false, AnyValue, std::move(query), kScopeTertiary,
                        CheckAnyValue);
}

std::vector<IdentifierType> DefaultKinds() {
  std::vector<IdentifierType> kinds;
  kinds.reserve(39);
  kinds.push_back(Labelled("e", "email", true, ParseSha256Hash, "parse_sha256", kScopePrimary));
  kinds.push_back(Labelled("p", "phone", true, ParseSha256Hash, "parse_sha256", kScopeTertiary));
  kinds.push_back(Labelled("a", "idfa", true, ParseUUIDOrSha256, "parse_maid", kScopeTertiary));
  kinds.push_back(Labelled("g", "gaid", true, ParseUUIDOrSha256, "parse_maid", kScopeTertiary));
  kinds.push_back(Columned("v", "vid", false, ParseVisitor, "parse_visitor", kScopePrimary));
  kinds.push_back(Columned("i4", "ipv4", true, ParseIPv4, "parse_ipv4", kScopeTertiary));
  kinds.push_back(Columned("i6", "ipv6", true, ParseIPv6, "parse_ipv6_or_network", kScopeTertiary));
  kinds.push_back(Labelled("s", "tifa", true, ParseUUID, "parse_uuid", kScopeTertiary));
  kinds.push_back(Labelled("r", "rida", true, ParseUUID, "parse_uuid", kScopeTertiary));
  kinds.push_back(Labelled("f", "afai", true, ParseUUID, "parse_uuid", kScopeTertiary));
  kinds.push_back(Columned("n", "netid", true, ParseNetid, "parse_netid", kScopeTertiary));
  kinds.push_back(Columned("z", "postal_code", true, ParsePostalCode, "parse_postal_code", kScopeTertiary));
  kinds.push_back(Columned("id5", "id5", true, ParseID5, "parse_id5", kScopeTertiary));
  kinds.push_back(Labelled("utiq", "utiq", true, ParseUUID, "parse_uuid", kScopeTertiary));
  kinds.push_back(CustomType("c", "cid"));
  for (int i = 1; i <= 19; ++i) kinds.push_back(CustomType("c" + std::to_string(i), "cid" + std::to_string(i)));
  kinds.push_back(Labelled("o", "qzy", false, ParseQZYID, "parse_qzy", kScopePrimary));
  kinds.push_back(Labelled("oh", "qzy_household", false, ParseQZYID, "parse_qzy", kScopePrimary));
  kinds.push_back(Labelled("op", "qzy_person", false, ParseQZYID, "parse_qzy", kScopePrimary));
  kinds.push_back(Columned("tul2", "tul2", false, ParseSha1Hash, "parse_tul2", kScopeTertiary));
  kinds.push_back(Columned("tul3", "tul3", false, ParseSha1Hash, "parse_tul3", kScopeTertiary));
  return kinds;
}

errors::Result<Registry> NewRegistry(std::vector<IdentifierType> kinds) {
  Registry r;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const IdentifierType& k = kinds[i];
    if (r.by_prefix_.contains(k.Prefix())) {
      return errors::Fail(errors::New("identifier prefix already registered: " + k.Prefix()));
    }
    if (r.by_label_.contains(k.Label())) {
      return errors::Fail(errors::New("identifier label already registered: " + k.Label()));
    }
    r.by_prefix_.emplace(k.Prefix(), i);
    r.by_label_.emplace(k.Label(), i);
  }
  r.prefix_slots_.resize(std::bit_ceil(2 * kinds.size() + 2));
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string& prefix = kinds[i].Prefix();
    if (prefix.size() > Registry::kPackedPrefixMax) continue;
    const uint64_t key = Registry::PackPrefix(prefix);
    r.prefix_slots_[r.PrefixSlotOf(key)] = Registry::PrefixSlot{key, static_cast<int>(i)};
  }
  r.all_ = std::move(kinds);
  return r;
}

uint64_t Registry::PackPrefix(std::string_view prefix) {
  uint64_t key = 0;
  std::memcpy(&key, prefix.data(), prefix.size());
  return key | (static_cast<uint64_t>(prefix.size()) << 56);
}

// The slot holding `key`, or the empty slot where it would go.
size_t Registry::PrefixSlotOf(uint64_t key) const {
  const size_t mask = prefix_slots_.size() - 1;
  size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
  while (prefix_slots_[i].index >= 0 && prefix_slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

const IdentifierType* Registry::ByPrefix(std::string_view prefix) const {
  if (prefix.size() <= kPackedPrefixMax) {
    if (prefix_slots_.empty()) return nullptr;
    const PrefixSlot& slot = prefix_slots_[PrefixSlotOf(PackPrefix(prefix))];
    return slot.index < 0 ? nullptr : &all_[static_cast<size_t>(slot.index)];
  }
  const auto it = by_prefix_.find(prefix);
  return it == by_prefix_.end() ? nullptr : &all_[it->second];
}

const IdentifierType* Registry::ByLabel(std::string_view label) const {
  const auto it = by_label_.find(label);
  return it == by_label_.end() ? nullptr : &all_[it->second];
}

Registry::Cut Registry::CutText(std::string_view text) const {
  const State& s = S();
  if (text.size() > kMaxIDLength) return Cut{.err = s.too_long};
  if (text.size() < kMinIDLength) return Cut{.err = s.too_short};
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return Cut{.err = s.missing_separator};
  const std::string_view prefix = text.substr(0, colon);
  const IdentifierType* kind = ByPrefix(prefix);
  if (kind == nullptr) return Cut{.err = errors::Error(std::make_shared<UnknownKindError>(std::string(prefix)))};
  return Cut{.kind = kind, .value = text.substr(colon + 1)};
}

namespace {

errors::Error CannotParse(const IdentifierType& kind) {
  return errors::New("{} of type {}", S().cannot_parse_id, kind.Label());
}

}  // namespace

errors::Result<ID> Registry::Parse(std::string_view text) const {
  Cut cut = CutText(text);
  if (cut.err) return errors::Fail(std::move(cut.err));
  const IdentifierType& kind = *cut.kind;
  auto value = kind.parse_(cut.value);
  if (!value) return errors::Fail(CannotParse(kind));
  std::string id;
  id.reserve(kind.Prefix().size() + 1 + value->size());
  id.append(kind.Prefix()).append(1, ':').append(*value);
  return ID(std::move(id));
}

errors::Error Registry::Check(std::string_view text) const {
  Cut cut = CutText(text);
  if (cut.err) return std::move(cut.err);
  const IdentifierType& kind = *cut.kind;
  const bool ok = kind.check_ != nullptr ? kind.check_(cut.value) : kind.parse_(cut.value).has_value();
  return ok ? errors::Error() : CannotParse(kind);
}

errors::Result<ID> Registry::Infer(std::string_view text) const {
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon <= kMaxPrefixLength) return Parse(text);
  std::string id;
  if (HashEmail(text, id) || HashPhone(text, id)) return ID(std::move(id));
  return errors::Fail(S().cannot_infer_id);
}

bool Registry::IsPrefixed(std::string_view text) const {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon > kMaxPrefixLength) return false;
  return ByPrefix(text.substr(0, colon)) != nullptr;
}

std::optional<std::string> Registry::ParseQuery(std::string_view prefix, std::string_view column) const {
  const IdentifierType* kind = ByPrefix(prefix);
  if (kind == nullptr) return std::nullopt;
  return kind->ParseQuery(column);
}

std::string Registry::InferIDQuery(std::string_view column) const {
  return "infer_id(" + std::string(column) + ")";
}

std::string Registry::InferEmailQuery(std::string_view column) const {
  return "infer_email(" + std::string(column) + ")";
}

std::string Registry::InferPhoneQuery(std::string_view column) const {
  return "infer_phone(" + std::string(column) + ")";
}


errors::Error Registry::InferInto(std::string_view text, std::string& out) const {
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon <= kMaxPrefixLength) {
    auto id = Parse(text);
    if (!id) return id.error();
    out.assign(id->String());
    return errors::Error();
  }
  if (HashEmail(text, out) || HashPhone(text, out)) return errors::Error();
  return S().cannot_infer_id;
}

errors::Result<ID> FromEmail(std::string_view email) {
  std::string id;
  if (!HashEmail(email, id)) return errors::Fail(S().cannot_parse_email);
  return ID(std::move(id));
}

errors::Result<ID> FromPhone(std::string_view phone) {
  std::string id;
  if (!HashPhone(phone, id)) return errors::Fail(S().cannot_parse_phone);
  return ID(std::move(id));
}

std::pair<std::string_view, std::string_view> Split(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

namespace {

State Build() {
  State state;
  state.missing_separator = errors::New("identifier should have a colon separator");
  state.too_short = errors::New("identifier too short");
  state.too_long = errors::New("identifier too long");
  state.cannot_parse_id = errors::New("cannot parse ID");
  state.cannot_parse_email = errors::New("cannot parse email");
  state.cannot_parse_phone = errors::New("cannot parse phone number");
  state.cannot_infer_id = errors::New("cannot parse id");
  auto registry = NewRegistry(DefaultKinds());
  if (!registry) errors::Panic(errors::Wrap(registry.error(), "idtype: default registry"));
  state.registry = std::move(*registry);
  return state;
}

const State& S() {
  static const base::NoDestructor<State> state(Build());
  return *state;
}

}  // namespace

const Registry& DefaultRegistry() { return *S().registry; }

errors::Result<ID> Infer(std::string_view text) { return DefaultRegistry().Infer(text); }

const errors::Error& ErrMissingSeparator() { return S().missing_separator; }
const errors::Error& ErrTooShort() { return S().too_short; }
const errors::Error& ErrTooLong() { return S().too_long; }
const errors::Error& ErrCannotParseID() { return S().cannot_parse_id; }
const errors::Error& ErrCannotParseEmail() { return S().cannot_parse_email; }
const errors::Error& ErrCannotParsePhone() { return S().cannot_parse_phone; }
const errors::Error& ErrCannotInferID() { return S().cannot_infer_id; }

}  // namespace corvane::lib::idtype
