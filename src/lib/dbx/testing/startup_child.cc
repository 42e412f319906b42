// Starts a session in a process of its own, for tests of what only a
// process shows: its standard error (libpq's warnings), its lookups
// (testing/resolver_shim.cc) and its language (it sets its locale from the
// environment, as a program that localises does).
//   dbx_startup_child open|libpq CONNINFO [TIMEOUT_MS]
// starts it with Conn::Open (within TIMEOUT_MS when given) or with libpq's
// own PQconnectdb and prints "session", else "failure: " and the failure's
// text as Open gives it.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/libpq_text.h"

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || (std::strcmp(argv[1], "open") != 0 && std::strcmp(argv[1], "libpq") != 0)) {
    std::fprintf(stderr, "usage: %s open|libpq CONNINFO [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  std::string failure;
  if (std::strcmp(argv[1], "open") == 0) {
    corvane::lib::dbx::Context ctx;
    if (argc == 4) ctx = ctx.WithTimeout(std::chrono::milliseconds(std::atoi(argv[3])));
    auto c = corvane::lib::dbx::Conn::Open(ctx, argv[2]);
    if (!c) failure = c.error().Message();
  } else {
    PGconn* c = PQconnectdb(argv[2]);
    if (PQstatus(c) != CONNECTION_OK) {
      failure = "connecting to the database: " + corvane::lib::dbx::internal::TrimNewline(PQerrorMessage(c));
    }
    PQfinish(c);
  }
  std::printf("%s\n", failure.empty() ? "session" : ("failure: " + failure).c_str());
  std::fflush(stdout);
  return 0;
}
