// The warehouse (BigQuery) SQL side of the identifier kinds: the fragment each
// kind contributes, and the library of temporary functions the fragments call
// (the template "parseIdentifierFunctions").
//
// The identifier-kind registry supplies the data: for every kind in registry
// order its prefix, label and fragment builder (`SqlKind`), and the library
// parameters (`SqlLibraryParams`) with its patterns.
#ifndef CORVANE_LIB_IDTYPE_SQL_LIBRARY_H_
#define CORVANE_LIB_IDTYPE_SQL_LIBRARY_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"

namespace corvane::lib::idtype {

// Turns the SQL expression of a value (the text after the prefix) into the
// kind's fragment: a call yielding STRUCT<id STRING, error STRING>. The
// expression is written unchanged; prefix and label are quoted literals.
using ParseQueryFn = std::function<std::string(std::string_view column)>;

// Fragment builders, one per library function.
ParseQueryFn Sha256Query(std::string_view prefix, std::string_view label);  // parse_sha256 (e, p)
ParseQueryFn MaidQuery(std::string_view prefix, std::string_view label);    // parse_maid (a, g)
ParseQueryFn UuidQuery(std::string_view prefix, std::string_view label);    // parse_uuid (s, r, f, utiq)
ParseQueryFn QzyQuery(std::string_view prefix, std::string_view label);     // parse_qzy (o, oh, op)
// A function of the value alone: "parse_visitor", "parse_netid", "parse_ipv4",
// "parse_ipv6_or_network", "parse_postal_code", "parse_id5", "parse_tul2",
// "parse_tul3".
ParseQueryFn ValueQuery(std::string_view function);
// Custom kinds: the identifier made from the raw value, without a check.
ParseQueryFn CustomQuery(std::string_view prefix);

// One identifier kind as the SQL side needs it.
struct SqlKind {
  std::string prefix;
  std::string label;
  ParseQueryFn parse_query;
};

// Parameters of the library template.
struct SqlLibraryParams {
  std::string kind_separator = ":";
  int min_id_length = 3;
  int max_id_length = 137;
  int max_prefix_length = 4;
  std::string raw_email_pattern;  // RE2, matched against the whole raw text
  std::string raw_phone_pattern;
  std::string raw_uuid_pattern;
  std::vector<int> ipv6_prefix_lens = {64, 60, 56};
};

// Parses the embedded template; a parse failure ends the process. Runs at
// start-up; later calls return at once.
void SetUpSqlTemplates();

// The template "parseIdentifierFunctions" (sets itself up when needed).
const gotemplate::Template& ParseIdentifierFunctionsTemplate();

// The library's SQL text for these kinds, in registry order.
errors::Result<std::string> RenderParseIdentifierFunctions(const SqlLibraryParams& params,
                                                           std::span<const SqlKind> kinds);

// The kinds as the library template reads them: records with Prefix, Label
// and the method ParseQuery(column).
gotemplate::Value SqlKindsValue(std::span<const SqlKind> kinds);

// The registry as the dataset templates read it: a record with the methods
// InferIDQuery(column), InferEmailQuery(column), InferPhoneQuery(column) and
// ParseQuery(prefix, column); the last fails with "unknown kind '%s'" for a
// prefix that no kind has.
gotemplate::Value SqlRegistryValue(std::vector<SqlKind> kinds);

}  // namespace corvane::lib::idtype

#endif  // CORVANE_LIB_IDTYPE_SQL_LIBRARY_H_
