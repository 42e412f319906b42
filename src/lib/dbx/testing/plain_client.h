// A plain libpq session for the runtime's tests, which sets nothing of its
// own: what the server or a pooler gives a client that asks for nothing (its
// client encoding at the server's default, among others).
//
//   testing::PlainClient c(conninfo);
//   EXPECT_EQ(c.One("SHOW client_encoding"), "UTF8");
#ifndef CORVANE_LIB_DBX_TESTING_PLAIN_CLIENT_H_
#define CORVANE_LIB_DBX_TESTING_PLAIN_CLIENT_H_

#include <string>

#include <libpq-fe.h>

namespace corvane::lib::dbx::testing {

class PlainClient {
 public:
  explicit PlainClient(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {}
  ~PlainClient() { PQfinish(conn_); }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }

  // The first value of the answer, the tag of an answer without rows, or
  // "error: " and the error's text.
  std::string One(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
                      : PQresultStatus(r) == PGRES_COMMAND_OK                  ? PQcmdStatus(r)
                                                                               : "error: " + std::string(PQerrorMessage(conn_));
    PQclear(r);
    return out;
  }

 private:
  PGconn* conn_;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_PLAIN_CLIENT_H_
