// How Open starts a session for a connection string: the attempts, one per
// host in libpq's order, and the bound of each.
#include "lib/dbx/open_plan.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::dbx::internal {
namespace {

// libpq's environment defaults would take part; the cases give everything.
void ClearEnvironment() {
  for (const char* v : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGCONNECT_TIMEOUT", "PGSERVICE", "PGTARGETSESSIONATTRS"}) {
    unsetenv(v);
  }
}

// An attempt as "host|hostaddr|port|target_session_attrs", each "-" when
// not set; one taken as it stands reads "as given".
std::string Describe(const StartAttempt& a) {
  if (a.expand_dbname) return "as given";
  std::string host = "-", addr = "-", port = "-", target = "-";
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    if (a.keys[i] == "host") host = a.values[i];
    if (a.keys[i] == "hostaddr") addr = a.values[i];
    if (a.keys[i] == "port") port = a.values[i];
    if (a.keys[i] == "target_session_attrs") target = a.values[i];
  }
  return host + "|" + addr + "|" + port + "|" + target;
}

TEST(OpenPlanTest, OneAttemptPerHostInLibpqsOrder) {
  struct Case {
    const char* conninfo;
    std::vector<std::string> attempts;
    int bound;  // seconds; 0: none
  };
  const Case cases[] = {
      {"host=/run/pg port=5432 dbname=x", {"as given"}, 10},
      {"mydb", {"as given"}, 10},
      {"host=a,b port=1,2 dbname=x", {"a|-|1|-", "b|-|2|-"}, 10},
      {"host=a,b port=7 connect_timeout=1", {"a|-|7|-", "b|-|7|-"}, 2},
      {"host=a,,b connect_timeout=0", {"a|-|-|-", "|-|-|-", "b|-|-|-"}, 0},
      {"hostaddr=10.0.0.1,10.0.0.2 host=a,b connect_timeout=30", {"a|10.0.0.1|-|-", "b|10.0.0.2|-|-"}, 30},
      {"postgresql://a:1,b:2/x", {"a|-|1|-", "b|-|2|-"}, 10},
      {"host=a,b target_session_attrs=read-write", {"a|-|-|read-write", "b|-|-|read-write"}, 10},
      {"host=a,b target_session_attrs=prefer-standby",
       {"a|-|-|standby", "b|-|-|standby", "a|-|-|any", "b|-|-|any"}, 10},
      // What libpq refuses or reads from elsewhere, it reads itself.
      {"host=a,b port=1,2,3", {"as given"}, 10},
      {"host=a,b hostaddr=10.0.0.1", {"as given"}, 10},
      {"host=a,b service=s", {"as given"}, 10},
      {"host=a,b connect_timeout=ten", {"as given"}, 10},
  };
  ClearEnvironment();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    const OpenPlan plan = PlanOpen(c.conninfo, "");
    std::vector<std::string> got;
    for (const StartAttempt& a : plan.attempts) got.push_back(Describe(a));
    EXPECT_EQ(got, c.attempts);
    EXPECT_EQ(plan.bound ? plan.bound->count() : 0, c.bound);
  }
}

TEST(OpenPlanTest, TheServerOptionsOverrideTheStringsOwn) {
  ClearEnvironment();
  for (const char* conninfo : {"host=a options='-c x=1'", "host=a,b options='-c x=1'"}) {
    SCOPED_TRACE(conninfo);
    const OpenPlan plan = PlanOpen(conninfo, "-c search_path=s1");
    for (const StartAttempt& a : plan.attempts) {
      // libpq takes the last of a key that comes twice.
      std::string options;
      for (std::size_t i = 0; i < a.keys.size(); ++i) {
        if (a.keys[i] == "options") options = a.values[i];
      }
      EXPECT_EQ(options, "-c search_path=s1");
    }
  }
}

}  // namespace
}  // namespace corvane::lib::dbx::internal
