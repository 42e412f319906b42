// Shared part of the profile-scanner fuzz targets: runs a scanner to its
// end and checks what it handed over against its counts.
#ifndef CORVANE_TESTS_FUZZ_SCANNER_FUZZ_H_
#define CORVANE_TESTS_FUZZ_SCANNER_FUZZ_H_

#include <cstdlib>
#include <memory>

#include "client/fabric/dataset/line_formats.h"
#include "client/fabric/dataset/scanner.h"
#include "client/fabric/profile/validation.h"
#include "lib/idtype/idtype.h"

namespace corvane::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Takes every batch until the queue closes. Every record handed over must
// carry an identifier that parses; with failures skipped, every parsed
// record is handed over, and a scan that ends early says why.
inline void Drain(client::fabric::dataset::ProfileScanner& scanner, bool skip) {
  const lib::idtype::Registry& registry = lib::idtype::DefaultRegistry();
  int64_t handed = 0;
  while (auto batch = scanner.Profiles().Receive()) {
    Check(!batch->empty());
    for (const auto& e : *batch) {
      Check(e.Profile != nullptr);
      Check(registry.Parse(e.Profile->id()).has_value());
      ++handed;
    }
  }
  const auto stats = scanner.Stats();
  Check(stats.Parsed <= stats.Total);
  Check(handed <= stats.Parsed);
  if (skip && !scanner.Err()) Check(handed == stats.Parsed);
  if (!skip && handed < stats.Parsed) Check(static_cast<bool>(scanner.Err()));
}

}  // namespace corvane::fuzz

#endif  // CORVANE_TESTS_FUZZ_SCANNER_FUZZ_H_
