#include "lib/dbx/testing/calls.h"

#include <filesystem>

#include <libpq-fe.h>

namespace corvane::lib::dbx::testing {

std::map<std::string, std::string> OptionsOf(const std::string& conninfo) {
  std::map<std::string, std::string> out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  if (opts == nullptr) return out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val) out.emplace(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

int Entries(const char* dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace corvane::lib::dbx::testing
