#include "lib/urlx/url.h"

#include <gtest/gtest.h>

namespace corvane::lib::urlx {
namespace {

TEST(URLTest, ParsesAndPrintsAsWritten) {
  struct Case {
    const char* text;
    const char* printed;
    const char* host;
    const char* port;
    const char* path;
  } cases[] = {
      {"https://n.example.com", "https://n.example.com", "n.example.com", "", ""},
      {"HTTPS://n.example.com:8443/x/api?a=1&b#frag", "https://n.example.com:8443/x/api?a=1&b#frag",
       "n.example.com", "8443", "/x/api"},
      {"http://[::1]:8080/callback", "http://[::1]:8080/callback", "::1", "8080", "/callback"},
      {"https://u:p@h/a%2Fb", "https://u:p@h/a%2Fb", "h", "", "/a%2Fb"},
      {"https://h/a b", "https://h/a%20b", "h", "", "/a b"},
      {"https://h?", "https://h?", "h", "", ""},
      {"https:///p", "https:///p", "", "", "/p"},
      {"mailto:a@b", "mailto:a@b", "", "", ""},
      {"a/b", "a/b", "", "", "a/b"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.text);
    ASSERT_TRUE(u) << c.text << ": " << u.error().Message();
    EXPECT_EQ(u->String(), c.printed) << c.text;
    EXPECT_EQ(u->Hostname(), c.host) << c.text;
    EXPECT_EQ(u->Port(), c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
  }
}

TEST(URLTest, Failures) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"https://a b/", R"(parse "https://a b/": invalid character " " in host name)"},
      {"https://h:80x/", R"(parse "https://h:80x/": invalid port ":80x" after host)"},
      {"://h", R"(parse "://h": missing protocol scheme)"},
      {"https://h/\x01", R"(parse "https://h/\x01": net/url: invalid control character in URL)"},
      {"https://h/%zz", R"(parse "https://h/%zz": invalid URL escape "%zz")"},
      {"https://[::1/", R"(parse "https://[::1/": missing ']' in host)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.text);
    ASSERT_FALSE(u) << c.text;
    EXPECT_EQ(u.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace corvane::lib::urlx
