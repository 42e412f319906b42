// Service-account bearer tokens: short-lived JSON Web Tokens (ES256) that the
// program signs itself with the account's EC private key.
#ifndef CORVANE_LIB_AUTHENTICATORS_SELF_SIGNED_JWT_H_
#define CORVANE_LIB_AUTHENTICATORS_SELF_SIGNED_JWT_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "lib/authenticators/token_source.h"
#include "lib/errors/errors.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace corvane::lib::authenticators {

// How long a signed token is valid.
inline constexpr std::chrono::seconds kTokenLifetime{600};

// An EC private key.
class ECPrivateKey {
 public:
  explicit ECPrivateKey(EVP_PKEY* key);
  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// Parses an EC private key in the SEC 1 DER form (RFC 5915) on one of the
// curves P-224, P-256, P-384 and P-521.
errors::Result<ECPrivateKey> ParseECPrivateKey(std::string_view der);

// Signs a token for the account with ES256: header alg, kid, typ; claims iss
// and sub (the e-mail), exp (`now` + 600 s) and iat (`now`), in whole seconds.
// A key not on a 256-bit curve fails with "token.SignedString: key is invalid".
errors::Result<std::string> SelfSignedJWTToken(std::string_view email, std::string_view key_id,
                                               const ECPrivateKey& key,
                                               std::chrono::system_clock::time_point now);

// A token source that decodes the key (standard base64 of the DER form) and
// signs a new token at every call; nothing is cached.
std::shared_ptr<TokenSource> SelfSignedJWTTokenSource(std::string email, std::string key_id,
                                                                     std::string private_key_der);

}  // namespace corvane::lib::authenticators

#endif  // CORVANE_LIB_AUTHENTICATORS_SELF_SIGNED_JWT_H_
