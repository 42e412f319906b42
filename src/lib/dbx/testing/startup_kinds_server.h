// A PostgreSQL server of a test's own that takes each kind of start-up a
// client makes: over a Unix socket with trust, and over TCP on 127.0.0.1
// without TLS (trust), with a SCRAM or an MD5 password, or with TLS (a self-signed
// certificate made for it as it starts). Started in a folder of its own at
// a free port, as the postgres user when the test runs as root; stopped and
// removed with the object.
//
//   testing::StartupKindsServer server;
//   ASSERT_EQ(server.failure(), "");
//   auto c = Conn::Open(ctx, server.Conninfo(testing::StartupKind::kTls));
#ifndef CORVANE_LIB_DBX_TESTING_STARTUP_KINDS_SERVER_H_
#define CORVANE_LIB_DBX_TESTING_STARTUP_KINDS_SERVER_H_

#include <string>

#include "lib/dbx/testing/program.h"

namespace corvane::lib::dbx::testing {

enum class StartupKind {
  kUnixTrust,   // a Unix socket, trust
  kTcpPlain,    // TCP, sslmode=disable, trust, libpq's default gssencmode
  kTcpScram,    // TCP, sslmode=disable, a SCRAM password
  kTcpMd5,      // TCP, sslmode=disable, an MD5 password
  kTls,         // TCP, sslmode=require, trust
};

// The kind's name, as a table of cases shows it.
const char* NameOf(StartupKind kind);

class StartupKindsServer {
 public:
  StartupKindsServer();
  ~StartupKindsServer();
  StartupKindsServer(const StartupKindsServer&) = delete;
  StartupKindsServer& operator=(const StartupKindsServer&) = delete;

  // Why the server is not running: empty when it is.
  const std::string& failure() const { return failure_; }
  // The connection string of a start-up of `kind` (database postgres).
  std::string Conninfo(StartupKind kind) const;
  // An immediate shutdown (pg_ctl -m immediate), which ends every session
  // at once; its failure's account, else empty.
  std::string StopNow();

 private:
  std::string Start();

  TempDir dir_;
  int port_ = 0;
  bool started_ = false;
  std::string failure_;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_STARTUP_KINDS_SERVER_H_
