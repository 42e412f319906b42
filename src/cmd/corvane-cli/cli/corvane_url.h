// Node URLs given on the command line.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_

#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::cli {

// A URL in parts, read and written by the common rules of web addresses:
// the scheme is lower-cased; user, host, path and fragment are kept
// unescaped, with the original escaping of path and fragment remembered when
// it is a valid alternative; the query is kept as given.
struct URL {
  std::string scheme;
  std::string opaque;  // the rest of "scheme:rest" when rest does not begin with '/'
  bool has_user = false;
  std::string username;
  bool has_password = false;
  std::string password;
  std::string host;  // with ":port" when given
  std::string path;
  std::string raw_path;  // the path as written, when it differs from the default escaping
  bool omit_host = false;
  bool force_query = false;  // a '?' with nothing after it
  std::string raw_query;
  std::string fragment;
  std::string raw_fragment;

  // The path with escapes: the one written when still valid, else the default.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The normal text form.
  std::string String() const;
};

// Parses an absolute URL or a relative reference. Failures read
// `parse "<text>": <reason>`, such as `invalid character " " in host name`,
// `invalid port ":x" after host` or `invalid URL escape "%zz"`.
lib::errors::Result<URL> ParseURL(std::string_view raw);

// A node URL argument. A text without "://" is a bare host: it becomes
// "https://" + text with the path replaced by "/admin/api". A text with a
// scheme is taken as it is, path included.
class CorvaneURL {
 public:
  // Parses `data`; failures are "url.Parse" wrapping the reason.
  lib::errors::Error UnmarshalBinary(std::string_view data);

  bool has_value() const { return url_.has_value(); }
  const URL& url() const { return *url_; }
  // The URL's text form; empty when none was parsed.
  std::string String() const { return url_ ? url_->String() : std::string(); }

 private:
  std::optional<URL> url_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_CORVANE_URL_H_
