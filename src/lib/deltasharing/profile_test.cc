#include "lib/deltasharing/profile.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace corvane::lib::deltasharing {
namespace {

TEST(ProfileTest, AFileIsReadUpToTheLimit) {
  for (size_t size : {size_t{0}, kMaxProfileFileSize, kMaxProfileFileSize + 1}) {
    std::string text(size, ' ');
    std::FILE* f = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    auto read = ReadProfileFile(f, "p.share");
    std::fclose(f);
    if (size <= kMaxProfileFileSize) {
      EXPECT_EQ(read.value_or("?"), text) << size;
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Message(), "profile file p.share is over the 1048576 byte limit");
    }
  }
}

TEST(ProfileTest, ReadsTheFourMembersInAnyLetterCaseAndIgnoresTheRest) {
  auto p = NewProfile(R"({"shareCredentialsVersion": 1, "ENDPOINT": "https://sharing.example/delta",
                          "bearertoken": "tok", "expirationTime": "2030-01-01T00:00:00+01:00",
                          "comment": {"nested": [1, 2]}})");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->share_credentials_version, 1);
  EXPECT_EQ(p->endpoint, "https://sharing.example/delta");
  EXPECT_EQ(p->bearer_token, "tok");
  EXPECT_EQ(p->expiration_time, "2030-01-01T00:00:00+01:00");
  EXPECT_FALSE(p->CheckVersion());
}

TEST(ProfileTest, MissingAndNullMembersStayEmpty) {
  for (const char* text : {"{}", R"({"endpoint": null, "shareCredentialsVersion": null})", "null"}) {
    SCOPED_TRACE(text);
    auto p = NewProfile(text);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(p->share_credentials_version, 0);
    EXPECT_EQ(p->endpoint, "");
    EXPECT_EQ(p->expiration_time, "");
  }
}

TEST(ProfileTest, WrongTypesAndBadTextFailToDecode) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"shareCredentialsVersion": 1.5})",
       "json.Unmarshal: cannot unmarshal number 1.5 into field shareCredentialsVersion of type int64"},
      {R"({"shareCredentialsVersion": "1"})",
       "json.Unmarshal: cannot unmarshal string into field shareCredentialsVersion of type int64"},
      {R"({"shareCredentialsVersion": 9223372036854775808})",
       "json.Unmarshal: cannot unmarshal number 9223372036854775808 into field shareCredentialsVersion of type int64"},
      {R"({"endpoint": 7})", "json.Unmarshal: cannot unmarshal number 7 into field endpoint of type string"},
      {R"({"bearerToken": ["a"]})", "json.Unmarshal: cannot unmarshal array into field bearerToken of type string"},
      {R"([1])", "json.Unmarshal: cannot unmarshal array into a profile object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = NewProfile(c.text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), c.message);
  }
  auto broken = NewProfile(R"({"endpoint": )");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("json.Unmarshal: ", 0), 0u) << broken.error().Message();
}

TEST(ProfileTest, OnlyTheBearerTokenFormatIsSupported) {
  struct Case {
    int64_t version;
    const char* message;
  };
  const Case cases[] = {
      {0, "unsupported share credentials version: 0 (supported: 1)"},
      {2, "unsupported share credentials version: 2 (supported: 1)"},
      // Its low 32 bits read 1: refused, not cut down to the supported format.
      {4294967297, "unsupported share credentials version: 4294967297 (supported: 1)"},
      {-1, "unsupported share credentials version: -1 (supported: 1)"},
  };
  for (const Case& c : cases) {
    Profile p;
    p.share_credentials_version = c.version;
    errors::Error err = p.CheckVersion();
    ASSERT_TRUE(err) << c.version;
    EXPECT_EQ(err.Message(), c.message);
  }
}

}  // namespace
}  // namespace corvane::lib::deltasharing
