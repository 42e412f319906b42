#include "lib/authenticators/self_signed_jwt.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "lib/base64/base64.h"
#include "lib/jsonw/writer.h"

namespace corvane::lib::authenticators {
namespace {

using errors::Fail;
using errors::New;
using errors::Result;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using DecoderPtr = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The curves an EC key file may name.
constexpr std::array<const char*, 4> kKnownCurves = {"secp224r1", "prime256v1", "secp384r1", "secp521r1"};

std::string HeaderJSON(std::string_view key_id) {
  return "{\"alg\":\"ES256\",\"kid\":" + jsonw::Quote(key_id) + ",\"typ\":\"JWT\"}";
}

std::string ClaimsJSON(std::string_view email, int64_t iat) {
  std::string quoted = jsonw::Quote(email);
  return "{\"iss\":" + quoted + ",\"sub\":" + quoted + ",\"exp\":" + std::to_string(iat + kTokenLifetime.count()) +
         ",\"iat\":" + std::to_string(iat) + "}";
}

// ECDSA over SHA-256 of `input`, as r and s of 32 bytes each.
Result<std::string> SignES256(EVP_PKEY* key, std::string_view input) {
  MdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    return Fail(New("ecdsa: cannot start signing"));
  }
  size_t der_len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  if (EVP_DigestSign(md.get(), nullptr, &der_len, data, input.size()) != 1) {
    return Fail(New("ecdsa: signing failed"));
  }
  std::string der(der_len, '\0');
  auto* der_out = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(md.get(), der_out, &der_len, data, input.size()) != 1) {
    return Fail(New("ecdsa: signing failed"));
  }
  const auto* der_in = reinterpret_cast<const unsigned char*>(der.data());
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &der_in, static_cast<long>(der_len)));
  if (!sig) return Fail(New("ecdsa: malformed signature"));
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 32, 32) != 32) {
    return Fail(New("ecdsa: malformed signature"));
  }
  return raw;
}

}  // namespace

ECPrivateKey::ECPrivateKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

Result<ECPrivateKey> ParseECPrivateKey(std::string_view der) {
  EVP_PKEY* pkey = nullptr;
  DecoderPtr decoder(
      OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", "type-specific", "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr));
  if (!decoder) return Fail(New("x509: failed to parse EC private key"));
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  size_t len = der.size();
  if (OSSL_DECODER_from_data(decoder.get(), &data, &len) != 1 || pkey == nullptr) {
    return Fail(New("x509: failed to parse EC private key"));
  }
  ECPrivateKey key(pkey);
  char group[64] = {0};
  if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1) {
    return Fail(New("x509: unknown elliptic curve"));
  }
  for (const char* known : kKnownCurves) {
    if (std::strcmp(group, known) == 0) return key;
  }
  return Fail(New("x509: unknown elliptic curve"));
}

Result<std::string> SelfSignedJWTToken(std::string_view email, std::string_view key_id, const ECPrivateKey& key,
                                       std::chrono::system_clock::time_point now) {
  int64_t iat = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string input = base64::EncodeRawURL(HeaderJSON(key_id)) + "." + base64::EncodeRawURL(ClaimsJSON(email, iat));
  if (EVP_PKEY_get_bits(key.get()) != 256) {
    return Fail(errors::Wrap(New("key is invalid"), "token.SignedString"));
  }
  auto signature = SignES256(key.get(), input);
  if (!signature) return Fail(errors::Wrap(signature.error(), "token.SignedString"));
  return input + "." + base64::EncodeRawURL(*signature);
}

std::shared_ptr<TokenSource> SelfSignedJWTTokenSource(std::string email, std::string key_id,
                                                                     std::string private_key_der) {
  return std::make_shared<TokenSourceFn>(
      [email = std::move(email), key_id = std::move(key_id),
       private_key_der = std::move(private_key_der)](const context::Context&) -> Result<std::string> {
        auto der = base64::DecodeStd(private_key_der);
        if (!der) return Fail(errors::Wrap(der.error(), "base64.StdEncoding.DecodeString"));
        auto key = ParseECPrivateKey(*der);
        if (!key) return Fail(errors::Wrap(key.error(), "x509.ParseECPrivateKey"));
        auto token = SelfSignedJWTToken(email, key_id, *key, std::chrono::system_clock::now());
        if (!token) return Fail(errors::Wrap(token.error(), "authenticators.SelfSignedJWTToken"));
        return *token;
      });
}

}  // namespace corvane::lib::authenticators
