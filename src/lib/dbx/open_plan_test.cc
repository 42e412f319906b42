// How Open reads a connection string: libpq's host list as libpq resolves
// it (the string, a service file, the environment), in libpq's order, the
// bound of each attempt, what libpq refuses, and the connection string of
// each attempt.
#include "lib/dbx/open_plan.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <libpq-fe.h>

namespace corvane::lib::dbx::internal {
namespace {

constexpr const char* kServices =
    "[two]\nhost=a,b\nport=1,2\nconnect_timeout=3\n"
    "[rw]\nhost=a,b\ntarget_session_attrs=read-write\n";

// libpq's environment takes part; every case sets what it uses, and a
// service file of its own.
class OpenPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGCONNECT_TIMEOUT", "PGSERVICE", "PGTARGETSESSIONATTRS",
                          "PGSYSCONFDIR", "PGSSLMODE"}) {
      unsetenv(v);
    }
    char path[] = "/tmp/open-plan-test.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    services_ = path;
    ASSERT_EQ(write(fd, kServices, std::char_traits<char>::length(kServices)),
              static_cast<ssize_t>(std::char_traits<char>::length(kServices)));
    close(fd);
    setenv("PGSERVICEFILE", path, 1);
  }
  void TearDown() override {
    unsetenv("PGSERVICEFILE");
    std::remove(services_.c_str());
  }

 private:
  std::string services_;
};

// A host as "host|hostaddr|port|target_session_attrs", each "-" when empty,
// with " name" when its addresses are looked up.
std::string Describe(const PlannedHost& h) {
  auto or_dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  return or_dash(h.host) + "|" + or_dash(h.hostaddr) + "|" + or_dash(h.port) + "|" +
         or_dash(h.target_session_attrs) + (h.lookup ? " name" : "");
}

std::map<std::string, std::string> Parse(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  std::map<std::string, std::string> out;
  if (opts == nullptr) {
    out["error"] = err ? err : "out of memory";
    PQfreemem(err);
    return out;
  }
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val) out.emplace(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

TEST_F(OpenPlanTest, TheHostsInLibpqsOrderEachWithItsBound) {
  struct Case {
    const char* conninfo;
    std::vector<std::pair<const char*, const char*>> env;
    std::vector<std::string> hosts;
    int bound;  // seconds; 0: none
    const char* refused_timeout = "";
  };
  const Case cases[] = {
      {"host=/run/pg port=5432 dbname=x", {}, {"/run/pg|-|5432|any"}, 10},
      {"host=@abstract", {}, {"@abstract|-|5432|any"}, 10},
      {"mydb", {}, {"-|-|5432|any"}, 10},
      {"host=a,b port=1,2 dbname=x", {}, {"a|-|1|any name", "b|-|2|any name"}, 10},
      {"host=a,b port=7 connect_timeout=1", {}, {"a|-|7|any name", "b|-|7|any name"}, 2},
      // An empty entry is libpq's default socket directory.
      {"host=a,,b connect_timeout=0", {}, {"a|-|5432|any name", "-|-|5432|any", "b|-|5432|any name"}, 0},
      {"hostaddr=10.0.0.1,10.0.0.2 host=a,b connect_timeout=30", {},
       {"a|10.0.0.1|5432|any", "b|10.0.0.2|5432|any"}, 30},
      {"hostaddr=10.0.0.1, host=a,/s", {}, {"a|10.0.0.1|5432|any", "/s|-|5432|any"}, 10},
      {"postgresql://a:1,b:2/x", {}, {"a|-|1|any name", "b|-|2|any name"}, 10},
      {"host=a,b target_session_attrs=read-write", {}, {"a|-|5432|read-write name", "b|-|5432|read-write name"}, 10},
      {"host=a,b target_session_attrs=prefer-standby", {},
       {"a|-|5432|standby name", "b|-|5432|standby name", "a|-|5432|any name", "b|-|5432|any name"}, 10},
      // A port out of range is libpq's to refuse, and the next host is
      // tried; one that is not a number ends libpq's start-up there.
      {"host=a,b port=99999,1", {}, {"a|-|99999|any", "b|-|1|any name"}, 10},
      {"host=a,b,c port=1,zz,2", {}, {"a|-|1|any name", "b|-|zz|any"}, 10},
      {"host=a,b port=zz target_session_attrs=prefer-standby", {}, {"a|-|zz|standby"}, 10},
      // connect_timeout as libpq reads an integer.
      {"host=a connect_timeout=+2", {}, {"a|-|5432|any name"}, 2},
      {"host=a connect_timeout='\t2'", {}, {"a|-|5432|any name"}, 2},
      {"host=a connect_timeout=' 3 '", {}, {"a|-|5432|any name"}, 3},
      {"host=a connect_timeout=-1", {}, {"a|-|5432|any name"}, 0},
      {"host=a connect_timeout=2s", {}, {"a|-|5432|any name"}, 0,
       "invalid integer value \"2s\" for connection option \"connect_timeout\""},
      {"host=a,b connect_timeout=abc", {}, {"a|-|5432|any name", "b|-|5432|any name"}, 0,
       "invalid integer value \"abc\" for connection option \"connect_timeout\""},
      {"host=a connect_timeout=''", {}, {"a|-|5432|any name"}, 0,
       "invalid integer value \"\" for connection option \"connect_timeout\""},
      {"host=a connect_timeout=99999999999", {}, {"a|-|5432|any name"}, 0,
       "invalid integer value \"99999999999\" for connection option \"connect_timeout\""},
      // The environment, and a service file.
      {"dbname=x", {{"PGHOST", "a,b"}, {"PGPORT", "1,2"}, {"PGCONNECT_TIMEOUT", "+5"}},
       {"a|-|1|any name", "b|-|2|any name"}, 5},
      {"host=a", {{"PGCONNECT_TIMEOUT", "5s"}}, {"a|-|5432|any name"}, 0,
       "invalid integer value \"5s\" for connection option \"connect_timeout\""},
      {"host=a connect_timeout=4", {{"PGCONNECT_TIMEOUT", "5s"}}, {"a|-|5432|any name"}, 4},
      {"service=two", {}, {"a|-|1|any name", "b|-|2|any name"}, 3},
      {"dbname=x", {{"PGSERVICE", "two"}}, {"a|-|1|any name", "b|-|2|any name"}, 3},
      {"service=two port=9 connect_timeout=0", {}, {"a|-|9|any name", "b|-|9|any name"}, 0},
      {"service=two host=c port=4", {}, {"c|-|4|any name"}, 3},
      {"service=rw", {}, {"a|-|5432|read-write name", "b|-|5432|read-write name"}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    for (const auto& [k, v] : c.env) setenv(k, v, 1);
    const OpenPlan plan = PlanOpen(c.conninfo, "");
    for (const auto& [k, v] : c.env) unsetenv(k);
    EXPECT_EQ(plan.refused, "");
    std::vector<std::string> got;
    for (const PlannedHost& h : plan.hosts) got.push_back(Describe(h));
    EXPECT_EQ(got, c.hosts);
    EXPECT_EQ(plan.bound ? plan.bound->count() : 0, c.bound);
    EXPECT_EQ(plan.refused_timeout, c.refused_timeout);
  }
}

TEST_F(OpenPlanTest, WhatLibpqRefusesBeforeTryingAHostIsItsText) {
  struct Case {
    const char* conninfo;
    const char* refused;
  };
  const Case cases[] = {
      {"host=a,b port=1,2,3", "could not match 3 port numbers to 2 hosts"},
      {"host=a,b hostaddr=10.0.0.1", "could not match 2 host names to 1 hostaddr values"},
      {"service=two port=1,2,3", "could not match 3 port numbers to 2 hosts"},
      {"service=two host=c", "could not match 2 port numbers to 1 hosts"},
      {"host=a,b service=nosuch", "definition of service \"nosuch\" not found"},
      {"host=a target_session_attrs=bogus", "invalid target_session_attrs value: \"bogus\""},
      {"host=a sslmode=bogus", "invalid sslmode value: \"bogus\""},
      {"host=a,b gssencmode=bogus", "invalid gssencmode value: \"bogus\""},
      {"host='a", "unterminated quoted string in connection info string"},
      {"host=a nosuch=1", "invalid connection option \"nosuch\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    const OpenPlan plan = PlanOpen(c.conninfo, "");
    EXPECT_EQ(plan.refused, c.refused);
    EXPECT_TRUE(plan.hosts.empty());
  }
}

TEST_F(OpenPlanTest, EachAttemptCarriesTheStringsOwnOptionsAndItsHost) {
  struct Case {
    const char* conninfo;
    const char* server_options;
    // Options of the first attempt's string, as libpq parses it.
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"host=a,b user='o\\'b' password='x \\\\y' dbname=d options='-c x=1'", "",
       {{"host", "a"}, {"hostaddr", "192.0.2.1"}, {"port", "5432"}, {"target_session_attrs", "any"},
        {"user", "o'b"}, {"password", "x \\y"}, {"dbname", "d"}, {"options", "-c x=1"}}},
      // The server options override the string's own.
      {"host=a,b options='-c x=1'", "-c search_path=s1",
       {{"host", "a"}, {"hostaddr", "192.0.2.1"}, {"port", "5432"}, {"target_session_attrs", "any"},
        {"options", "-c search_path=s1"}}},
      {"mydb", "",
       {{"host", ""}, {"hostaddr", ""}, {"port", "5432"}, {"target_session_attrs", "any"}, {"dbname", "mydb"}}},
      // What a service gives stays the service's to give.
      {"service=two user=u", "",
       {{"host", "a"}, {"hostaddr", "192.0.2.1"}, {"port", "1"}, {"target_session_attrs", "any"},
        {"service", "two"}, {"user", "u"}}},
      // An empty value the string sets stays set: libpq reads it as given.
      {"host=a,b sslcert=''", "",
       {{"host", "a"}, {"hostaddr", "192.0.2.1"}, {"port", "5432"}, {"target_session_attrs", "any"},
        {"sslcert", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    const OpenPlan plan = PlanOpen(c.conninfo, c.server_options);
    ASSERT_FALSE(plan.hosts.empty()) << plan.refused;
    const PlannedHost& first = plan.hosts[0];
    EXPECT_EQ(Parse(AttemptConninfo(plan, first, first.lookup ? "192.0.2.1" : first.hostaddr)), c.want);
  }
}

}  // namespace
}  // namespace corvane::lib::dbx::internal
