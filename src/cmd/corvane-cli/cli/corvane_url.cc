#include "cmd/corvane-cli/cli/corvane_url.h"

namespace corvane::cli {

lib::errors::Result<CorvaneURL> CorvaneURL::UnmarshalBinary(std::string_view text) {
  std::string s(text);
  bool bare = s.find("://") == std::string::npos;
  if (bare) s = "https://" + s;
  auto parsed = lib::urlx::Parse(s);
  if (!parsed) return lib::errors::Fail(lib::errors::Wrap(parsed.error(), "url.Parse"));
  CorvaneURL u{std::move(*parsed)};
  if (bare) u.url.path = "/admin/api";
  return u;
}

}  // namespace corvane::cli

namespace corvane::lib::cli {
template <>
errors::Result<corvane::cli::CorvaneURL> ParseValue<corvane::cli::CorvaneURL>(std::string_view text) {
  return corvane::cli::CorvaneURL::UnmarshalBinary(text);
}
}  // namespace corvane::lib::cli
