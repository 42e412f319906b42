// Made-up column values for tests that walk tables generically, through the
// accessor table alone (the every-table sweep, the cross-node relation walk).
#ifndef CORVANE_LIB_DBX_TESTING_MADE_UP_H_
#define CORVANE_LIB_DBX_TESTING_MADE_UP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/dbx/table.h"

namespace corvane::lib::dbx::testing {

// A value in PostgreSQL's text form for a column of the SQL type; `v` (1 to 9)
// tells one made-up value from another. Empty for a type not known here.
std::string MadeUp(std::string_view type, int v);

// Fills column `i` of the record with the made-up value `v`; a gtest failure
// when the type has none or the value does not scan.
void Fill(const TableDef& t, std::size_t i, void* rec, int v);

// Fills every column but the computed ones and the soft-delete mark.
void FillAll(const TableDef& t, void* rec, int v);

// Sets column `name` of the record to the text `text` (a gtest failure when
// the table has no such column).
void SetText(const TableDef& t, std::string_view name, void* rec, const std::string& text);

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_MADE_UP_H_
