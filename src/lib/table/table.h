// The table store (Bigtable): the URI form, errors and counters.
#ifndef CORVANE_LIB_TABLE_TABLE_H_
#define CORVANE_LIB_TABLE_TABLE_H_

#include <string_view>

#include "lib/errors/errors.h"
#include "lib/servermetrics/counters.h"

namespace corvane::lib::table {

inline constexpr std::string_view kTableURIForm =
    "gcpbigtable://<project>/<instance>/<table>[?app_profile=<app_profile>][&emulator_addr=<emulator_addr>]"
    "[&prefix=<prefix>][&grpc_connection_pool=<grpc_connection_pool>]";

const errors::Error& ErrInvalidTableURI();         // "failed parsing uri: expected <form>"
const errors::Error& ErrMemtableNotImplemented();  // "memtable method is not implemented"
const errors::Error& ErrRowNotFound();             // "row not found"
const errors::Error& ErrNotARow();                 // "row is not of type *Row"

// Labelled environment=util::Environment() and by tenant.
const servermetrics::TenantCounter& BytesWrittenTotal();
const servermetrics::TenantCounter& ReadRequestsTotal();

}  // namespace corvane::lib::table

#endif  // CORVANE_LIB_TABLE_TABLE_H_
