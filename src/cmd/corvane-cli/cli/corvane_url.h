// A node URL given on the command line: a bare host becomes
// "https://" + host + "/admin/api"; a text with a scheme is taken as written.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_

#include <string>
#include <string_view>

#include "lib/cli/value.h"
#include "lib/errors/errors.h"
#include "lib/urlx/url.h"

namespace corvane::cli {

struct CorvaneURL {
  lib::urlx::URL url;

  // Parses the argument; failures read "url.Parse: parse ...".
  static lib::errors::Result<CorvaneURL> UnmarshalBinary(std::string_view text);
  std::string String() const { return url.String(); }
};

}  // namespace corvane::cli

namespace corvane::lib::cli {
template <>
errors::Result<corvane::cli::CorvaneURL> ParseValue<corvane::cli::CorvaneURL>(std::string_view text);
}  // namespace corvane::lib::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_
