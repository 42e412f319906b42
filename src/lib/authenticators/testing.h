// Test helpers: fresh EC keys in the key file's form, and the verification
// of ES256 tokens with a key's public half.
#ifndef CORVANE_LIB_AUTHENTICATORS_TESTING_H_
#define CORVANE_LIB_AUTHENTICATORS_TESTING_H_

#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>

#include "lib/authenticators/self_signed_jwt.h"
#include "lib/base64/base64.h"

namespace corvane::lib::authenticators::testing {

// A new key on `curve` ("P-256", "P-384", ...) in the SEC 1 DER form.
inline std::string NewECKeyDer(const char* curve) {
  EVP_PKEY* key = EVP_EC_gen(curve);
  if (key == nullptr) return "";
  OSSL_ENCODER_CTX* enc = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
  unsigned char* data = nullptr;
  size_t len = 0;
  std::string der;
  if (enc != nullptr && OSSL_ENCODER_to_data(enc, &data, &len) == 1) {
    der.assign(reinterpret_cast<char*>(data), len);
    OPENSSL_free(data);
  }
  OSSL_ENCODER_CTX_free(enc);
  EVP_PKEY_free(key);
  return der;
}

// Whether `token`'s ES256 signature verifies with the public half of the key.
inline bool VerifyES256(std::string_view key_der, std::string_view token) {
  size_t last_dot = token.rfind('.');
  if (last_dot == std::string_view::npos) return false;
  auto raw = base64::DecodeRawURL(token.substr(last_dot + 1));
  auto key = ParseECPrivateKey(key_der);
  if (!raw || raw->size() != 64 || !key) return false;
  // Only the public half takes part.
  unsigned char* spki = nullptr;
  int spki_len = i2d_PUBKEY(key->get(), &spki);
  const unsigned char* spki_in = spki;
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &spki_in, spki_len);
  OPENSSL_free(spki);
  if (pub == nullptr) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int der_len = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::string_view input = token.substr(0, last_dot);
  bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
            EVP_DigestVerify(md, der, static_cast<size_t>(der_len),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pub);
  OPENSSL_free(der);
  return ok;
}

}  // namespace corvane::lib::authenticators::testing

#endif  // CORVANE_LIB_AUTHENTICATORS_TESTING_H_
