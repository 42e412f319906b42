#include "lib/authenticators/self_signed_jwt.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/authenticators/testing.h"
#include "lib/base64/base64.h"

namespace corvane::lib::authenticators {
namespace {

struct Parts {
  std::string header;
  std::string claims;
};

Parts Split(const std::string& token) {
  size_t a = token.find('.');
  size_t b = token.find('.', a + 1);
  return {*base64::DecodeRawURL(token.substr(0, a)), *base64::DecodeRawURL(token.substr(a + 1, b - a - 1))};
}

std::string Token(const std::string& der_b64) {
  auto source = SelfSignedJWTTokenSource("sa@example.com", "key-1", der_b64);
  auto token = source->Token(context::Background());
  return token ? *token : "error: " + token.error().Message();
}

TEST(SelfSignedJWTTest, P256KeySignsAVerifiableTokenWithExactHeaderAndClaims) {
  std::string der = testing::NewECKeyDer("P-256");
  ASSERT_FALSE(der.empty());
  auto before = std::chrono::system_clock::now();
  std::string token = Token(base64::EncodeStd(der));
  ASSERT_EQ(token.rfind("error", 0), std::string::npos) << token;
  EXPECT_TRUE(testing::VerifyES256(der, token));

  Parts parts = Split(token);
  EXPECT_EQ(parts.header, R"({"alg":"ES256","kid":"key-1","typ":"JWT"})");
  auto claims = nlohmann::json::parse(parts.claims);
  int64_t iat = claims["iat"];
  EXPECT_EQ(parts.claims, R"({"iss":"sa@example.com","sub":"sa@example.com","exp":)" + std::to_string(iat + 600) +
                              R"(,"iat":)" + std::to_string(iat) + "}");
  EXPECT_GE(iat, std::chrono::floor<std::chrono::seconds>(before.time_since_epoch()).count());

  // A tampered token does not verify.
  std::string tampered = token;
  tampered[tampered.find('.') + 3] ^= 1;
  EXPECT_FALSE(testing::VerifyES256(der, tampered));
}

TEST(SelfSignedJWTTest, TokensOfOneSecondDifferOnlyInTheirSignature) {
  auto key = ParseECPrivateKey(testing::NewECKeyDer("P-256"));
  ASSERT_TRUE(key.has_value());
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
  auto a = SelfSignedJWTToken("a<b>@x", "k&1", *key, now);
  auto b = SelfSignedJWTToken("a<b>@x", "k&1", *key, now + std::chrono::milliseconds(700));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->substr(0, a->rfind('.')), b->substr(0, b->rfind('.')));
  EXPECT_NE(*a, *b);
  Parts parts = Split(*a);
  EXPECT_EQ(parts.header, R"({"alg":"ES256","kid":"k\u00261","typ":"JWT"})");
  EXPECT_EQ(parts.claims,
            R"({"iss":"a\u003cb\u003e@x","sub":"a\u003cb\u003e@x","exp":1700000600,"iat":1700000000})");
}

TEST(SelfSignedJWTTest, Failures) {
  struct Case {
    std::string der_b64;
    std::string error;
  } cases[] = {
      {base64::EncodeStd(testing::NewECKeyDer("P-384")),
       "authenticators.SelfSignedJWTToken: token.SignedString: key is invalid"},
      {base64::EncodeStd(testing::NewECKeyDer("P-521")),
       "authenticators.SelfSignedJWTToken: token.SignedString: key is invalid"},
      // Valid base64 without its padding.
      {"QUI", "base64.StdEncoding.DecodeString: illegal base64 data at input byte 0"},
      {base64::EncodeStd("not a key"), "x509.ParseECPrivateKey: x509: failed to parse EC private key"},
      {base64::EncodeStd(testing::NewECKeyDer("secp256k1")), "x509.ParseECPrivateKey: x509: unknown elliptic curve"},
  };
  for (const Case& c : cases) EXPECT_EQ(Token(c.der_b64), "error: " + c.error);
}

}  // namespace
}  // namespace corvane::lib::authenticators
