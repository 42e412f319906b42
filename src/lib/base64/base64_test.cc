#include "lib/base64/base64.h"

#include <gtest/gtest.h>

namespace corvane::lib::base64 {
namespace {

TEST(Base64Test, RoundTripsEveryTailLength) {
  const std::string data("\xfb\xff\x00\x10 hello", 11);
  for (size_t n = 0; n <= data.size(); ++n) {
    std::string part = data.substr(0, n);
    EXPECT_EQ(*DecodeStd(EncodeStd(part)), part) << n;
    EXPECT_EQ(*DecodeRawURL(EncodeRawURL(part)), part) << n;
  }
  EXPECT_EQ(EncodeStd("\xfb\xff"), "+/8=");
  EXPECT_EQ(EncodeRawURL("\xfb\xff"), "-_8");
}

TEST(Base64Test, RejectsTheOtherAlphabetAndWrongPadding) {
  struct Case {
    const char* text;
    bool url;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"QUJD", false, nullptr},
      {"QU\nJD\r\n", false, nullptr},
      {"QUI=", false, nullptr},
      {"QUI", false, "illegal base64 data at input byte 0"},
      {"QUJDQQ", false, "illegal base64 data at input byte 4"},
      {"QUI==", false, "illegal base64 data at input byte 4"},
      {"QU=I", false, "illegal base64 data at input byte 3"},
      {"-_8=", false, "illegal base64 data at input byte 0"},
      {"+/8", true, "illegal base64 data at input byte 0"},
      {"QUI=", true, "illegal base64 data at input byte 3"},
      {"Q", true, "illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    auto got = c.url ? DecodeRawURL(c.text) : DecodeStd(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.has_value()) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace corvane::lib::base64
