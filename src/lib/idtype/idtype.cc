#include "lib/idtype/idtype.h"

#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <re2/re2.h>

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

// Everything Setup() builds; read-only afterwards.
struct State {
  std::unique_ptr<RE2> email;
  std::unique_ptr<RE2> phone;
  std::unique_ptr<RE2> uuid;
  errors::Error missing_separator;
  errors::Error too_short;
  errors::Error too_long;
  errors::Error cannot_parse_id;
  errors::Error cannot_parse_email;
  errors::Error cannot_parse_phone;
  errors::Error cannot_infer_id;
  std::optional<Registry> registry;
};

std::atomic<const State*> g_state{nullptr};

const State& S() {
  const State* s = g_state.load(std::memory_order_acquire);
  if (s == nullptr) errors::Panic(errors::New("idtype: used before idtype::Setup()"));
  return *s;
}

std::unique_ptr<RE2> MustCompile(std::string_view pattern) {
  auto re = std::make_unique<RE2>(pattern);
  if (!re->ok()) errors::Panic(errors::New("idtype: bad pattern {}: {}", std::string(pattern), re->error()));
  return re;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    errors::Panic(errors::New("idtype: SHA-256 failed"));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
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
  for (char c : v) {
    if (!IsHex(c)) return std::nullopt;
  }
  return LowerASCII(v);
}

std::optional<std::string> ParseSha256Hash(std::string_view v) { return ParseHexDigest(v, 64); }
std::optional<std::string> ParseSha1Hash(std::string_view v) { return ParseHexDigest(v, 40); }

std::optional<std::string> ParseUUID(std::string_view v) {
  if (!RE2::FullMatch(v, *S().uuid)) return std::nullopt;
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

IdentifierType Labelled(std::string prefix, std::string label, bool matchable, ValueRule rule,
                        std::string function, Scope scope) {
  QueryBuilder query = LabelledQuery(std::move(function), prefix, label);
  return IdentifierType(std::move(prefix), std::move(label), matchable, std::move(rule), std::move(query), scope);
}

IdentifierType Columned(std::string prefix, std::string label, bool matchable, ValueRule rule,
                        std::string function, Scope scope) {
  return IdentifierType(std::move(prefix), std::move(label), matchable, std::move(rule),
                        ColumnQuery(std::move(function)), scope);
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
  return IdentifierType(std::move(prefix), std::move(label), false, AnyValue, std::move(query), kScopeTertiary);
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
  r.all_ = std::move(kinds);
  return r;
}

const IdentifierType* Registry::ByPrefix(std::string_view prefix) const {
  const auto it = by_prefix_.find(prefix);
  return it == by_prefix_.end() ? nullptr : &all_[it->second];
}

const IdentifierType* Registry::ByLabel(std::string_view label) const {
  const auto it = by_label_.find(label);
  return it == by_label_.end() ? nullptr : &all_[it->second];
}

errors::Result<ID> Registry::Parse(std::string_view text) const {
  const State& s = S();
  if (text.size() > kMaxIDLength) return errors::Fail(s.too_long);
  if (text.size() < kMinIDLength) return errors::Fail(s.too_short);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return errors::Fail(s.missing_separator);
  const std::string_view prefix = text.substr(0, colon);
  const IdentifierType* kind = ByPrefix(prefix);
  if (kind == nullptr) {
    return errors::Fail(errors::Error(std::make_shared<UnknownKindError>(std::string(prefix))));
  }
  auto value = kind->parse_(text.substr(colon + 1));
  if (!value) return errors::Fail(errors::New("{} of type {}", s.cannot_parse_id, kind->Label()));
  return ID(kind->Prefix() + ":" + *value);
}

errors::Result<ID> Registry::Infer(std::string_view text) const {
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon <= kMaxPrefixLength) return Parse(text);
  if (auto id = FromEmail(text)) return id;
  if (auto id = FromPhone(text)) return id;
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

errors::Result<ID> FromEmail(std::string_view email) {
  const State& s = S();
  if (!RE2::FullMatch(email, *s.email)) return errors::Fail(s.cannot_parse_email);
  return ID("e:" + Sha256Hex(normalize::Email(email)));
}

errors::Result<ID> FromPhone(std::string_view phone) {
  const State& s = S();
  if (!RE2::FullMatch(phone, *s.phone)) return errors::Fail(s.cannot_parse_phone);
  std::string digits = "+";
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return ID("p:" + Sha256Hex(digits));
}

std::pair<std::string_view, std::string_view> Split(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

void Setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto state = std::make_unique<State>();
    state->uuid = MustCompile(kUUIDPattern);
    state->missing_separator = errors::New("identifier should have a colon separator");
    state->too_short = errors::New("identifier too short");
    state->too_long = errors::New("identifier too long");
    state->email = MustCompile(kEmailPattern);
    state->phone = MustCompile(kPhonePattern);
    state->cannot_parse_id = errors::New("cannot parse ID");
    state->cannot_parse_email = errors::New("cannot parse email");
    state->cannot_parse_phone = errors::New("cannot parse phone number");
    state->cannot_infer_id = errors::New("cannot parse id");
    auto registry = NewRegistry(DefaultKinds());
    if (!registry) errors::Panic(errors::Wrap(registry.error(), "idtype: default registry"));
    state->registry = std::move(*registry);
    g_state.store(state.release(), std::memory_order_release);
  });
}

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
