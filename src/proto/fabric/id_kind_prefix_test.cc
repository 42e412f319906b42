#include "proto/fabric/id_kind_prefix.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvane::proto::fabric {
namespace {

TEST(IdKindPrefix, EveryKnownKindHasOnePrefixInDeclarationOrder) {
  const auto* kinds = ::fabric::IdKind_descriptor();
  const auto rows = IdKindPrefixes();
  ASSERT_EQ(static_cast<int>(rows.size()), kinds->value_count() - 1);
  std::set<std::string_view> prefixes;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Value 0 is ID_KIND_UNKNOWN, which has no prefix.
    EXPECT_EQ(rows[i].kind, kinds->value(static_cast<int>(i) + 1)->number()) << rows[i].prefix;
    EXPECT_TRUE(prefixes.insert(rows[i].prefix).second) << "duplicate " << rows[i].prefix;
    EXPECT_EQ(IdKindFromPrefix(rows[i].prefix), rows[i].kind);
  }
}

TEST(IdKindPrefix, Lookup) {
  const struct {
    std::string prefix;
    ::fabric::IdKind want;
  } cases[] = {
      {"e", ::fabric::ID_KIND_EMAIL_HASH},
      {"p", ::fabric::ID_KIND_PHONE_NUMBER},
      {"c", ::fabric::ID_KIND_CUSTOM_ID},
      {"c1", ::fabric::ID_KIND_CUSTOM_ID_1},
      {"c10", ::fabric::ID_KIND_CUSTOM_ID_10},
      {"c19", ::fabric::ID_KIND_CUSTOM_ID_19},
      {"o", ::fabric::ID_KIND_QZY},
      {"op", ::fabric::ID_KIND_QZY_PERSON},
      {"id5", ::fabric::ID_KIND_ID5},
      // Not prefixes: empty, unknown, a kind's label, other case, blanks.
      {"", ::fabric::ID_KIND_UNKNOWN},
      {"c20", ::fabric::ID_KIND_UNKNOWN},
      {"email", ::fabric::ID_KIND_UNKNOWN},
      {"E", ::fabric::ID_KIND_UNKNOWN},
      {" e", ::fabric::ID_KIND_UNKNOWN},
      {"e:", ::fabric::ID_KIND_UNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdKindFromPrefix(c.prefix), c.want) << "'" << c.prefix << "'";
  }
  EXPECT_EQ(IdKindFromPrefix("c1"), 12);
  EXPECT_EQ(IdKindFromPrefix("c10"), 25);
  EXPECT_EQ(IdKindFromPrefix("o"), 37);
}

}  // namespace
}  // namespace corvane::proto::fabric
