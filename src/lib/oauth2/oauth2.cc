#include "lib/oauth2/oauth2.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "lib/base64/base64.h"
#include "lib/clock/clock.h"
#include "lib/httpx/http.h"
#include "lib/timex/duration.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::oauth2 {
namespace {

using errors::Fail;
using errors::New;
using errors::Result;

// The local zone's offset at `t`, so an expiry reads in local time.
int32_t LocalOffset(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// "expires_in" in whole seconds, as a number or a numeric text: a fraction is
// cut, a value past what int64_t holds is held at its bound; 0 when absent or
// unreadable.
int64_t ExpiresIn(const nlohmann::json& body) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  auto it = body.find("expires_in");
  if (it == body.end()) return 0;
  if (it->is_number_unsigned()) return std::min(it->get<uint64_t>(), static_cast<uint64_t>(kMax));
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    // -2^63 and 2^63 are exact doubles; what lies between converts.
    double secs = it->get<double>();
    if (secs >= 0x1p63) return kMax;
    if (secs <= -0x1p63) return kMin;
    return static_cast<int64_t>(secs);
  }
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    char* end = nullptr;
    int64_t secs = std::strtoll(text.c_str(), &end, 10);  // out of range: held at the bound
    return end == text.c_str() ? 0 : secs;
  }
  return 0;
}

// `secs` (> 0) after `now`, or the latest time a time point holds when that
// lies beyond it.
clock::TimePoint After(clock::TimePoint now, int64_t secs) {
  constexpr int64_t kMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(clock::Duration::max()).count();
  if (secs > kMaxSeconds) return clock::TimePoint::max();
  return clock::SaturatingAdd(now, std::chrono::seconds(secs));
}

// `bound`, or the test's bound that the variable `name` holds.
std::chrono::milliseconds TestableBound(std::chrono::milliseconds bound, const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return bound;
  auto given = timex::ParseDuration(text);
  if (!given || *given <= timex::Duration::zero()) return bound;
  return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(*given));
}

std::string StringMember(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Posts a token request and reads the token from the JSON answer.
Result<Token> RetrieveToken(const context::Context& ctx, const Config& config, Params form) {
  std::string given_refresh;
  for (const auto& [name, value] : form) {
    if (name == "refresh_token") given_refresh = value;
  }
  form.emplace_back("client_id", config.client_id);
  httpx::Request request;
  request.method = "POST";
  request.url = config.token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = EncodeQuery(std::move(form));
  request.max_body = kMaxTokenAnswer;
  request.stall_timeout = TestableBound(kTokenStallTimeout, kTokenStallTimeoutEnvVar);
  request.timeout = TestableBound(kTokenRequestTimeout, kTokenRequestTimeoutEnvVar);
  auto response = httpx::Do(ctx, request);
  if (!response) return Fail(response.error());
  if (response->truncated) {
    return Fail(New("oauth2: cannot fetch token: {}: answer larger than {} bytes", response->StatusText(),
                    kMaxTokenAnswer));
  }
  if (response->status < 200 || response->status > 299) {
    auto body = nlohmann::json::parse(response->body, nullptr, false);
    std::string code = body.is_object() ? StringMember(body, "error") : "";
    if (code.empty()) {
      return Fail(New("oauth2: cannot fetch token: {}\nResponse: {}", response->StatusText(), response->body));
    }
    std::string text = "oauth2: " + unicode::Quote(code);
    for (const char* extra : {"error_description", "error_uri"}) {
      if (std::string v = StringMember(body, extra); !v.empty()) text += " " + unicode::Quote(v);
    }
    return Fail(New(text));
  }
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (!body.is_object()) return Fail(New("oauth2: cannot parse json: invalid token response"));
  Token token;
  token.access_token = StringMember(body, "access_token");
  token.token_type = StringMember(body, "token_type");
  token.refresh_token = StringMember(body, "refresh_token");
  if (token.refresh_token.empty()) token.refresh_token = given_refresh;
  if (int64_t secs = ExpiresIn(body); secs > 0) {
    auto expiry = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        After(context::ClockOf(ctx).Now(), secs));
    token.expiry = timex::Time::FromTimePoint(expiry, LocalOffset(expiry));
  }
  if (token.access_token.empty()) return Fail(New("oauth2: server response missing access_token"));
  return token;
}

}  // namespace

bool Token::Valid(std::chrono::system_clock::time_point now) const {
  if (access_token.empty()) return false;
  if (expiry.IsZero()) return true;
  // Compared as times: an expiry before the earliest time point (as a file
  // may hold) neither wraps around nor reads as later than it is.
  timex::Time due = expiry;
  due.unix_seconds -= kExpiryDelta.count();
  return !(due < timex::Time::FromTimePoint(now));
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // ASCII letters and digits alone: std::isalnum would also pass the bytes
    // that the caller's locale counts as letters (0xC3 in ISO-8859-9).
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

std::string EncodeQuery(Params params) {
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += QueryEscape(name) + "=" + QueryEscape(value);
  }
  return out;
}

std::string AuthCodeURL(const Config& config, std::string_view state, const Params& extra) {
  Params params = {{"response_type", "code"}, {"client_id", config.client_id}};
  if (!config.redirect_url.empty()) params.emplace_back("redirect_uri", config.redirect_url);
  if (!config.scopes.empty()) {
    std::string scope;
    for (const std::string& s : config.scopes) scope += (scope.empty() ? "" : " ") + s;
    params.emplace_back("scope", scope);
  }
  if (!state.empty()) params.emplace_back("state", std::string(state));
  params.insert(params.end(), extra.begin(), extra.end());
  char sep = config.auth_url.find('?') == std::string::npos ? '?' : '&';
  return config.auth_url + sep + EncodeQuery(std::move(params));
}

Result<Token> Exchange(const context::Context& ctx, const Config& config, std::string_view code,
                       const Params& extra) {
  Params form = {{"grant_type", "authorization_code"}, {"code", std::string(code)}};
  if (!config.redirect_url.empty()) form.emplace_back("redirect_uri", config.redirect_url);
  form.insert(form.end(), extra.begin(), extra.end());
  return RetrieveToken(ctx, config, std::move(form));
}

Result<Token> Refresh(const context::Context& ctx, const Config& config, std::string_view refresh_token) {
  return RetrieveToken(ctx, config, {{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}});
}

std::string GenerateVerifier() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) errors::Panic(New("crypto/rand: no randomness"));
  return base64::EncodeRawURL(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
}

std::string S256Challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64::EncodeRawURL(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
}

}  // namespace corvane::lib::oauth2
