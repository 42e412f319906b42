#include "cmd/corvane-cli/cli/corvane_url.h"

#include <algorithm>

#include "lib/unicode/unicode.h"

namespace corvane::cli {
namespace {

using lib::errors::Error;
using lib::errors::Result;

// Which part of a URL a text belongs to; each allows different characters.
enum class Part { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether `c` must be written as %XX in `part`.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c)) return false;
  if (part == Part::kHost || part == Part::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (part) {
        case Part::kPath: return c == '?';
        case Part::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::kFragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (part == Part::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (ShouldEscape(c, part)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error EscapeError(std::string_view s) { return lib::errors::New("invalid URL escape {}", lib::unicode::Quote(s)); }

Result<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return lib::errors::Fail(EscapeError(s.substr(i, 3)));
      }
      int v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
      // In a host only non-ASCII bytes may be escaped ("%25" is the zone's
      // percent sign).
      if (part == Part::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return lib::errors::Fail(EscapeError(s.substr(i, 3)));
      }
      if (part == Part::kZone && s.substr(i, 3) != "%25" && v != ' ' &&
          ShouldEscape(static_cast<unsigned char>(v), Part::kHost)) {
        return lib::errors::Fail(EscapeError(s.substr(i, 3)));
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if ((part == Part::kHost || part == Part::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), part)) {
      return lib::errors::Fail(
          lib::errors::New("invalid character {} in host name", lib::unicode::Quote(s.substr(i, 1))));
    }
    out += c;
    ++i;
  }
  return out;
}

// Whether `s` is an acceptable escaped form for `part`.
bool ValidEncoded(std::string_view s, Part part) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(c, part)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'': case '(':
      case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Result<std::string> ParseHost(std::string_view host) {
  if (host.starts_with('[')) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return lib::errors::Fail(lib::errors::New("missing ']' in host"));
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return lib::errors::Fail(lib::errors::New("invalid port {} after host", lib::unicode::Quote(colon_port)));
    }
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Part::kHost);
      if (!h1) return h1;
      auto h2 = Unescape(host.substr(zone, close - zone), Part::kZone);
      if (!h2) return h2;
      auto h3 = Unescape(host.substr(close), Part::kHost);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return lib::errors::Fail(lib::errors::New("invalid port {} after host", lib::unicode::Quote(colon_port)));
    }
  }
  return Unescape(host, Part::kHost);
}

Error ParseAuthority(std::string_view authority, URL& url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return Error();
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return lib::errors::New("net/url: invalid userinfo");
  size_t colon = userinfo.find(':');
  auto username = Unescape(userinfo.substr(0, colon), Part::kUserPassword);
  if (!username) return username.error();
  url.has_user = true;
  url.username = std::move(*username);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Part::kUserPassword);
    if (!password) return password.error();
    url.has_password = true;
    url.password = std::move(*password);
  }
  return Error();
}

Error SetPath(std::string_view p, URL& url) {
  auto path = Unescape(p, Part::kPath);
  if (!path) return path.error();
  url.path = std::move(*path);
  url.raw_path = Escape(url.path, Part::kPath) == p ? "" : std::string(p);
  return Error();
}

Error SetFragment(std::string_view f, URL& url) {
  auto fragment = Unescape(f, Part::kFragment);
  if (!fragment) return fragment.error();
  url.fragment = std::move(*fragment);
  url.raw_fragment = Escape(url.fragment, Part::kFragment) == f ? "" : std::string(f);
  return Error();
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
Error GetScheme(std::string_view raw, std::string& scheme, std::string_view& rest) {
  rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return Error();
      continue;
    }
    if (c == ':') {
      if (i == 0) return lib::errors::New("missing protocol scheme");
      scheme = std::string(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    return Error();
  }
  return Error();
}

Result<URL> ParseWithoutFragment(std::string_view raw) {
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return lib::errors::Fail(lib::errors::New("net/url: invalid control character in URL"));
  }
  URL url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  std::string_view rest;
  if (Error err = GetScheme(raw, url.scheme, rest)) return lib::errors::Fail(err);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });

  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      return url;
    }
    // "a:b" would read as a scheme: refuse it as a path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return lib::errors::Fail(lib::errors::New("first path segment in URL cannot contain colon"));
    }
  }

  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = std::string_view();
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority, url)) return lib::errors::Fail(err);
  } else if (!url.scheme.empty() && rest.starts_with('/')) {
    url.omit_host = true;
  }
  if (Error err = SetPath(rest, url)) return lib::errors::Fail(err);
  return url;
}

Error ParseError(std::string_view text, const Error& cause) {
  return lib::errors::New("parse {}: {}", lib::unicode::Quote(text), cause);
}

}  // namespace

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Part::kPath)) {
    auto p = Unescape(raw_path, Part::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Part::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Part::kFragment)) {
    auto f = Unescape(raw_fragment, Part::kFragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return Escape(fragment, Part::kFragment);
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      if (!(omit_host && host.empty() && !has_user)) {
        if (!host.empty() || !path.empty() || has_user) out += "//";
        if (has_user) {
          out += Escape(username, Part::kUserPassword);
          if (has_password) out += ":" + Escape(password, Part::kUserPassword);
          out += "@";
        }
        if (!host.empty()) out += Escape(host, Part::kHost);
      }
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) out += "/";
    if (out.empty() && p.substr(0, p.find('/')).find(':') != std::string::npos) out += "./";
    out += p;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + EscapedFragment();
  return out;
}

Result<URL> ParseURL(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view without_fragment = raw.substr(0, hash);
  auto url = ParseWithoutFragment(without_fragment);
  if (!url) return lib::errors::Fail(ParseError(without_fragment, url.error()));
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return url;
  if (Error err = SetFragment(raw.substr(hash + 1), *url)) return lib::errors::Fail(ParseError(raw, err));
  return url;
}

Error CorvaneURL::UnmarshalBinary(std::string_view data) {
  std::string text(data);
  bool bare_host = text.find("://") == std::string::npos;
  if (bare_host) text = "https://" + text;
  auto url = ParseURL(text);
  if (!url) return lib::errors::Wrap(url.error(), "url.Parse");
  if (bare_host) {
    url->path = "/admin/api";
    url->raw_path.clear();
  }
  url_ = std::move(*url);
  return Error();
}

}  // namespace corvane::cli
