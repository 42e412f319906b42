#include "cmd/corvane-cli/cli/id_kind_flags.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

std::vector<int> Numbers(const std::vector<::fabric::IdKind>& kinds) { return {kinds.begin(), kinds.end()}; }

TEST(IdKindFlagsTest, EmptyFilterExpandsToTheRegistryInOrder) {
  EXPECT_EQ(Numbers(IdKindFlagsToProto({}, /*matchable_only=*/false)),
            (std::vector<int>{1,  11, 2,  3,  5,  6,  7,  8,  9,  10, 21, 22, 23, 24, 4,  12, 13, 14, 15, 16,
                              17, 18, 19, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 39, 35, 36}));
  EXPECT_EQ(Numbers(IdKindFlagsToProto({}, /*matchable_only=*/true)),
            (std::vector<int>{1, 11, 2, 3, 6, 7, 8, 9, 10, 21, 22, 23, 24}));
}

TEST(IdKindFlagsTest, GivenKindsPassUnchangedEvenWhenNotMatchable) {
  std::vector<IDKindFlag> flags = {{::fabric::ID_KIND_CUSTOM_ID_10}, {::fabric::ID_KIND_VISITOR_ID},
                                   {::fabric::ID_KIND_CUSTOM_ID_10}};
  EXPECT_EQ(Numbers(IdKindFlagsToProto(flags, /*matchable_only=*/true)), (std::vector<int>{25, 5, 25}));
}

TEST(IdKindFlagsTest, NamesAndPrefixesAreMatchedExactly) {
  struct Case {
    std::string text;
    ::fabric::IdKind by_name;
    ::fabric::IdKind by_prefix;
  } cases[] = {
      {"email", ::fabric::ID_KIND_EMAIL_HASH, ::fabric::ID_KIND_UNKNOWN},
      {"e", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_EMAIL_HASH},
      {"cid10", ::fabric::ID_KIND_CUSTOM_ID_10, ::fabric::ID_KIND_UNKNOWN},
      {"c10", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_CUSTOM_ID_10},
      {"i6", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_IPV6},
      {"tul2", ::fabric::ID_KIND_TUL2, ::fabric::ID_KIND_TUL2},
      {"qzy_person", ::fabric::ID_KIND_QZY_PERSON, ::fabric::ID_KIND_UNKNOWN},
      {"Email", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_UNKNOWN},
      {"postal-code", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_UNKNOWN},
      {"", ::fabric::ID_KIND_UNKNOWN, ::fabric::ID_KIND_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IdentifierKindFromString(c.text), c.by_name);
    EXPECT_EQ(ProtoIdKindFromPrefix(c.text), c.by_prefix);
  }
  EXPECT_EQ(Numbers(ProtoIdKindsFromPrefixes({"p", "nope", "z"})), (std::vector<int>{11, 0, 22}));
}

TEST(IdKindFlagsTest, DecodingFailsWithTheNameAsTyped) {
  auto ok = lib::cli::ParseValue<IDKindFlag>("phone");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->String(), "ID_KIND_PHONE_NUMBER");
  auto bad = lib::cli::ParseValue<IDKindFlag>(" cid1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "parse identifier kind ' cid1'");
}

}  // namespace
}  // namespace corvane::cli
