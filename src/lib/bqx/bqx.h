// BigQuery helpers: literal and name quoting, the dataset-name rule, the
// package's sentinel errors and its client settings.
#ifndef CORVANE_LIB_BQX_BQX_H_
#define CORVANE_LIB_BQX_BQX_H_

#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "lib/errors/errors.h"

namespace corvane::lib::bqx {

// A BigQuery string literal: the text between single quotes, with "'" and "\"
// escaped by a backslash, and newline, carriage return, tab and NUL written as
// the escape sequences \n, \r, \t and \x00 (a raw line end would end or break
// the literal).
std::string QuoteLiteral(std::string_view text);

// Escapes a name for use between back-quotes: "`" and "\" get a backslash.
std::string EscapeName(std::string_view text);

// "^[a-zA-Z_]+[a-zA-Z0-9_]+$": two or more letters, digits and underscores,
// the first a letter or underscore.
const RE2& DatasetNamePattern();

const errors::Error& ErrDatasetNotFound();     // "dataset not found"
const errors::Error& ErrExpected2Parts();      // "expected 2 parts"
const errors::Error& ErrMissingDatasetName();  // "missing dataset name"
const errors::Error& ErrNoRowsFound();         // "no rows found"

// "corvane-bqx/" followed by the program's version.
const std::string& UserAgent();

// The gRPC status codes the package's Arrow-format reads retry on, in order,
// with the client library's default exponential back-off.
const std::vector<errors::Code>& ReadRetryCodes();

// Records the program's build version, which the user agent carries; the
// start-up list calls it once. The package's other values are made on first use.
void Setup(std::string_view version);

}  // namespace corvane::lib::bqx

#endif  // CORVANE_LIB_BQX_BQX_H_
