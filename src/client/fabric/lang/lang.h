// In-memory audience expressions for evaluation against a cluster of linked
// profiles: one type per case and operator of fabric.Expr, each with a kind
// number, matchers that select expressions by kind, and the trait values of
// a cluster typed by the graph's trait schema.
#ifndef CORVANE_CLIENT_FABRIC_LANG_LANG_H_
#define CORVANE_CLIENT_FABRIC_LANG_LANG_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>
#include <re2/re2.h>

#include "fabric/profile.pb.h"
#include "fabric/v1/service.pb.h"
#include "lib/errors/errors.h"

namespace corvane::client::fabric::lang {

namespace errors = corvane::lib::errors;

// The kind of an expression type; also its bit in a matcher's mask.
using ExprKind = int;
inline constexpr ExprKind kExprKindCount = 53;

class Expr {
 public:
  virtual ~Expr() = default;
  virtual ExprKind Kind() const = 0;
  // A deep copy.
  virtual std::unique_ptr<Expr> Copy() const = 0;
};

// An owned operand that copies deeply.
class ExprPtr {
 public:
  ExprPtr() = default;
  template <typename T>
  ExprPtr(std::unique_ptr<T> e) : e_(std::move(e)) {}  // NOLINT: implicit on purpose
  ExprPtr(const ExprPtr& o) : e_(o.e_ ? o.e_->Copy() : nullptr) {}
  ExprPtr(ExprPtr&&) noexcept = default;
  ExprPtr& operator=(const ExprPtr& o) {
    if (this != &o) e_ = o.e_ ? o.e_->Copy() : nullptr;
    return *this;
  }
  ExprPtr& operator=(ExprPtr&&) noexcept = default;

  Expr* get() const { return e_.get(); }
  Expr* operator->() const { return e_.get(); }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  std::unique_ptr<Expr> e_;
};

using Regex = std::shared_ptr<const RE2>;

template <typename Derived, ExprKind K>
struct ExprOf : Expr {
  static constexpr ExprKind kKind = K;
  ExprKind Kind() const override { return K; }
  std::unique_ptr<Expr> Copy() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

#define CORVANE_LANG_ID_VALUE(Name, K) \
  struct Name final : ExprOf<Name, K> { \
    std::string ID;                     \
    std::string Value;                  \
  }
#define CORVANE_LANG_KEY_VALUE(Name, K) \
  struct Name final : ExprOf<Name, K> { \
    std::string Key;                    \
    std::string Value;                  \
  }
#define CORVANE_LANG_KEY(Name, K)       \
  struct Name final : ExprOf<Name, K> { \
    std::string Key;                    \
  }
#define CORVANE_LANG_KEY_VALUES(Name, K) \
  struct Name final : ExprOf<Name, K> {  \
    std::string Key;                     \
    std::vector<std::string> Values;     \
  }
#define CORVANE_LANG_KEY_REGEX(Name, K) \
  struct Name final : ExprOf<Name, K> { \
    std::string Key;                    \
    Regex Value;                        \
  }

struct AudienceExpr final : ExprOf<AudienceExpr, 0> {
  int64_t AudienceID = 0;
};
struct SourceExpr final : ExprOf<SourceExpr, 1> {
  int64_t SourceID = 0;
};
CORVANE_LANG_ID_VALUE(ProspectingEqualExpr, 2);
CORVANE_LANG_ID_VALUE(ProspectingNotEqualExpr, 3);
CORVANE_LANG_ID_VALUE(ProspectingLessThanExpr, 4);
CORVANE_LANG_ID_VALUE(ProspectingLessThanEqualExpr, 5);
CORVANE_LANG_ID_VALUE(ProspectingGreaterThanExpr, 6);
CORVANE_LANG_ID_VALUE(ProspectingGreaterThanEqualExpr, 7);
CORVANE_LANG_KEY(TraitExistsExpr, 8);
CORVANE_LANG_KEY_VALUE(TraitEqualExpr, 9);
CORVANE_LANG_KEY_VALUE(TraitNotEqualExpr, 10);
CORVANE_LANG_KEY_VALUE(TraitCiEqualExpr, 11);
CORVANE_LANG_KEY_VALUE(TraitContainsExpr, 12);
struct TraitListElementStringContainsExpr final : ExprOf<TraitListElementStringContainsExpr, 13> {
  std::string Key;
  std::string Value;
  std::string Delimiter;
};
struct TraitCiContainsExpr final : ExprOf<TraitCiContainsExpr, 14> {
  std::string Key;
  std::string OrigValue;
  Regex Value;
};
struct TraitListContainsAnyExpr final : ExprOf<TraitListContainsAnyExpr, 15> {
  std::string Key;
  std::vector<std::string> Values;
  std::string Delimiter;
};
CORVANE_LANG_KEY_REGEX(TraitRegexExpr, 16);
CORVANE_LANG_KEY_VALUES(TraitInExpr, 17);
CORVANE_LANG_KEY_VALUE(TraitLessThanExpr, 18);
CORVANE_LANG_KEY_VALUE(TraitLessThanEqualExpr, 19);
CORVANE_LANG_KEY_VALUE(TraitGreaterThanExpr, 20);
CORVANE_LANG_KEY_VALUE(TraitGreaterThanEqualExpr, 21);
struct AndExpr final : ExprOf<AndExpr, 22> {
  std::vector<ExprPtr> Operands;
};
struct OrExpr final : ExprOf<OrExpr, 23> {
  std::vector<ExprPtr> Operands;
};
struct NotExpr final : ExprOf<NotExpr, 24> {
  ExprPtr Operand;
};
struct MatchExpr final : ExprOf<MatchExpr, 25> {
  int64_t MatchID = 0;
};
struct IDTypeExpr final : ExprOf<IDTypeExpr, 26> {
  std::string Prefix;
};
struct EventHistoryExpr final : ExprOf<EventHistoryExpr, 27> {
  std::string EventType;
  int32_t RecencyDays = 0;
  int32_t FrequencyCount = 0;
  ExprPtr Condition;
};
CORVANE_LANG_KEY(PropertyExistsExpr, 28);
CORVANE_LANG_KEY_VALUE(PropertyEqualExpr, 29);
CORVANE_LANG_KEY_VALUE(PropertyNotEqualExpr, 30);
CORVANE_LANG_KEY_VALUE(PropertyCiEqualExpr, 31);
CORVANE_LANG_KEY_VALUE(PropertyLessThanExpr, 32);
CORVANE_LANG_KEY_VALUE(PropertyLessThanEqualExpr, 33);
CORVANE_LANG_KEY_VALUE(PropertyGreaterThanExpr, 34);
CORVANE_LANG_KEY_VALUE(PropertyGreaterThanEqualExpr, 35);
CORVANE_LANG_KEY_VALUE(PropertyContainsExpr, 36);
struct PropertyCiContainsExpr final : ExprOf<PropertyCiContainsExpr, 37> {
  std::string Key;
  std::string Value;
  Regex CiValue;
};
CORVANE_LANG_KEY_VALUES(PropertyListContainsAnyExpr, 38);
CORVANE_LANG_KEY_REGEX(PropertyRegexExpr, 39);
CORVANE_LANG_KEY_VALUES(PropertyInExpr, 40);
struct TrueExpr final : ExprOf<TrueExpr, 41> {};
struct FalseExpr final : ExprOf<FalseExpr, 42> {};
struct AudienceInExpr final : ExprOf<AudienceInExpr, 43> {
  std::vector<int64_t> AudienceIDs;
};
struct SourceInExpr final : ExprOf<SourceInExpr, 44> {
  std::vector<int64_t> SourceIDs;
};
struct MatchInExpr final : ExprOf<MatchInExpr, 45> {
  std::vector<int64_t> MatchIDs;
};
struct IDTypeInExpr final : ExprOf<IDTypeInExpr, 46> {
  std::vector<std::string> Prefixes;
};
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelEqualExpr, 47);
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelNotEqualExpr, 48);
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelLessThanExpr, 49);
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelLessThanEqualExpr, 50);
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelGreaterThanExpr, 51);
CORVANE_LANG_ID_VALUE(LookalikeAudienceModelGreaterThanEqualExpr, 52);

#undef CORVANE_LANG_ID_VALUE
#undef CORVANE_LANG_KEY_VALUE
#undef CORVANE_LANG_KEY
#undef CORVANE_LANG_KEY_VALUES
#undef CORVANE_LANG_KEY_REGEX

class Matcher {
 public:
  virtual ~Matcher() = default;
  // False for an absent expression.
  virtual bool Match(const Expr* expr) const = 0;
};

// A function that is a Matcher.
class MatchFn final : public Matcher {
 public:
  explicit MatchFn(std::function<bool(const Expr*)> fn) : fn_(std::move(fn)) {}
  bool Match(const Expr* expr) const override { return fn_(expr); }

 private:
  std::function<bool(const Expr*)> fn_;
};

// Matches expressions whose kind is one of `kinds`.
MatchFn TypeMatcher(std::initializer_list<ExprKind> kinds);

// The predefined matchers: every prospecting type (kinds 2 to 7), every
// lookalike-model type (kinds 47 to 52). Built on first use.
const Matcher& ProspectingMatcher();
const Matcher& LookalikeMatcher();

// A typed trait value.
using TraitValue = std::variant<bool, int64_t, double, std::string, std::vector<bool>, std::vector<int64_t>,
                                std::vector<double>, std::vector<std::string>>;

using ColumnType = ::corvane::fabric::v1::Graph_Schema_Column_Type;
// Trait key to the graph column type of its values.
using TraitSchema = std::unordered_map<std::string, ColumnType>;

class Cluster {
 public:
  // Types each trait by the schema and stores it under its key unless the key
  // already holds a value: the first trait that yields a value wins. A trait
  // whose key has no column type is stored as text; one whose value does not
  // convert stores nothing.
  void AppendTraits(const TraitSchema& schema, const google::protobuf::RepeatedPtrField<::fabric::Trait>& traits);

  std::set<std::string>& id_prefixes() { return id_prefixes_; }
  std::set<int32_t>& sources() { return sources_; }
  const std::map<std::string, TraitValue>& trait_values() const { return trait_values_; }

 private:
  std::set<std::string> id_prefixes_;
  std::set<int32_t> sources_;
  std::map<std::string, TraitValue> trait_values_;
};

// A signed 64-bit integer: an optional sign, then either decimal digits or
// "0x"/"0X" and hexadecimal digits. Nothing else (no blanks, no separators).
errors::Result<int64_t> ParseInt(std::string_view text);

// A 64-bit float: optional sign, decimal digits with optional fraction and
// exponent, "inf"/"infinity"/"nan" in any case, or hexadecimal digits with a
// mandatory binary exponent ("0x1.8p1"). Out of range fails.
errors::Result<double> ParseFloat(std::string_view text);

}  // namespace corvane::client::fabric::lang

#endif  // CORVANE_CLIENT_FABRIC_LANG_LANG_H_
