#include "lib/resource/resource.h"

#include <gtest/gtest.h>

namespace corvane::lib::resource {
namespace {

constexpr const char* kIDPattern = "[a-z0-9A-Z-]{3,63}";

TEST(NameTemplateTest, NodesAndRoles) {
  auto nodes = v2::NameTemplate::Must("nodes", kIDPattern);
  auto roles = nodes->MustChildNameTemplate("roles", kIDPattern);

  EXPECT_EQ(nodes->BuildName("", "abc").value(), "nodes/abc");
  auto bad = nodes->BuildName("", "ab");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "resource: BuildName: id parse: resource: id doesn't match: /[a-z0-9A-Z-]{3,63}/");

  EXPECT_EQ(roles->BuildName("nodes/acme-1", "viewer").value(), "nodes/acme-1/roles/viewer");
  auto bad_parent = roles->BuildName("nodes/acme-1/x", "viewer");
  ASSERT_FALSE(bad_parent);
  EXPECT_EQ(bad_parent.error().Message(),
            "resource: BuildName: parent name parse: resource: name doesn't match: "
            "/nodes/[a-z0-9A-Z-]{3,63}/");
  EXPECT_EQ(roles->name_pattern(), "nodes/[a-z0-9A-Z-]{3,63}/roles/[a-z0-9A-Z-]{3,63}");
}

TEST(NameTemplateTest, MatchersAreAnchored) {
  auto nodes = v2::NameTemplate::Must("nodes", kIDPattern);
  for (const char* id : {"abc\n", "ab/c", " abc", "a"}) EXPECT_FALSE(nodes->ParseID(id)) << id;
  EXPECT_TRUE(nodes->ParseName("nodes/abc"));
  EXPECT_FALSE(nodes->ParseName("x/nodes/abc"));
}

TEST(NameTemplateTest, EmptyIDPatternLeavesNoTrailingSlash) {
  auto t = v2::NameTemplate::Must("settings", "");
  EXPECT_EQ(t->name_pattern(), "settings");
  auto r = v1::MustResourceName("settings", "");
  EXPECT_EQ(r->NamePattern(), "settings/");
}

TEST(NameTemplateTest, BadPatternsFailWithContext) {
  auto t = v2::NameTemplate::New("x", "(");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Message().starts_with("resource: NewRootNameTemplate: idMatcher compile: "));
  auto root = v2::NameTemplate::Must("a", "[a-z]+");
  auto child = root->ChildNameTemplate("b", "[");
  ASSERT_FALSE(child);
  EXPECT_TRUE(child.error().Message().starts_with("resource: NewChildNameTemplate: idMatcher compile: "));
}

TEST(NameTemplateTest, RootTemplateWithParentNameEndsTheProgram) {
  auto nodes = v2::NameTemplate::Must("nodes", kIDPattern);
  EXPECT_DEATH((void)nodes->BuildName("nodes/x", "abc"), "parent name must be empty for root template");
}

TEST(ResourceNameV1Test, NamesAndIDs) {
  auto members = v1::MustResourceName("members", "[a-z]+");
  EXPECT_EQ(members->NewName("bob").value(), "members/bob");
  EXPECT_EQ(members->NewName("Bob").error().Message(), "resource: id doesn't match: /[a-z]+/");
  EXPECT_TRUE(members->Match("members/bob"));
  EXPECT_EQ(v1::RootResourceName::ID("members/bob"), "bob");
  EXPECT_EQ(v1::RootResourceName::ID("bob"), "bob");

  auto child = v1::MustChildResourceName("results", "[0-9]+", members);
  EXPECT_EQ(child->NamePattern(), "members/[a-z]+/results/[0-9]+");
  EXPECT_TRUE(child->Match("members/bob/results/12"));
  EXPECT_FALSE(v1::NewChildResourceName("x", "y", nullptr));
  EXPECT_EQ(v1::NewChildResourceName("x", "y", nullptr).error().Message(),
            "resource: NewChildResourceName: nil parent");
}

}  // namespace
}  // namespace corvane::lib::resource
