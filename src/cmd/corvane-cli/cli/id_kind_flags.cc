#include "cmd/corvane-cli/cli/id_kind_flags.h"

#include <utility>

#include "lib/idtype/idtype.h"

namespace corvane::cli {
namespace {

using ::fabric::IdKind;

// The registry's kinds in registry order, each with its command-line name
// (the kind's label), its prefix, its value in the API and whether it is
// matchable. Built on first use.
struct KindRow {
  std::string label;
  std::string prefix;
  IdKind kind;
  bool matchable;
};

// The API value of each label. The custom ids jump after cid9: cid10 is 25.
IdKind KindOfLabel(std::string_view label) {
  static const std::vector<std::pair<std::string, IdKind>> names = [] {
    std::vector<std::pair<std::string, IdKind>> out = {
        {"email", ::fabric::ID_KIND_EMAIL_HASH},   {"phone", ::fabric::ID_KIND_PHONE_NUMBER},
        {"idfa", ::fabric::ID_KIND_APPLE_IDFA},    {"gaid", ::fabric::ID_KIND_GOOGLE_GAID},
        {"vid", ::fabric::ID_KIND_VISITOR_ID},     {"ipv4", ::fabric::ID_KIND_IPV4},
        {"ipv6", ::fabric::ID_KIND_IPV6},          {"tifa", ::fabric::ID_KIND_SAMSUNG_TIFA},
        {"rida", ::fabric::ID_KIND_ROKU_RIDA},     {"afai", ::fabric::ID_KIND_AMAZON_AFAI},
        {"netid", ::fabric::ID_KIND_NETID},        {"postal_code", ::fabric::ID_KIND_POSTAL_CODE},
        {"id5", ::fabric::ID_KIND_ID5},            {"utiq", ::fabric::ID_KIND_UTIQ},
        {"cid", ::fabric::ID_KIND_CUSTOM_ID},
    };
    for (int i = 1; i <= 9; ++i) {
      out.emplace_back("cid" + std::to_string(i), static_cast<IdKind>(::fabric::ID_KIND_CUSTOM_ID_1 + i - 1));
    }
    for (int i = 10; i <= 19; ++i) {
      out.emplace_back("cid" + std::to_string(i), static_cast<IdKind>(::fabric::ID_KIND_CUSTOM_ID_10 + i - 10));
    }
    out.insert(out.end(), {{"qzy", ::fabric::ID_KIND_QZY},
                           {"qzy_household", ::fabric::ID_KIND_QZY_HOUSEHOLD},
                           {"qzy_person", ::fabric::ID_KIND_QZY_PERSON},
                           {"tul2", ::fabric::ID_KIND_TUL2},
                           {"tul3", ::fabric::ID_KIND_TUL3}});
    return out;
  }();
  for (const auto& [name, kind] : names) {
    if (name == label) return kind;
  }
  return ::fabric::ID_KIND_UNKNOWN;
}

const std::vector<KindRow>& Rows() {
  static const std::vector<KindRow> rows = [] {
    std::vector<KindRow> out;
    for (const lib::idtype::IdentifierType& type : lib::idtype::DefaultKinds()) {
      out.push_back({type.Label(), type.Prefix(), KindOfLabel(type.Label()), type.Matchable()});
    }
    return out;
  }();
  return rows;
}

}  // namespace

std::string IDKindFlag::String() const { return ::fabric::IdKind_Name(id_kind); }

IdKind IdentifierKindFromString(std::string_view name) {
  for (const KindRow& row : Rows()) {
    if (row.label == name) return row.kind;
  }
  return ::fabric::ID_KIND_UNKNOWN;
}

IdKind ProtoIdKindFromPrefix(std::string_view prefix) {
  for (const KindRow& row : Rows()) {
    if (row.prefix == prefix) return row.kind;
  }
  return ::fabric::ID_KIND_UNKNOWN;
}

std::vector<IdKind> ProtoIdKindsFromPrefixes(const std::vector<std::string>& prefixes) {
  std::vector<IdKind> out;
  out.reserve(prefixes.size());
  for (const std::string& prefix : prefixes) out.push_back(ProtoIdKindFromPrefix(prefix));
  return out;
}

std::vector<IdKind> IdKindFlagsToProto(const std::vector<IDKindFlag>& flags, bool matchable_only) {
  if (!flags.empty()) {
    std::vector<IdKind> out;
    out.reserve(flags.size());
    for (const IDKindFlag& flag : flags) out.push_back(flag.id_kind);
    return out;
  }
  std::vector<std::string> prefixes;
  for (const KindRow& row : Rows()) {
    if (!matchable_only || row.matchable) prefixes.push_back(row.prefix);
  }
  return ProtoIdKindsFromPrefixes(prefixes);
}

}  // namespace corvane::cli

namespace corvane::lib::cli {

template <>
errors::Result<corvane::cli::IDKindFlag> ParseValue<corvane::cli::IDKindFlag>(std::string_view text) {
  ::fabric::IdKind kind = corvane::cli::IdentifierKindFromString(text);
  if (kind == ::fabric::ID_KIND_UNKNOWN) return errors::Fail(errors::New("parse identifier kind '{}'", text));
  return corvane::cli::IDKindFlag{kind};
}

}  // namespace corvane::lib::cli
