// Starts a session in a process of its own, for tests of what only a
// process shows: its standard error (libpq's warnings), its lookups
// (testing/resolver_shim.cc) and its language (it sets its locale from the
// environment, as a program that localises does, and its thread's own from
// CORVANE_THREAD_LOCALE when that is set, as one that localises per thread
// does).
//   dbx_startup_child open|libpq CONNINFO [TIMEOUT_MS|stop]
// starts it with Conn::Open (within TIMEOUT_MS when given, or under a stop
// token that is never asked to stop) or with libpq's own PQconnectdb, and
// prints "session", else "failure: " and the failure's text as Open gives
// it.
#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>

#include <libpq-fe.h>

#include "lib/dbx/conn.h"
#include "lib/dbx/libpq_text.h"

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || (std::strcmp(argv[1], "open") != 0 && std::strcmp(argv[1], "libpq") != 0)) {
    std::fprintf(stderr, "usage: %s open|libpq CONNINFO [TIMEOUT_MS|stop]\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  if (const char* own = std::getenv("CORVANE_THREAD_LOCALE")) {
    locale_t l = newlocale(LC_ALL_MASK, own, nullptr);
    if (l == nullptr) {
      std::fprintf(stderr, "no locale %s\n", own);
      return 2;
    }
    uselocale(l);
  }
  std::string failure;
  if (std::strcmp(argv[1], "open") == 0) {
    corvane::lib::dbx::Context ctx;
    std::stop_source never;
    if (argc == 4 && std::strcmp(argv[3], "stop") == 0) {
      ctx = ctx.WithStopToken(never.get_token());
    } else if (argc == 4) {
      ctx = ctx.WithTimeout(std::chrono::milliseconds(std::atoi(argv[3])));
    }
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
