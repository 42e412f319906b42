// The SQL that the node's clean-room and audience-modelling services run in
// data warehouses, and the fixed values of those services:
//   - prospecting.h: the BigQuery scripts of the prospecting clean room and
//     of the look-alike model (the set "prospecting_queries");
//   - partner_utility.h: the Snowflake partner utility's installation script
//     and the node's connection statements;
//   - here: the fixed table and error value of AWS clean rooms, the error
//     value of BigQuery clean rooms and the template-parsing helper.
// Everything is made once, on first use, and only read afterwards; any
// thread may use it.
#ifndef CORVANE_LIB_CLEANROOM_DB_DB_H_
#define CORVANE_LIB_CLEANROOM_DB_DB_H_

#include <map>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"

namespace corvane::lib::cleanroom::db {

// The fixed table of AWS clean rooms: "partnership" =
// "corvane-aws-collaboration", "partner slug" = "", "environment" = the
// deployment environment (util::Environment(), read once at its first use).
const std::map<std::string, std::string>& AwsCleanroomTable();

// "invalid aws cleanroom configuration"; compared by identity.
const errors::Error& ErrInvalidAwsCleanroomConfiguration();
// "too much information leakage" (BigQuery clean rooms); compared by identity.
const errors::Error& ErrTooMuchInformationLeakage();

// Parses `text`, without its surrounding white space, as the body of `t` and
// returns it; a text that does not parse ends the process.
gotemplate::Template MustParse(gotemplate::Template t, std::string_view text);

}  // namespace corvane::lib::cleanroom::db

#endif  // CORVANE_LIB_CLEANROOM_DB_DB_H_
