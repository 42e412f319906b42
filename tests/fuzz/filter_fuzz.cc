// Fuzz target of the filter text parser and compiler: any input must either
// fail cleanly or compile to a condition whose placeholders are exactly the
// numbers of its arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/filtering/compiler.h"

namespace {

using namespace corvane::lib::filtering;

Compiler Make(const char* flavor) {
  Compiler c = NewCompiler();
  c.WithSQLFlavor(flavor).WithFields(
      StringField("name").As("t", "name"), StringField("state").As("t", "state").CoerceEnum({{"ACTIVE", "on"}}),
      BoolField("archived").As("t", "archived"), TimestampField("create_time").As("t", "create_time"),
      StringField("tags").As("tags").Repeated(), StringField("a", "b").As("t", "ab").NotSearchable());
  return c;
}

// Every "$n" in the text is an argument's placeholder, and each argument has one.
void CheckPlaceholders(const SQLCondition& cond, int offset) {
  std::vector<bool> used(cond.args.size(), false);
  for (size_t i = 0; i < cond.sql.size(); ++i) {
    if (cond.sql[i] != '$') continue;
    size_t j = i + 1;
    long n = 0;
    while (j < cond.sql.size() && cond.sql[j] >= '0' && cond.sql[j] <= '9') n = n * 10 + (cond.sql[j++] - '0');
    if (j == i + 1 || n <= offset || n > offset + static_cast<long>(cond.args.size())) std::abort();
    used[n - offset - 1] = true;
  }
  for (bool u : used) {
    if (!u) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Compiler kCompilers[] = {Make("postgres"), Make("bigquery"), Make("spark"), Make("")};
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto tree = kCompilers[0].Parse(text);
  if (tree && *tree) (void)(*tree)->String();
  for (const Compiler& c : kCompilers) {
    auto cond = c.CompileToSQLWithOffset(text, 2);
    if (cond) CheckPlaceholders(*cond, 2);
    (void)c.CompileToString(text);
  }
  return 0;
}
