// The profile file that a Delta Sharing provider hands out with a share: one
// JSON object with the sharing server's address and a bearer token.
//
//   auto profile = deltasharing::NewProfile(R"({"shareCredentialsVersion": 1, ...})");
//   if (!profile) return profile.error();  // "json.Unmarshal: ..."
//   if (auto err = profile->CheckVersion()) return err;
#ifndef CORVANE_LIB_DELTASHARING_PROFILE_H_
#define CORVANE_LIB_DELTASHARING_PROFILE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::deltasharing {

// The one profile format this client reads: a bearer token with an end.
inline constexpr int64_t kSupportedShareCredentialsVersion = 1;

struct Profile {
  int64_t share_credentials_version = 0;
  std::string endpoint;
  std::string bearer_token;
  std::string expiration_time;  // RFC 3339 as written in the file, not parsed here

  // Nothing when the profile is of the supported format; else "unsupported
  // share credentials version: <n> (supported: 1)". A number too wide for the
  // 32-bit field it is stored in is refused here, never cut down.
  errors::Error CheckVersion() const;
};

// The most bytes a profile file may hold (a profile is well under a
// kilobyte), as for the SDK's configuration file.
inline constexpr size_t kMaxProfileFileSize = 1048576;

// The text of the open profile file `file`, named `path` in messages, read to
// its end but never beyond kMaxProfileFileSize bytes: a longer file (or a
// device without end) fails with "profile file <path> is over the 1048576
// byte limit", a failed read with "read <path>: <reason>".
errors::Result<std::string> ReadProfileFile(std::FILE* file, std::string_view path);

// Decodes the file's text. Member names match "shareCredentialsVersion",
// "endpoint", "bearerToken" and "expirationTime" in any letter case; other
// members are ignored; a missing or null member leaves its field empty. A
// text that is not one JSON object, a version that is not a whole number
// within 64 bits, or a text member holding anything but a string fails with
// "json.Unmarshal: <reason>". Nothing else is checked.
errors::Result<Profile> NewProfile(std::string_view text);

}  // namespace corvane::lib::deltasharing

#endif  // CORVANE_LIB_DELTASHARING_PROFILE_H_
