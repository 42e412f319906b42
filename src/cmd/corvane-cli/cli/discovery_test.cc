#include "cmd/corvane-cli/cli/discovery.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(DiscoveryTest, URLReplacesTheFirstApi) {
  EXPECT_EQ(DiscoveryURL("https://n.example/admin/api"), "https://n.example/admin/configure");
  EXPECT_EQ(DiscoveryURL("https://127.0.0.1:8443/api/x/api"), "https://127.0.0.1:8443/configure/x/api");
  EXPECT_EQ(DiscoveryURL("https://n.example/admin"), "https://n.example/admin");
}

TEST(DiscoveryTest, SemverMajor) {
  struct Case {
    const char* version;
    const char* major;
  } cases[] = {
      {"v57.15.0", "v57"}, {"v57", "v57"},        {"v57.1", "v57"},         {"v58.0.0-rc.1+b5", "v58"},
      {"57.15.0", ""},     {"v057.1.0", ""},      {"v57.15.0-01", ""},      {"", ""},
      {"v57.1-rc1", ""},   {"v1.2.3-alpha", "v1"}, {"vX", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SemverMajor(c.version), c.major) << c.version;
}

TEST(DiscoveryTest, UnreachableNodeIsSilent) {
  std::ostringstream out;
  CheckServerVersion(lib::context::Background(), "", false, out);
  CheckServerVersion(lib::context::Background(), "https://127.0.0.1:1/api", false, out);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace corvane::cli
