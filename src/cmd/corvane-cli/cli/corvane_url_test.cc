#include "cmd/corvane-cli/cli/corvane_url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(CorvaneURLTest, BareHostsGetSchemeAndAdminPath) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"node.example.com", "https://node.example.com/admin/api"},
           {"node.example.com:8443", "https://node.example.com:8443/admin/api"},
           {"node.example.com/other/path", "https://node.example.com/admin/api"},
           {"node.example.com?region=eu", "https://node.example.com/admin/api?region=eu"},
           {"[::1]:8443", "https://[::1]:8443/admin/api"},
           // A scheme: taken as it is.
           {"http://localhost:8080/custom/api", "http://localhost:8080/custom/api"},
           {"https://node.example.com", "https://node.example.com"},
           {"HTTPS://Node.Example.com/A%2fb", "https://Node.Example.com/A%2fb"},
           {"https://node.example.com/a b", "https://node.example.com/a%20b"},
           {"https://user:p%40ss@node.example.com/x?q=1&r=%zz#top", "https://user:p%40ss@node.example.com/x?q=1&r=%zz#top"},
       }) {
    CorvaneURL url;
    lib::errors::Error err = url.UnmarshalBinary(c.in);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(url.String(), c.want) << c.in;
  }
}

TEST(CorvaneURLTest, FailuresNameTheTextAndTheReason) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"a b", R"(url.Parse: parse "https://a b": invalid character " " in host name)"},
           {"node:port", R"(url.Parse: parse "https://node:port": invalid port ":port" after host)"},
           {"[::1", R"(url.Parse: parse "https://[::1": missing ']' in host)"},
           {"https://node/%zz", R"(url.Parse: parse "https://node/%zz": invalid URL escape "%zz")"},
           {"https://node/%4", R"(url.Parse: parse "https://node/%4": invalid URL escape "%4")"},
           {"https://node/#%zz", R"(url.Parse: parse "https://node/#%zz": invalid URL escape "%zz")"},
           {"node\x01", R"(url.Parse: parse "https://node\x01": net/url: invalid control character in URL)"},
           {"ht tp://x", R"(url.Parse: parse "ht tp://x": first path segment in URL cannot contain colon)"},
           {"://x", R"(url.Parse: parse "://x": missing protocol scheme)"},
           {"https://a{b@node", R"(url.Parse: parse "https://a{b@node": net/url: invalid userinfo)"},
       }) {
    CorvaneURL url;
    lib::errors::Error err = url.UnmarshalBinary(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_FALSE(url.has_value());
  }
}

TEST(ParseURLTest, PartsAndRoundTrip) {
  auto url = ParseURL("https://me@node.example.com:8443/admin/api?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "me");
  EXPECT_EQ(url->host, "node.example.com:8443");
  EXPECT_EQ(url->path, "/admin/api");
  EXPECT_EQ(url->raw_query, "x=1");
  EXPECT_EQ(url->fragment, "frag");

  for (const char* text : {"mailto:someone@example.com", "/relative/path", "file:///etc/hosts", "https://h?",
                           "https://[fe80::1%25en0]:443/x", "./a:b"}) {
    auto parsed = ParseURL(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->String(), text);
  }
}

}  // namespace
}  // namespace corvane::cli
