// Snowflake helpers: literal quoting and the identifier rule.
#ifndef CORVANE_LIB_SNOWFLAKE_SNOWFLAKE_H_
#define CORVANE_LIB_SNOWFLAKE_SNOWFLAKE_H_

#include <string>
#include <string_view>

#include <re2/re2.h>

namespace corvane::lib::snowflake {

// A Snowflake string literal: the text between single quotes, with "\"
// doubled and "'" doubled.
std::string QuoteLiteral(std::string_view text);

// An unquoted Snowflake name, optionally qualified once ("schema.table").
const RE2& IdentifierPattern();

}  // namespace corvane::lib::snowflake

#endif  // CORVANE_LIB_SNOWFLAKE_SNOWFLAKE_H_
