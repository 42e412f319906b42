#include "lib/dbx/testing/made_up.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace corvane::lib::dbx::testing {

std::string MadeUp(std::string_view type, int v) {
  const std::string n = std::to_string(v);
  if (type == "text" || type == "varchar") return "made-up-" + n;
  if (type == "uuid") {
    char buf[48];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", v);
    return buf;
  }
  if (type == "smallint" || type == "integer" || type == "bigint") return std::to_string(40 + v);
  if (type == "boolean") return v % 2 ? "true" : "false";
  if (type == "real" || type == "double precision") return n + ".5";
  if (type == "numeric") return n + ".25";
  if (type == "timestamptz") return "2024-0" + n + "-02 03:04:05.123456+00";
  if (type == "timestamp") return "2024-0" + n + "-02 03:04:05.123456";
  if (type == "jsonb") return "{\"k\": " + n + "}";
  if (type == "bytea") return "\\x0" + n + "ff";
  if (type == "text[]") return "{a,\"b " + n + "\"}";
  if (type == "bigint[]") return "{1," + n + "}";
  if (type == "vector") return "[1," + n + ",3]";
  return "";
}

void Fill(const TableDef& t, std::size_t i, void* rec, int v) {
  const ColumnSpec& c = t.column(i);
  const std::string text = MadeUp(c.sql_type, v);
  ASSERT_FALSE(text.empty()) << "column " << c.name << ": no made-up value for type " << c.sql_type;
  Error e = c.access.scan(rec, Cell{text, false});
  ASSERT_FALSE(e) << "column " << c.name << ": " << e.Message();
}

void FillAll(const TableDef& t, void* rec, int v) {
  for (std::size_t i = 0; i < t.num_columns(); ++i) {
    if ((t.column(i).flags & kGenerated) != 0 || static_cast<int>(i) == t.deleted()) continue;
    ASSERT_NO_FATAL_FAILURE(Fill(t, i, rec, v));
  }
}

void SetText(const TableDef& t, std::string_view name, void* rec, const std::string& text) {
  const int i = t.ColumnIndex(name);
  ASSERT_GE(i, 0) << t.name() << " has no column " << name;
  Error e = t.column(static_cast<std::size_t>(i)).access.scan(rec, Cell{text, false});
  ASSERT_FALSE(e) << "column " << name << ": " << e.Message();
}

}  // namespace corvane::lib::dbx::testing
