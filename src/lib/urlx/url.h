// Parsing and printing of URLs the way users write them on the command line:
// scheme, optional authority, path, query and fragment, kept as written
// (only the scheme is lower-cased and bytes that cannot stand in a path are
// percent-encoded when printed).
#ifndef CORVANE_LIB_URLX_URL_H_
#define CORVANE_LIB_URLX_URL_H_

#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::urlx {

struct URL {
  std::string scheme;    // lower case; empty for a relative reference
  std::string opaque;    // "mailto:x" has the opaque part "x"
  std::string user;      // userinfo before "@", as written
  bool has_user = false;
  std::string host;      // host or host:port; "[::1]:8080" keeps its brackets
  bool has_authority = false;
  std::string path;      // as written
  std::string raw_query;
  bool force_query = false;  // a "?" with nothing after it
  std::string fragment;  // as written
  bool has_fragment = false;

  // The host without its port (and without the brackets of an IPv6 address).
  std::string Hostname() const;
  // The port, or empty.
  std::string Port() const;
  // The URL's text form.
  std::string String() const;
};

// Parses an absolute URL or a relative reference. Failures read like
// `parse "https://a b": invalid character " " in host name`.
errors::Result<URL> Parse(std::string_view text);

}  // namespace corvane::lib::urlx

#endif  // CORVANE_LIB_URLX_URL_H_
