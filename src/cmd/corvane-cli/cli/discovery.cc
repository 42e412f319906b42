#include "cmd/corvane-cli/cli/discovery.h"

#include <re2/re2.h>

#include "cmd/corvane-cli/cli/version.h"
#include "lib/cli/escape.h"
#include "lib/httpx/http.h"

#ifndef CORVANE_DOWNLOAD_URL
#define CORVANE_DOWNLOAD_URL "https://docs.corvane.io/cli/install"
#endif

namespace corvane::cli {

std::string DiscoveryURL(const std::string& url) {
  std::string out = url;
  size_t at = out.find("/api");
  if (at != std::string::npos) out.replace(at, 4, "/configure");
  return out;
}

lib::errors::Result<::admin::ConfigurationInfo> FetchConfig(const lib::context::Context& ctx, const std::string& url,
                                                          bool insecure) {
  lib::httpx::Request request;
  request.url = DiscoveryURL(url);
  request.headers = {{"Accept", "application/protobuf"}};
  request.insecure = insecure;
  request.max_body = kMaxConfigAnswer;
  auto response = lib::httpx::Do(ctx, request);
  if (!response) return lib::errors::Fail(lib::errors::Wrap(response.error(), "find configuration"));
  if (response->status >= 400) {
    return lib::errors::Fail(lib::errors::New("discover authentication configuration: {}", response->StatusText()));
  }
  if (response->truncated) {
    return lib::errors::Fail(
        lib::errors::New("discover authentication configuration: answer larger than {} bytes", kMaxConfigAnswer));
  }
  ::admin::ConfigurationInfo info;
  if (!info.ParseFromString(response->body)) {
    return lib::errors::Fail(lib::errors::Wrap(lib::errors::New("proto: cannot parse invalid wire-format data"),
                                               "decode authentication configuration"));
  }
  return info;
}

std::string SemverMajor(const std::string& version) {
  // vMAJOR, vMAJOR.MINOR or vMAJOR.MINOR.PATCH[-pre][+build], no leading zeros.
  static const RE2 kSemver(
      R"(v(0|[1-9][0-9]*)(?:\.(?:0|[1-9][0-9]*)(?:\.(?:0|[1-9][0-9]*))"
      R"((?:-(?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*)?)"
      R"((?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?)?)?)");
  std::string major;
  if (!RE2::FullMatch(version, kSemver, &major)) return "";
  return "v" + major;
}

void CheckServerVersion(const lib::context::Context& ctx, const std::string& url, bool insecure, std::ostream& out) {
  auto info = FetchConfig(ctx, url, insecure);
  if (!info || info->version().empty()) return;
  if (SemverMajor(info->version()) == SemverMajor(kClientVersion)) return;
  out << "\x1b[1;31m"
      << "Your client version " << kClientVersion << " may be incompatible with server version "
      << lib::cli::EscapeNonPrinting(info->version())
      << ".\n"
      << "Visit " CORVANE_DOWNLOAD_URL " to update.\n"
      << "\x1b[0m";
  out.flush();
}

}  // namespace corvane::cli
