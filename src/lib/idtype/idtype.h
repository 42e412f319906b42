// Identifier kinds.
//
// An identifier is one text: a kind prefix, ":" and the kind's normalised
// value ("e:<sha-256 hex>", "i6:2001:db8::/64"). A `Registry` knows the kinds,
// checks and normalises prefixed identifiers, infers the kind of raw e-mail
// addresses and phone numbers (hashing them), and gives each kind's warehouse
// SQL fragment. The default registry of 39 kinds is built on first use (once,
// also under concurrent first use) and only read afterwards, from any thread.
#ifndef CORVANE_LIB_IDTYPE_IDTYPE_H_
#define CORVANE_LIB_IDTYPE_IDTYPE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::idtype {

// The values that the identifier SQL function library is rendered with.
inline constexpr std::string_view kKindSeparator = ":";
inline constexpr size_t kMinIDLength = 3;
inline constexpr size_t kMaxIDLength = 137;
inline constexpr size_t kMaxPrefixLength = 4;
// Prefix lengths of the IPv6 networks accepted by the "i6" kind, in the order
// they are tried.
inline constexpr std::array<int, 3> kIpv6PrefixLens = {64, 60, 56};

// Anchored patterns (RE2 syntax, which the warehouse also speaks) of a raw
// e-mail address, a raw phone number and the accepted UUID forms.
std::string_view RawEmailPattern();
std::string_view RawPhonePattern();
std::string_view RawUUIDPattern();

// "primary" or "tertiary".
using Scope = std::string_view;
inline constexpr Scope kScopePrimary = "primary";
inline constexpr Scope kScopeTertiary = "tertiary";

// One identifier text, prefix ":" value. Made only by a registry.
class ID {
 public:
  ID() = default;
  const std::string& String() const { return text_; }
  // The text, moved out; the ID is left empty.
  std::string TakeString() && { return std::move(text_); }
  // The text before the first ":" (empty when there is none).
  std::string_view Prefix() const;
  friend bool operator==(const ID&, const ID&) = default;

 private:
  friend class Registry;
  friend errors::Result<ID> FromEmail(std::string_view);
  friend errors::Result<ID> FromPhone(std::string_view);
  explicit ID(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A kind's value rule: the normalised value, or nullopt when rejected.
using ValueRule = std::function<std::optional<std::string>(std::string_view value)>;
// Whether a kind's value rule accepts a value, without making the normalised
// value; a fast path for the rules that can tell (none: ask the rule).
using ValueCheck = bool (*)(std::string_view value);
// A kind's SQL fragment for a column expression.
using QueryBuilder = std::function<std::string(std::string_view column)>;

class IdentifierType {
 public:
  IdentifierType(std::string prefix, std::string label, bool matchable, ValueRule parse,
                 QueryBuilder parse_query, Scope scope, ValueCheck check = nullptr)
      : prefix_(std::move(prefix)),
        label_(std::move(label)),
        matchable_(matchable),
        parse_(std::move(parse)),
        check_(check),
        parse_query_(std::move(parse_query)),
        scope_(scope) {}

  const std::string& Prefix() const { return prefix_; }
  const std::string& Label() const { return label_; }
  bool Matchable() const { return matchable_; }
  Scope GetScope() const { return scope_; }
  // The SQL fragment that checks and normalises the values of `column` (an
  // SQL expression, inserted as it is) and yields the pair (id, error).
  std::string ParseQuery(std::string_view column) const { return parse_query_(column); }

 private:
  friend class Registry;
  std::string prefix_;
  std::string label_;
  bool matchable_;
  ValueRule parse_;
  ValueCheck check_;
  QueryBuilder parse_query_;
  Scope scope_;
};

// A custom kind: any value, unchanged; tertiary, not matchable; its SQL
// builds the identifier from the raw value without a check.
IdentifierType CustomType(std::string prefix, std::string label);

// The 39 kinds of the default registry, in registry order.
std::vector<IdentifierType> DefaultKinds();

// The error of an unregistered prefix: "unknown kind '<prefix>'".
class UnknownKindError final : public errors::ErrorNode {
 public:
  explicit UnknownKindError(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string Message() const override { return "unknown kind '" + prefix_ + "'"; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
};

class Registry {
 public:
  // Checks and normalises a prefixed identifier. Failures, first one wins:
  // "identifier too long", "identifier too short", "identifier should have a
  // colon separator", "unknown kind '<prefix>'", "cannot parse ID of type
  // <label>" (which unwraps to ErrCannotParseID()).
  errors::Result<ID> Parse(std::string_view text) const;
  // Parse's verdict without making the identifier: no error exactly when
  // Parse succeeds, else the error Parse gives. For callers that only need
  // to know (the identifier text's prefix is then its kind's prefix).
  errors::Error Check(std::string_view text) const;
  // A text whose first ":" stands at byte 0 to 4 goes to Parse; else a raw
  // e-mail address, else a raw phone number; else "cannot parse id".
  errors::Result<ID> Infer(std::string_view text) const;
  // Infer's identifier written into `out`, whose memory is used again (a
  // decoder's record); `out` is left as it was on failure.
  errors::Error InferInto(std::string_view text, std::string& out) const;
  // Whether the text starts with a registered prefix and ":" within its first
  // five bytes.
  bool IsPrefixed(std::string_view text) const;

  // The kinds in registration order.
  const std::vector<IdentifierType>& All() const { return all_; }
  // Looks the prefix up without making a key.
  const IdentifierType* ByPrefix(std::string_view prefix) const;
  const IdentifierType* ByLabel(std::string_view label) const;

  // SQL of the identifier function library: parsing one kind (nullopt for an
  // unknown prefix), general inference, and e-mail and phone inference (raw
  // or already hashed values).
  std::optional<std::string> ParseQuery(std::string_view prefix, std::string_view column) const;
  std::string InferIDQuery(std::string_view column) const;
  std::string InferEmailQuery(std::string_view column) const;
  std::string InferPhoneQuery(std::string_view column) const;

 private:
  friend errors::Result<Registry> NewRegistry(std::vector<IdentifierType> kinds);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Index = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;

  // Parse and Check up to the value rule: the kind and the value, or the
  // failure.
  struct Cut {
    const IdentifierType* kind = nullptr;
    std::string_view value;
    errors::Error err;
  };
  Cut CutText(std::string_view text) const;

  // Prefixes of up to 7 bytes packed into one word with their length, in an
  // open-addressed table of kind indexes (-1: empty); longer ones are only
  // in by_prefix_.
  struct PrefixSlot {
    uint64_t key = 0;
    int index = -1;
  };
  static constexpr size_t kPackedPrefixMax = 7;
  static uint64_t PackPrefix(std::string_view prefix);
  size_t PrefixSlotOf(uint64_t key) const;

  std::vector<IdentifierType> all_;
  Index by_prefix_;
  Index by_label_;
  std::vector<PrefixSlot> prefix_slots_;  // a power of two in size
};

// Builds a registry; a repeated prefix fails with "identifier prefix already
// registered: <prefix>", then a repeated label with "identifier label already
// registered: <label>".
errors::Result<Registry> NewRegistry(std::vector<IdentifierType> kinds);

// The default registry, built on first use.
const Registry& DefaultRegistry();

// DefaultRegistry().Infer(text).
errors::Result<ID> Infer(std::string_view text);

// A raw e-mail address (the whole text must match RawEmailPattern()) as "e:"
// and the hex SHA-256 of the address trimmed and lower-cased; otherwise
// "cannot parse email".
errors::Result<ID> FromEmail(std::string_view email);

// A raw phone number (matching RawPhonePattern()) as "p:" and the hex SHA-256
// of "+" and its digits; otherwise "cannot parse phone number".
errors::Result<ID> FromPhone(std::string_view phone);

// Cuts at the first ":"; a text without ":" gives two empty texts.
std::pair<std::string_view, std::string_view> Split(std::string_view text);

// Error values made once with the registry, compared by identity.
const errors::Error& ErrMissingSeparator();  // "identifier should have a colon separator"
const errors::Error& ErrTooShort();          // "identifier too short"
const errors::Error& ErrTooLong();           // "identifier too long"
const errors::Error& ErrCannotParseID();     // "cannot parse ID"
const errors::Error& ErrCannotParseEmail();  // "cannot parse email"
const errors::Error& ErrCannotParsePhone();  // "cannot parse phone number"
const errors::Error& ErrCannotInferID();     // "cannot parse id"

}  // namespace corvane::lib::idtype

#endif  // CORVANE_LIB_IDTYPE_IDTYPE_H_
