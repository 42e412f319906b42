// Fuzz target of the template parser: any input must either parse or fail
// with a "template: " message, never crash; a parsed tree prints back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/gotemplate/parse/parse.h"

namespace {

bool HasFunction(std::string_view name) {
  return name == "and" || name == "or" || name == "not" || name == "len" || name == "index" || name == "eq" ||
         name == "ne" || name == "lt" || name == "le" || name == "gt" || name == "ge" || name == "sqlString";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace parse = corvane::lib::gotemplate::parse;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  parse::ParseOutput out = parse::Parse("fuzz", text, HasFunction);
  if (!out.error.empty()) {
    if (!out.error.starts_with("template: ")) std::abort();
    return 0;
  }
  for (const auto& [name, tree] : out.trees) {
    if (tree->root == nullptr) std::abort();
    (void)tree->root->String();
    (void)parse::IsEmptyTree(tree->root.get());
  }
  return 0;
}
