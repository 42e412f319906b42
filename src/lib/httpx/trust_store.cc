#include "lib/httpx/trust_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/no_destructor.h"
#include "lib/io/whole_file.h"

namespace corvane::lib::httpx {
namespace {

// Where Linux distributions keep their bundle of trusted roots.
constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// The largest file of certificates read: a system bundle holds a few hundred
// kilobytes. A larger file is skipped like one that cannot be read.
constexpr size_t kMaxCertificateFileBytes = 16 << 20;

bool ReadFile(const std::filesystem::path& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (file == nullptr) return false;
  auto text = io::ReadWholeFile(file.get(), "certificate file", path.string(), kMaxCertificateFileBytes);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// Appends each certificate block of `text` that is not there yet.
void AddCertificates(std::string_view text, std::set<std::string, std::less<>>& seen, std::string& pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string_view::npos) {
    size_t end = text.find(kEnd, at + kBegin.size());
    if (end == std::string_view::npos) break;
    std::string_view block = text.substr(at, end + kEnd.size() - at);
    if (seen.insert(std::string(block)).second) {
      pem.append(block);
      pem += '\n';
    }
    at = end + kEnd.size();
  }
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

namespace internal {

std::string LoadTrustedRootsPEM() {
  std::string pem;
  std::set<std::string, std::less<>> seen;
  std::string content;
  if (std::string file = Env("SSL_CERT_FILE"); !file.empty()) {
    if (ReadFile(file, content)) AddCertificates(content, seen, pem);
  } else {
    for (const char* bundle : kSystemBundles) {
      if (ReadFile(bundle, content)) {
        AddCertificates(content, seen, pem);
        break;
      }
    }
  }
  std::string dirs = Env("SSL_CERT_DIR");
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty()) continue;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      if (ReadFile(path, content)) AddCertificates(content, seen, pem);
    }
  }
  return pem;
}

}  // namespace internal

const std::string& TrustedRootsPEM() {
  static const base::NoDestructor<std::string> pem(internal::LoadTrustedRootsPEM());
  return *pem;
}

}  // namespace corvane::lib::httpx
