// Starts a session in a process of its own, for tests of what only a
// process shows: its standard error (libpq's warnings) and its lookups
// (testing/resolver_shim.cc).
//   dbx_startup_child open|libpq CONNINFO
// starts it with Conn::Open or with libpq's own PQconnectdb and prints
// "session", else "failure: " and the failure's text as Open gives it.
#include <cstdio>
#include <cstring>
#include <string>

#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/libpq_text.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "open") != 0 && std::strcmp(argv[1], "libpq") != 0)) {
    std::fprintf(stderr, "usage: %s open|libpq CONNINFO\n", argv[0]);
    return 2;
  }
  std::string failure;
  if (std::strcmp(argv[1], "open") == 0) {
    auto c = corvane::lib::dbx::Conn::Open(corvane::lib::dbx::Context(), argv[2]);
    if (!c) failure = c.error().Message();
  } else {
    PGconn* c = PQconnectdb(argv[2]);
    if (PQstatus(c) != CONNECTION_OK) {
      failure = "connecting to the database: " + corvane::lib::dbx::internal::TrimNewline(PQerrorMessage(c));
    }
    PQfinish(c);
  }
  std::printf("%s\n", failure.empty() ? "session" : ("failure: " + failure).c_str());
  return 0;
}
