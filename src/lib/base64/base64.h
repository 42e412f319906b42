// Base64 in the two alphabets of RFC 4648: the standard one with padding
// (key material in configuration files) and the URL-safe one without padding
// (JSON Web Tokens, PKCE).
#ifndef CORVANE_LIB_BASE64_BASE64_H_
#define CORVANE_LIB_BASE64_BASE64_H_

#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::base64 {

// Standard alphabet ("+", "/"), padded with "=".
std::string EncodeStd(std::string_view data);
// URL-safe alphabet ("-", "_"), no padding.
std::string EncodeRawURL(std::string_view data);

// Strict decoding: the text must use the alphabet and padding of its
// encoding; carriage returns and line feeds are skipped. A failure reads
// "illegal base64 data at input byte N".
errors::Result<std::string> DecodeStd(std::string_view text);
errors::Result<std::string> DecodeRawURL(std::string_view text);

}  // namespace corvane::lib::base64

#endif  // CORVANE_LIB_BASE64_BASE64_H_
