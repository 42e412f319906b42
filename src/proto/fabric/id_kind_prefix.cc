#include "proto/fabric/id_kind_prefix.h"

#include <array>

namespace corvane::proto::fabric {
namespace {

using ::fabric::IdKind;

constexpr std::array<IdKindPrefix, 39> kPrefixes = {{
    {"e", ::fabric::ID_KIND_EMAIL_HASH},
    {"a", ::fabric::ID_KIND_APPLE_IDFA},
    {"g", ::fabric::ID_KIND_GOOGLE_GAID},
    {"c", ::fabric::ID_KIND_CUSTOM_ID},
    {"v", ::fabric::ID_KIND_VISITOR_ID},
    {"i4", ::fabric::ID_KIND_IPV4},
    {"i6", ::fabric::ID_KIND_IPV6},
    {"s", ::fabric::ID_KIND_SAMSUNG_TIFA},
    {"r", ::fabric::ID_KIND_ROKU_RIDA},
    {"f", ::fabric::ID_KIND_AMAZON_AFAI},
    {"p", ::fabric::ID_KIND_PHONE_NUMBER},
    {"n", ::fabric::ID_KIND_NETID},
    {"z", ::fabric::ID_KIND_POSTAL_CODE},
    {"id5", ::fabric::ID_KIND_ID5},
    {"utiq", ::fabric::ID_KIND_UTIQ},
    {"c1", ::fabric::ID_KIND_CUSTOM_ID_1},
    {"c2", ::fabric::ID_KIND_CUSTOM_ID_2},
    {"c3", ::fabric::ID_KIND_CUSTOM_ID_3},
    {"c4", ::fabric::ID_KIND_CUSTOM_ID_4},
    {"c5", ::fabric::ID_KIND_CUSTOM_ID_5},
    {"c6", ::fabric::ID_KIND_CUSTOM_ID_6},
    {"c7", ::fabric::ID_KIND_CUSTOM_ID_7},
    {"c8", ::fabric::ID_KIND_CUSTOM_ID_8},
    {"c9", ::fabric::ID_KIND_CUSTOM_ID_9},
    {"c10", ::fabric::ID_KIND_CUSTOM_ID_10},
    {"c11", ::fabric::ID_KIND_CUSTOM_ID_11},
    {"c12", ::fabric::ID_KIND_CUSTOM_ID_12},
    {"c13", ::fabric::ID_KIND_CUSTOM_ID_13},
    {"c14", ::fabric::ID_KIND_CUSTOM_ID_14},
    {"c15", ::fabric::ID_KIND_CUSTOM_ID_15},
    {"c16", ::fabric::ID_KIND_CUSTOM_ID_16},
    {"c17", ::fabric::ID_KIND_CUSTOM_ID_17},
    {"c18", ::fabric::ID_KIND_CUSTOM_ID_18},
    {"c19", ::fabric::ID_KIND_CUSTOM_ID_19},
    {"tul2", ::fabric::ID_KIND_TUL2},
    {"tul3", ::fabric::ID_KIND_TUL3},
    {"o", ::fabric::ID_KIND_QZY},
    {"oh", ::fabric::ID_KIND_QZY_HOUSEHOLD},
    {"op", ::fabric::ID_KIND_QZY_PERSON},
}};

}  // namespace

std::span<const IdKindPrefix> IdKindPrefixes() { return kPrefixes; }

IdKind IdKindFromPrefix(std::string_view prefix) {
  for (const auto& row : kPrefixes) {
    if (row.prefix == prefix) return row.kind;
  }
  return ::fabric::ID_KIND_UNKNOWN;
}

}  // namespace corvane::proto::fabric
