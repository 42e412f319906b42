// The template functions that SQL templates use to put outside values into
// BigQuery scripts. Plain literal and name quoting is in bqx.h.
#ifndef CORVANE_LIB_BQX_QUOTE_H_
#define CORVANE_LIB_BQX_QUOTE_H_

#include <string>
#include <string_view>

#include "lib/gotemplate/value.h"

namespace corvane::lib::bqx {

// Functions for SQL templates whose values come from outside:
//   sqlString TEXT  a string literal that reads back as TEXT: QuoteLiteral,
//                   with control characters also escaped (\n, \xHH), so that
//                   no text can end the literal or the statement early;
//   sqlIdent TEXT   a back-quoted name (a column or a table path), escaped the
//                   same way;
//   sqlInt N        an integer in decimal; anything but an integer fails.
gotemplate::FuncMap SqlTemplateFuncs();

}  // namespace corvane::lib::bqx

#endif  // CORVANE_LIB_BQX_QUOTE_H_
