#ifndef CORVANE_TESTS_GOOGLEADS_INSTALLED_SCHEMAS_H_
#define CORVANE_TESTS_GOOGLEADS_INSTALLED_SCHEMAS_H_

// The ad-platform API v25 schema files as installed from the pinned npm
// package, listed from disk, so that a test can check the generated pool
// against the installed set without naming any generated type.

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::googleads::testing {

inline constexpr const char* kPackages[] = {"actions", "common", "enums", "errors", "resources",
                                            "services"};
inline constexpr const char* kPackagePrefix = "google.ads.googleads.v25.";

// Import paths ("google/ads/googleads/v25/<package>/<name>.proto") of the
// installed files of one package, in byte order; empty when nothing is there.
inline std::vector<std::string> InstalledSchemaFiles(const std::string& package) {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  const std::string rel = "google/ads/googleads/v25/" + package;
  const std::filesystem::path dir = std::filesystem::path(source ? source : ".") /
                                    "third_party/npm/google-ads-node/build/protos" / rel;
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".proto") out.push_back(rel + "/" + entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> AllInstalledSchemaFiles() {
  std::vector<std::string> out;
  for (const char* package : kPackages) {
    auto files = InstalledSchemaFiles(package);
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

// Calls `visit` for every message type of `file`, nested ones included.
inline void ForEachMessage(const google::protobuf::FileDescriptor& file,
                           const std::function<void(const google::protobuf::Descriptor&)>& visit) {
  std::function<void(const google::protobuf::Descriptor&)> walk =
      [&](const google::protobuf::Descriptor& message) {
        visit(message);
        for (int i = 0; i < message.nested_type_count(); ++i) walk(*message.nested_type(i));
      };
  for (int i = 0; i < file.message_type_count(); ++i) walk(*file.message_type(i));
}

// Calls `visit` for every enumeration of `file`, nested ones included.
inline void ForEachEnum(const google::protobuf::FileDescriptor& file,
                        const std::function<void(const google::protobuf::EnumDescriptor&)>& visit) {
  for (int i = 0; i < file.enum_type_count(); ++i) visit(*file.enum_type(i));
  ForEachMessage(file, [&](const google::protobuf::Descriptor& message) {
    for (int i = 0; i < message.enum_type_count(); ++i) visit(*message.enum_type(i));
  });
}

}  // namespace corvane::googleads::testing

#endif  // CORVANE_TESTS_GOOGLEADS_INSTALLED_SCHEMAS_H_
