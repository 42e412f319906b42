// How Open starts a session from a host list, against real servers and
// listeners that misbehave, each case beside libpq's own start-up
// (PQconnectdb) on the same string: the outcome, the server reached, the
// exact text. Where only a process shows what happened (libpq's warnings
// on its standard error, the names it looks up), the session starts in a
// process of its own (testing/startup_child.cc), with a getaddrinfo that
// counts lookups (testing/resolver_shim.cc).
#include "lib/dbx/startup.h"

#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include "lib/dbx/libpq_text.h"
#include "lib/dbx/testing/calls.h"
#include "lib/dbx/testing/fault_proxy.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/program.h"

namespace corvane::lib::dbx {
namespace {

using testing::AsServerOwner;
using testing::Entries;
using testing::FaultProxy;
using testing::OptionsOf;
using testing::ReadFile;
using testing::Ran;
using testing::RunProgram;
using testing::Returns;
using testing::ServerProgram;
using testing::SilentServer;
using testing::TempDir;

// Starts the server of `data` on a Unix socket in `dir` (port 5432) with
// `settings` besides; its failure's account, else empty.
std::string StartServer(const std::string& data, const std::string& dir, const std::string& settings = "") {
  Ran start = RunProgram(AsServerOwner({ServerProgram("pg_ctl"), "-D", data, "-l", dir + "/server.log", "-w", "-t", "60", "-o",
                                  "-c listen_addresses='' -c unix_socket_directories='" + dir + "' -c fsync=off " +
                                      settings,
                                  "start"}),
                         {}, dir);
  if (start.status == 0) return "";
  return "pg_ctl start: " + start.out + start.err + ReadFile(dir + "/server.log");
}

// A new server's data folder `data`; its failure's account, else empty.
std::string InitServer(const std::string& data, const std::string& dir) {
  Ran init = RunProgram(AsServerOwner({ServerProgram("initdb"), "-D", data, "-U", "postgres", "-A", "trust", "--no-sync"}), {}, dir);
  return init.status == 0 ? "" : "initdb: " + init.out + init.err;
}

// Waits until a start-up at `conninfo` is refused with a text holding
// `refusal`: the server has come to the state that refuses it.
void AwaitRefusal(const std::string& conninfo, const std::string& refusal) {
  Returns([&] {
    while (true) {
      PGconn* c = PQconnectdb(conninfo.c_str());
      const bool refused = std::string(PQerrorMessage(c)).find(refusal) != std::string::npos;
      PQfinish(c);
      if (refused) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

// A second PostgreSQL server of this test binary, started on first use in
// a folder of its own (on a Unix socket there, port 5432), then told to
// stop in a smart shutdown while one of its sessions is held open: until
// the binary ends, it answers every start-up with FATAL 57P03, "the
// database system is shutting down".
class ShuttingDownServer {
 public:
  static const ShuttingDownServer* Get() {
    if (Instance() == nullptr) Instance() = new ShuttingDownServer();
    return Instance();
  }
  // Ends the held session (the server then stops) and removes the folder,
  // when there is a server.
  static void End() {
    ShuttingDownServer* s = Instance();
    if (s == nullptr) return;
    if (s->held_ != nullptr) {
      PQfinish(s->held_);
      RunProgram(AsServerOwner({ServerProgram("pg_ctl"), "-D", s->dir() + "/data", "-m", "immediate", "stop"}), {}, s->dir());
    }
    delete s;
    Instance() = nullptr;
  }
  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& dir() const { return dir_.path(); }

 private:
  ShuttingDownServer() {
    if (dir().empty()) {
      failure_ = "no folder for the server";
      return;
    }
    const std::string data = dir() + "/data";
    failure_ = InitServer(data, dir());
    if (failure_.empty()) failure_ = StartServer(data, dir());
    if (!failure_.empty()) return;
    const std::string conninfo = "host=" + dir() + " port=5432 user=postgres dbname=postgres";
    held_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(held_) != CONNECTION_OK) {
      failure_ = std::string("holding a session: ") + PQerrorMessage(held_);
      return;
    }
    Ran stop = RunProgram(AsServerOwner({ServerProgram("pg_ctl"), "-D", data, "-m", "smart", "--no-wait", "stop"}), {}, dir());
    if (stop.status != 0) {
      failure_ = "pg_ctl stop: " + stop.out + stop.err;
      return;
    }
    // The shutdown has begun once a new session is refused for it.
    AwaitRefusal(conninfo, "shutting down");
  }

  static ShuttingDownServer*& Instance() {
    static ShuttingDownServer* server = nullptr;
    return server;
  }

  TempDir dir_;
  std::string failure_;
  PGconn* held_ = nullptr;
};

// A primary server of this test binary and two standbys of it, started on
// first use, each in a folder of its own (on a Unix socket there, port
// 5432): one in hot standby, which starts read-only sessions, and one with
// hot standby off, which answers every start-up with FATAL 57P03 ("the
// database system is not accepting connections").
class StandbyServers {
 public:
  static const StandbyServers* Get() {
    if (Instance() == nullptr) Instance() = new StandbyServers();
    return Instance();
  }
  // Stops the servers and removes their folders, when there are servers.
  static void End() {
    StandbyServers* s = Instance();
    if (s == nullptr) return;
    for (const TempDir* d : {&s->cold_, &s->hot_, &s->primary_}) {
      if (!d->path().empty() && std::filesystem::exists(d->path() + "/data/postmaster.pid")) {
        RunProgram(AsServerOwner({ServerProgram("pg_ctl"), "-D", d->path() + "/data", "-m", "immediate", "stop"}), {}, d->path());
      }
    }
    delete s;
    Instance() = nullptr;
  }
  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& hot() const { return hot_.path(); }
  const std::string& cold() const { return cold_.path(); }

 private:
  StandbyServers() {
    if (primary_.path().empty() || hot().empty() || cold().empty()) {
      failure_ = "no folder for the servers";
      return;
    }
    failure_ = InitServer(primary_.path() + "/data", primary_.path());
    if (failure_.empty()) failure_ = StartServer(primary_.path() + "/data", primary_.path());
    for (const auto& [dir, settings] : {std::pair{hot(), "-c hot_standby=on"}, {cold(), "-c hot_standby=off"}}) {
      if (!failure_.empty()) return;
      Ran copy = RunProgram(AsServerOwner({ServerProgram("pg_basebackup"), "-h", primary_.path(), "-p", "5432", "-U", "postgres",
                                     "-D", dir + "/data", "-R", "-X", "stream", "--no-sync"}),
                            {}, dir);
      if (copy.status != 0) {
        failure_ = "pg_basebackup: " + copy.out + copy.err;
        return;
      }
      failure_ = StartServer(dir + "/data", dir, settings);
    }
    if (!failure_.empty()) return;
    // pg_ctl is done once the standby is in recovery; until then a
    // start-up may still find it starting.
    AwaitRefusal("host=" + cold() + " port=5432 user=postgres dbname=postgres", "not accepting connections");
  }

  static StandbyServers*& Instance() {
    static StandbyServers* servers = nullptr;
    return servers;
  }

  TempDir primary_, hot_, cold_;
  std::string failure_;
};

class EndServers : public ::testing::Environment {
 public:
  void TearDown() override {
    ShuttingDownServer::End();
    StandbyServers::End();
  }
};
[[maybe_unused]] const auto* const kEndServers = ::testing::AddGlobalTestEnvironment(new EndServers);

class StartupTest : public testing::PgTest {
 public:
  std::string_view Ddl() const override { return "CREATE TABLE k (id int);"; }

  // The test server's socket directory and port.
  std::string Server() { return OptionsOf(conninfo())["host"]; }
  std::string Port() {
    auto opts = OptionsOf(conninfo());
    return opts.contains("port") ? opts["port"] : "5432";
  }
};

// --- The hosts and addresses Open tries, as libpq does ----------------------------


struct HostsCase {
  const char* name;
  // After the test server's options but its host and port. {server} and
  // {port} are the test server's socket directory and port; {silent} the
  // port of a listener on 127.0.0.1 that reads the start-up and answers
  // nothing; {ro} one that starts a read-only session; {pooler} the
  // pooler's socket directory (port 6432). {two} is a name whose addresses
  // are ::1, then 127.0.0.1, where {proxy} is the port of a proxy in front
  // of the test server; nothing listens at [::1]:{proxy}, or a silent
  // listener does (`silent_v6`). {shutting} is the socket directory (port
  // 5432) of a second server in a smart shutdown, which answers every
  // start-up with FATAL 57P03. {fatal_check} and {closed_check} are ports
  // of listeners that start a session with the parameters of a server
  // before version 14 (so libpq asks it whether it is read-only) and answer
  // that question with FATAL, or close the connection. {dead} is a name
  // that does not resolve. {hot} and {cold} are the socket directories (port
  // 5432) of a real standby in hot standby and of one with hot standby off.
  const char* conninfo;
  const char* want;  // the failure after "connecting to the database: "; empty: the test server's session
  // libpq's own start-up, on the same string, gives the same outcome and
  // the same text ({two} is a name only this test knows).
  bool as_libpq;
  bool silent_v6 = false;
  const char* services = "";  // the service file (PGSERVICEFILE)
  const char* pgservice = "";  // PGSERVICE
  bool server_options = true;  // the test's server options go along (a pooler refuses them)
  const char* pgport = "";     // PGPORT
};

const HostsCase kHostsCases[] = {
    // A server that answered the start-up with an error ends it: the next
    // host would take the password, and give another server's database.
    {"APoolerRefusesTheDatabase", "host={pooler},{server} port=6432,{port} dbname=template1",
     "connection to server on socket \"{pooler}/.s.PGSQL.6432\" failed: FATAL:  no such database: template1", true,
     false, "", "", false},
    {"AServerRefusesAfterASilentHost",
     "host=127.0.0.1,{server},{server} port={silent},{port},{port} dbname=nosuchdb connect_timeout=2",
     "connection to server at \"127.0.0.1\", port {silent} failed: timeout expired\n"
     "connection to server on socket \"{server}/.s.PGSQL.{port}\" failed: FATAL:  database \"nosuchdb\" does not exist",
     true},
    // Each address of a name is an attempt of its own, with its own bound.
    {"ASilentFirstAddressOfAName", "host={two} port={proxy} connect_timeout=2", "", false, true},
    {"ARefusingFirstAddressOfAName", "host={two} port={proxy}", "", false},
    {"EveryAddressOfANameFails", "host={two},{server} port={silent},1 connect_timeout=2",
     "connection to server at \"{two}\" (::1), port {silent} failed: Connection refused\n"
     "\tIs the server running on that host and accepting TCP/IP connections?\n"
     "connection to server at \"{two}\" (127.0.0.1), port {silent} failed: timeout expired\n"
     "connection to server on socket \"{server}/.s.PGSQL.1\" failed: No such file or directory\n"
     "\tIs the server running locally and accepting connections on that socket?",
     false},
    {"ALookedUpName", "host=localhost port={silent} connect_timeout=2",
     "connection to server at \"localhost\" (127.0.0.1), port {silent} failed: timeout expired", true},
    // connect_timeout as libpq reads an integer; one it cannot read fails
    // the first attempt once it has begun.
    {"ATimeoutWithASign", "host=127.0.0.1,{server} port={silent},{port} connect_timeout=+2", "", true},
    {"ATimeoutAfterATab", "host=127.0.0.1,{server} port={silent},{port} connect_timeout='\t2'", "", true},
    {"ATimeoutWithAUnit", "host={server} connect_timeout=2s",
     "connection to server on socket \"{server}/.s.PGSQL.{port}\" failed: "
     "invalid integer value \"2s\" for connection option \"connect_timeout\"",
     true},
    {"ATimeoutThatIsNoNumber", "host=127.0.0.1,{server} port={silent},{port} connect_timeout=abc",
     "connection to server at \"127.0.0.1\", port {silent} failed: "
     "invalid integer value \"abc\" for connection option \"connect_timeout\"",
     true},
    // A server not of the kind asked for gives way to the next host.
    {"AReadOnlyFirstHost", "host=127.0.0.1,{server} port={ro},{port} target_session_attrs=read-write", "", true},
    {"OnlyAReadOnlyHost", "host=127.0.0.1,{server} port={ro},1 target_session_attrs=read-write",
     "connection to server at \"127.0.0.1\", port {ro} failed: session is read-only\n"
     "connection to server on socket \"{server}/.s.PGSQL.1\" failed: No such file or directory\n"
     "\tIs the server running locally and accepting connections on that socket?",
     true},
    // Hosts that a service gives.
    {"HostsOfAService", "service=s", "", true, false,
     "[s]\nhost=127.0.0.1,{server}\nport={silent},{port}\nconnect_timeout=2\n"},
    {"HostsOfTheEnvironmentsService", "", "", true, false,
     "[s]\nhost=127.0.0.1,{server}\nport={silent},{port}\nconnect_timeout=2\n", "s"},
    {"AServiceWhoseHostsFail", "service=s",
     "connection to server at \"127.0.0.1\", port {ro} failed: session is read-only\n"
     "connection to server on socket \"{server}/.s.PGSQL.1\" failed: No such file or directory\n"
     "\tIs the server running locally and accepting connections on that socket?",
     true, false, "[s]\nhost=127.0.0.1,{server}\nport={ro},1\ntarget_session_attrs=read-write\n"},
    // A server that cannot accept connections now (starting up, shutting
    // down, in recovery without hot standby) gives way to the next host.
    {"AServerThatCannotAcceptConnectionsFirst", "host={shutting},{server} port=5432,{port}", "", true},
    {"OnlyAServerThatCannotAcceptConnections", "host={shutting} port=5432",
     "connection to server on socket \"{shutting}/.s.PGSQL.5432\" failed: FATAL:  the database system is shutting down",
     true},
    // A real standby: a hot one is not of the kind a writer asks for; one
    // with hot standby off cannot accept connections, and gives way too.
    {"AHotStandbyFirstForAWriter", "host={hot},{server} port=5432,{port} target_session_attrs=read-write", "", true},
    {"AHotStandbyFirstForAPrimary", "host={hot},{server} port=5432,{port} target_session_attrs=primary", "", true},
    {"OnlyAHotStandbyForAWriter", "host={hot} port=5432 target_session_attrs=read-write",
     "connection to server on socket \"{hot}/.s.PGSQL.5432\" failed: session is read-only", true},
    {"AStandbyWithoutHotStandbyFirst", "host={cold},{server} port=5432,{port}", "", true},
    {"AStandbyWithoutHotStandbyFirstForAStandby",
     "host={cold},{server} port=5432,{port} target_session_attrs=prefer-standby", "", true},
    {"OnlyAStandbyWithoutHotStandby", "host={cold} port=5432",
     "connection to server on socket \"{cold}/.s.PGSQL.5432\" failed: FATAL:  the database system is not accepting "
     "connections\nDETAIL:  Hot standby mode is disabled.",
     true},
    // A server whose answer to libpq's check is an error gives way to the
    // next host; one that closes the connection then ends the start-up.
    {"AnErrorAtTheCheckOfTheFirstHost",
     "host=127.0.0.1,{server} port={fatal_check},{port} target_session_attrs=read-write", "", true},
    {"AnErrorAtTheCheckOfTheOnlyHost", "host=127.0.0.1 port={fatal_check} target_session_attrs=read-write",
     "connection to server at \"127.0.0.1\", port {fatal_check} failed: "
     "FATAL:  terminating connection due to administrator command\n\"SHOW transaction_read_only\" failed",
     true},
    {"AnErrorAtTheCheckForAStandby", "host=127.0.0.1,{server} port={fatal_check},{port} target_session_attrs=standby",
     "connection to server at \"127.0.0.1\", port {fatal_check} failed: "
     "FATAL:  terminating connection due to administrator command\n"
     "\"SELECT pg_is_in_recovery()\" failed\n"
     "connection to server on socket \"{server}/.s.PGSQL.{port}\" failed: server is not in hot standby mode",
     true},
    {"AnErrorAtTheCheckOfAPrimary",
     "host=127.0.0.1,{server} port={fatal_check},{port} target_session_attrs=primary", "", true},
    {"AConnectionClosedAtTheCheck",
     "host=127.0.0.1,{server} port={closed_check},{port} target_session_attrs=read-write",
     "connection to server at \"127.0.0.1\", port {closed_check} failed: server closed the connection unexpectedly\n"
     "\tThis probably means the server terminated abnormally\n\tbefore or while processing the request.",
     true},
    {"AConnectionClosedAtTheCheckOfAPreferredStandby",
     "host=127.0.0.1,{server} port={closed_check},{port} target_session_attrs=prefer-standby",
     "connection to server at \"127.0.0.1\", port {closed_check} failed: server closed the connection unexpectedly\n"
     "\tThis probably means the server terminated abnormally\n\tbefore or while processing the request.",
     true},
    // A name that does not resolve is libpq's text, and its next host.
    {"ANameThatDoesNotResolve", "host={dead},{server} port=5432,{port}", "", false},
    {"OnlyNamesThatDoNotResolve", "host={dead},{dead} connect_timeout=2",
     "could not translate host name \"{dead}\" to address: Name or service not known\n"
     "could not translate host name \"{dead}\" to address: Name or service not known",
     false},
    // A port as libpq reads it (blanks after the number), for each address.
    {"APortWithABlankForEachAddress", "host={two} port='{proxy} ' connect_timeout=2", "", false, true},
    {"APortOfTheEnvironmentWithABlank", "host={two} connect_timeout=2", "", false, true, "", "", true, "{proxy} "},
    {"APortWithABlankForALookedUpName", "host=localhost port='{proxy} '", "", true},
};

void PrintTo(const HostsCase& c, std::ostream* os) { *os << c.name; }

class OpenTriesTest : public StartupTest, public ::testing::WithParamInterface<HostsCase> {};

TEST_P(OpenTriesTest, HostsAndAddressesAsLibpqDoes) {
  const HostsCase& tc = GetParam();
  const char* pooler_env = std::getenv("CORVANE_TEST_PGBOUNCER");
  const std::string pooler = pooler_env ? OptionsOf(pooler_env)["host"] : "";
  if (std::string_view(tc.conninfo).find("{pooler}") != std::string_view::npos && pooler.empty()) {
    GTEST_SKIP() << "CORVANE_TEST_PGBOUNCER names no pooler";
  }
  // The test server's socket directory and port, and its other options.
  std::map<std::string, std::string> opts = OptionsOf(conninfo());
  ASSERT_FALSE(opts.empty()) << conninfo();
  const std::string server = opts["host"], port = opts.contains("port") ? opts["port"] : "5432";
  std::string rest;
  for (const auto& [key, value] : opts) {
    if (key != "host" && key != "port") rest += key + "='" + value + "' ";
  }
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  auto ro = SilentServer::Start(SilentServer::Setup{.read_only = true});
  ASSERT_TRUE(ro.has_value()) << ro.error().Message();
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  const int proxy_port = std::atoi(OptionsOf((*proxy)->conninfo())["port"].c_str());
  using AtFirst = SilentServer::Setup::AtFirstMessage;
  auto fatal_check = SilentServer::Start(SilentServer::Setup{.at_first_message = AtFirst::kFatal});
  ASSERT_TRUE(fatal_check.has_value()) << fatal_check.error().Message();
  auto closed_check = SilentServer::Start(SilentServer::Setup{.at_first_message = AtFirst::kClose});
  ASSERT_TRUE(closed_check.has_value()) << closed_check.error().Message();
  std::string shutting;
  if (std::string_view(tc.conninfo).find("{shutting}") != std::string_view::npos) {
    const ShuttingDownServer* s = ShuttingDownServer::Get();
    ASSERT_TRUE(s->ok()) << s->failure();
    shutting = s->dir();
  }
  std::string hot, cold;
  if (std::string_view(tc.conninfo).find("{hot}") != std::string_view::npos ||
      std::string_view(tc.conninfo).find("{cold}") != std::string_view::npos) {
    const StandbyServers* s = StandbyServers::Get();
    ASSERT_TRUE(s->ok()) << s->failure();
    hot = s->hot();
    cold = s->cold();
  }
  std::unique_ptr<SilentServer> silent_v6;
  if (tc.silent_v6) {
    auto s = SilentServer::Start(SilentServer::Setup{.complete_startup = false, .address = "::1", .port = proxy_port});
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    silent_v6 = std::move(*s);
  }
  constexpr const char* kTwo = "two.test";
  constexpr const char* kDead = "a.dead.test";
  auto fill = [&](const char* text) {
    return fmt::format(fmt::runtime(text), fmt::arg("server", server), fmt::arg("port", port),
                       fmt::arg("silent", (*silent)->port()), fmt::arg("ro", (*ro)->port()),
                       fmt::arg("pooler", pooler), fmt::arg("proxy", proxy_port), fmt::arg("two", kTwo),
                       fmt::arg("shutting", shutting), fmt::arg("fatal_check", (*fatal_check)->port()),
                       fmt::arg("closed_check", (*closed_check)->port()), fmt::arg("dead", kDead),
                       fmt::arg("hot", hot), fmt::arg("cold", cold));
  };
  std::string services_path;
  if (*tc.services) {
    char path[] = "/tmp/open-services.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = fill(tc.services);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    services_path = path;
    setenv("PGSERVICEFILE", path, 1);
  }
  if (*tc.pgservice) setenv("PGSERVICE", tc.pgservice, 1);
  if (*tc.pgport) setenv("PGPORT", fill(tc.pgport).c_str(), 1);
  const std::string conn_str = rest + "sslmode=disable gssencmode=disable " + fill(tc.conninfo);
  const internal::SharedLookup lookup([&](const std::string& name, const std::string& p) {
    if (name == kDead) return internal::Addresses{{}, EAI_NONAME};
    return name == kTwo ? internal::Addresses{{"::1", "127.0.0.1"}, 0} : internal::LookUp(name, p);
  });
  // What each start-up gives: the failure, else what its session shows.
  auto outcome = [&](PGconn* c, std::string failure) {
    if (c == nullptr) return failure;
    PGresult* r = PQexec(c, "select count(*) from k");  // the test's own schema
    std::string got = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    return "session: " + got;
  };
  const std::string options = tc.server_options ? server_options() : "";
  const std::string want = *tc.want ? "connecting to the database: " + fill(tc.want) : "session: 0";
  const std::string got = Returns([&] {
    auto c = internal::StartSession(Context(), conn_str, options, lookup);
    return outcome(c ? *c : nullptr, c ? "" : c.error().Message());
  });
  EXPECT_EQ(got, want);
  if (tc.as_libpq) {
    const std::string libpq = Returns([&] {
      const char* keys[] = {"dbname", "options", nullptr};
      const char* values[] = {conn_str.c_str(), options.c_str(), nullptr};
      PGconn* c = PQconnectdbParams(keys, values, 1);
      if (PQstatus(c) == CONNECTION_OK) return outcome(c, "");
      std::string msg = PQerrorMessage(c);
      PQfinish(c);
      while (!msg.empty() && msg.back() == '\n') msg.pop_back();
      return outcome(nullptr, "connecting to the database: " + msg);
    });
    EXPECT_EQ(libpq, want);
  }
  unsetenv("PGSERVICE");
  unsetenv("PGPORT");
  if (!services_path.empty()) {
    unsetenv("PGSERVICEFILE");
    std::remove(services_path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTriesTest, ::testing::ValuesIn(kHostsCases),
                         [](const auto& info) { return std::string(info.param.name); });


// --- libpq's hint for a password from the file ------------------------------------

TEST_F(StartupTest, APasswordFromTheFileThatIsRefusedSaysWhereItCameFrom) {
  TempDir dir;
  const std::string file = dir.path() + "/pgpass";
  {
    std::ofstream(file) << "*:*:*:*:from-the-file\n";
  }
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  auto refuses = SilentServer::Start(SilentServer::Setup{.refuses_password = true});
  ASSERT_TRUE(refuses.has_value()) << refuses.error().Message();
  const std::string p = std::to_string((*refuses)->port());
  struct Case {
    std::string conninfo;
    std::string want;
  };
  const std::string refused = "connection to server at \"127.0.0.1\", port " + p +
                              " failed: FATAL:  password authentication failed for user \"postgres\"\n";
  const Case cases[] = {
      {"host=127.0.0.1 port=" + p, refused + "password retrieved from file \"" + file + "\""},
      // Refused, the start-up ends there: the next host would take the
      // password too.
      {"host=127.0.0.1," + Server() + " port=" + p + "," + Port(), refused + "password retrieved from file \"" + file + "\""},
      // A password the string gives is not the file's.
      {"host=127.0.0.1 port=" + p + " password=given", refused.substr(0, refused.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    const std::string conninfo =
        "user=postgres dbname=postgres sslmode=disable gssencmode=disable passfile=" + file + " " + c.conninfo;
    auto s = Returns([&] { return internal::StartSession(Context(), conninfo, ""); });
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), "connecting to the database: " + c.want);
    PGconn* libpq = Returns([&] { return PQconnectdb(conninfo.c_str()); });
    EXPECT_EQ("connecting to the database: " + internal::TrimNewline(PQerrorMessage(libpq)),
              "connecting to the database: " + c.want);
    PQfinish(libpq);
  }
}

// --- What only a process shows -----------------------------------------------------

// Starts a session for `conninfo` in a process of its own, with Open
// ("open") or with PQconnectdb ("libpq"), with `env` added, the resolver
// shim loaded, and the lookups it made.
struct Child {
  std::string out, err, lookups;
};

class ProcessTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* child = std::getenv("CORVANE_STARTUP_CHILD");
    const char* shim = std::getenv("CORVANE_RESOLVER_SHIM");
    if (child == nullptr || shim == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_STARTUP_CHILD names the child";
    child_ = child;
    shim_ = shim;
  }

  // The child speaks the C locale's language and logs its lookups in a file
  // of its own unless `env` sets LC_ALL or CORVANE_RESOLVER_LOG; with
  // `timeout_ms`, Open's context ends after it.
  Child Start(const char* mode, const std::string& conninfo, std::vector<std::string> env = {},
              const std::string& timeout_ms = "") {
    TempDir dir;
    auto given = [&env](std::string_view var) {
      auto it = std::find_if(env.begin(), env.end(), [var](const std::string& e) { return e.starts_with(var); });
      return it == env.end() ? std::optional<std::string>() : it->substr(var.size());
    };
    const std::string log = given("CORVANE_RESOLVER_LOG=").value_or(dir.path() + "/lookups");
    if (!given("CORVANE_RESOLVER_LOG=")) env.push_back("CORVANE_RESOLVER_LOG=" + log);
    if (!given("LC_ALL=")) env.push_back("LC_ALL=C");
    env.push_back("LD_PRELOAD=" + shim_);
    std::vector<std::string> argv = {child_, mode, conninfo};
    if (!timeout_ms.empty()) argv.push_back(timeout_ms);
    Ran ran = Returns([&] { return RunProgram(argv, env, dir.path()); });
    EXPECT_EQ(ran.status, 0) << ran.err;
    return {ran.out, ran.err, ReadFile(log)};
  }

 private:
  std::string child_, shim_;
};

TEST_F(ProcessTest, EachNameIsLookedUpOnceWhereLibpqLooksItUp) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  const std::string proxy_port = OptionsOf((*proxy)->conninfo())["port"];
  const std::string server = "host=" + Server() + " port=" + Port();
  struct Case {
    std::string conninfo;
    std::vector<std::string> env;
    std::string out;      // the child's outcome, Open's and libpq's
    std::string lookups;  // "name port" a line, each of Open's and libpq's
  };
  const std::string dead = "could not translate host name \"a.dead.test\" to address: Name or service not known";
  const Case cases[] = {
      {"host=a.dead.test," + Server() + " port=5432," + Port(), {}, "session\n", "a.dead.test 5432\n"},
      {"host=a.dead.test,b.dead.test", {}, "failure: connecting to the database: " + dead + "\n" +
       "could not translate host name \"b.dead.test\" to address: Name or service not known\n",
       "a.dead.test 5432\nb.dead.test 5432\n"},
      // Every host as a standby, then every host as any server: each name
      // is looked up on each round.
      {"host=a.dead.test," + Server() + " port=5432," + Port() + " target_session_attrs=prefer-standby", {},
       "session\n", "a.dead.test 5432\na.dead.test 5432\n"},
      // The port as libpq reads it, passed on as the number it read; each
      // address of the name is an attempt (nothing listens at ::1).
      {"host=two.test port='" + proxy_port + " '", {}, "session\n", "two.test " + proxy_port + "\n"},
      {"host=two.test", {"PGPORT=" + proxy_port + " "}, "session\n", "two.test " + proxy_port + "\n"},
      {"host=two.test port=' " + proxy_port + "' user=nosuch", {},
       "failure: connecting to the database: connection to server at \"two.test\" (::1), port  " + proxy_port +
           " failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?\n"
           "connection to server at \"two.test\" (127.0.0.1), port  " + proxy_port +
           " failed: FATAL:  role \"nosuch\" does not exist\n",
       "two.test " + proxy_port + "\n"},
  };
  for (const Case& c : cases) {
    const std::string conninfo = "user=postgres dbname=postgres sslmode=disable gssencmode=disable " + c.conninfo;
    SCOPED_TRACE(conninfo);
    const Child open = Start("open", conninfo, c.env);
    const Child libpq = Start("libpq", conninfo, c.env);
    EXPECT_EQ(open.out, c.out) << open.err;
    EXPECT_EQ(libpq.out, c.out) << libpq.err;
    EXPECT_EQ(open.lookups, c.lookups);
    EXPECT_EQ(libpq.lookups, c.lookups);
  }
}

TEST_F(ProcessTest, ThePasswordFileWarningIsPrintedAsOftenAsByLibpq) {
  TempDir dir;
  const std::string file = dir.path() + "/pgpass";
  {
    std::ofstream(file) << "*:*:*:*:from-the-file\n";
  }
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const std::string warning = "WARNING: password file \"" + file +
                              "\" has group or world access; permissions should be u=rw (0600) or less\n";
  auto times = [&warning](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += warning;
    return out;
  };
  const std::string server = Server(), port = Port();
  struct Case {
    std::string conninfo;
    std::string out;
    std::string err;  // libpq's warnings: one for each host of the list
  };
  const Case cases[] = {
      {"host=" + server + " port=" + port, "session\n", times(1)},
      {"host=" + server + "," + server + " port=1," + port, "session\n", times(2)},
      {"host=a.dead.test," + server + "," + server + " port=5432,1," + port + " target_session_attrs=prefer-standby",
       "session\n", times(3)},
      {"host=" + server + " port=" + port + " password=given", "session\n", ""},
      // libpq refuses the string once it has read the passwords.
      {"host=" + server + "," + server + " port=" + port + " sslmode=bogus",
       "failure: connecting to the database: invalid sslmode value: \"bogus\"\n", times(2)},
  };
  // (libpq 15 finds the default file through the user's entry in the
  // system's user database, not HOME: the test names it.)
  for (const Case& c : cases) {
    const std::string conninfo = "user=postgres dbname=postgres gssencmode=disable " + c.conninfo;
    SCOPED_TRACE(conninfo);
    const Child open = Start("open", conninfo, {"PGPASSFILE=" + file});
    const Child libpq = Start("libpq", conninfo, {"PGPASSFILE=" + file});
    EXPECT_EQ(open.out, c.out);
    EXPECT_EQ(libpq.out, c.out);
    EXPECT_EQ(open.err, c.err);
    EXPECT_EQ(libpq.err, c.err);
  }
}

// --- libpq's languages -------------------------------------------------------------

// Some of the languages libpq speaks, each of which quotes or words its
// texts its own way: »…«, « … », «…», ASCII quotes around other words,
// arguments in another order.
constexpr const char* kLanguages[] = {"de_DE", "fr_FR", "es_ES", "el_GR", "it_IT",
                                      "ja_JP", "zh_CN", "sv_SE", "ru_RU"};

// Their locales, made on first use with localedef in a folder of this test
// binary's (a machine may have no locale but C installed), for LOCPATH.
class Locales {
 public:
  static const Locales& Get() {
    static const Locales locales;
    return locales;
  }
  const std::string& failure() const { return failure_; }
  const std::string& dir() const { return dir_.path(); }

 private:
  Locales() {
    std::vector<std::future<std::string>> made;
    for (const char* language : kLanguages) {
      made.push_back(std::async(std::launch::async, [this, language] {
        const std::string logs = dir() + "/" + language + ".log";
        std::filesystem::create_directory(logs);
        Ran ran = RunProgram({"localedef", "-i", language, "-f", "UTF-8", dir() + "/" + language + ".UTF-8"}, {}, logs);
        return ran.status == 0 ? "" : "localedef " + std::string(language) + ": " + ran.out + ran.err;
      }));
    }
    for (auto& m : made) failure_ += m.get();
  }

  TempDir dir_;
  std::string failure_;
};

// The environment of a child that speaks `language` ("C" or one of
// kLanguages).
std::vector<std::string> Speaking(const std::string& language) {
  if (language == "C") return {"LC_ALL=C"};
  return {"LOCPATH=" + Locales::Get().dir(), "LC_ALL=" + language + ".UTF-8", "LANGUAGE="};
}

TEST_F(ProcessTest, OpenReadsLibpqAlikeInEachOfItsLanguages) {
  ASSERT_EQ(Locales::Get().failure(), "");
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  auto ro = SilentServer::Start(SilentServer::Setup{.read_only = true});
  ASSERT_TRUE(ro.has_value()) << ro.error().Message();
  const ShuttingDownServer* shutting = ShuttingDownServer::Get();
  ASSERT_TRUE(shutting->ok()) << shutting->failure();
  auto fill = [&](const char* text) {
    return fmt::format(fmt::runtime(text), fmt::arg("server", Server()), fmt::arg("port", Port()),
                       fmt::arg("silent", (*silent)->port()), fmt::arg("ro", (*ro)->port()),
                       fmt::arg("shutting", shutting->dir()));
  };
  struct Case {
    const char* conninfo;  // {server}, {port}, {silent}, {ro} and {shutting} as in kHostsCases
    bool session;
  };
  const Case cases[] = {
      {"host={server} port={port}", true},
      // libpq refuses the string, or the port of its first host.
      {"host={server},{server} port={port} sslmode=bogus", false},
      {"host=127.0.0.1,{server} port=abc,{port}", false},
      {"host=127.0.0.1,{server} port={silent},{port} connect_timeout=abc", false},
      // A server that cannot accept connections now gives way; alone, it
      // is the failure.
      {"host={shutting},{server} port=5432,{port}", true},
      {"host={shutting} port=5432", false},
      // Every host refused, a name among them: its addresses are named
      // after it, one silent until its bound.
      {"host=two.test,{server} port={silent},1 connect_timeout=2", false},
      {"host=127.0.0.1,{server} port={silent},{port} dbname=nosuchdb connect_timeout=2", false},
      {"host=127.0.0.1,{server} port={ro},1 target_session_attrs=read-write", false},
      {"host=localhost port={silent} connect_timeout=2", false},
      {"host=a.dead.test,b.dead.test", false},
      // A link-local address, looked up by a name and given as the host.
      {"host=ll.test port={silent} connect_timeout=2", false},
      {"host=fe80::1%lo port={silent} connect_timeout=2", false},
  };
  std::map<std::string, int> translated;  // by language: failures whose text is not the C locale's
  for (const Case& c : cases) {
    const std::string conninfo = "user=postgres dbname=postgres sslmode=disable gssencmode=disable " + fill(c.conninfo);
    SCOPED_TRACE(conninfo);
    std::vector<std::string> languages = {"C"};
    languages.insert(languages.end(), std::begin(kLanguages), std::end(kLanguages));
    std::map<std::string, std::pair<std::future<Child>, std::future<Child>>> started;
    for (const std::string& l : languages) {
      started[l] = {std::async(std::launch::async, [&, l] { return Start("open", conninfo, Speaking(l)); }),
                    std::async(std::launch::async, [&, l] { return Start("libpq", conninfo, Speaking(l)); })};
    }
    std::map<std::string, Child> open, libpq;
    for (auto& [l, children] : started) {
      open[l] = children.first.get();
      libpq[l] = children.second.get();
    }
    for (const std::string& l : languages) {
      SCOPED_TRACE(l);
      EXPECT_EQ(open[l].out, libpq[l].out);
      EXPECT_EQ(open[l].err, libpq[l].err);
      EXPECT_EQ(open[l].lookups, libpq[l].lookups);
      if (c.session) {
        EXPECT_EQ(open[l].out, "session\n");
      } else {
        EXPECT_THAT(open[l].out, ::testing::StartsWith("failure: connecting to the database: "));
        if (libpq[l].out != libpq["C"].out) ++translated[l];
      }
    }
  }
  // Each child spoke its language.
  for (const char* l : kLanguages) EXPECT_GT(translated[l], 0) << l;
}

// libpq names a link-local address without its scope, as the address it
// connected to; the connection itself goes to the scoped address.
TEST_F(ProcessTest, ALinkLocalAddressIsNamedAsLibpqNamesIt) {
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  const std::string port = std::to_string((*silent)->port());
  const std::pair<std::string, std::string> cases[] = {
      {"host=ll.test", "connection to server at \"ll.test\" (fe80::1), port " + port + " failed: "},
      {"host=fe80::1%lo", "connection to server at \"fe80::1%lo\" (fe80::1), port " + port + " failed: "},
  };
  for (const auto& [host, named] : cases) {
    const std::string conninfo =
        "user=postgres dbname=postgres sslmode=disable gssencmode=disable connect_timeout=2 port=" + port + " " + host;
    SCOPED_TRACE(conninfo);
    const Child libpq = Start("libpq", conninfo);
    EXPECT_THAT(libpq.out, ::testing::StartsWith("failure: connecting to the database: " + named));
    for (const std::string timeout_ms : {"", "120000"}) {
      EXPECT_EQ(Start("open", conninfo, {}, timeout_ms).out, libpq.out);
    }
  }
}

// --- A lookup within the context ---------------------------------------------------

TEST_F(ProcessTest, ALookupEndsWithTheContextAndIsWaitedForWithoutOne) {
  TempDir dir;
  const std::string release = dir.path() + "/release";
  const std::string conninfo =
      "user=postgres dbname=postgres sslmode=disable gssencmode=disable host=held.test," + Server() +
      " port=1," + Port();
  // The lookup of held.test waits until `release` is there: the child has
  // ended with it still waiting (had Open waited for it, the call would
  // hang).
  const Child stopped = Start("open", conninfo, {"CORVANE_RESOLVER_RELEASE=" + release}, "300");
  EXPECT_EQ(stopped.out, "failure: connecting to the database: context deadline exceeded\n");
  EXPECT_EQ(stopped.lookups, "held.test 1\n");
  // Without a deadline, Open waits as libpq does, and so it does within a
  // deadline the lookup ends before: it goes on once the lookup has ended
  // (nothing listens at 127.0.0.1:1; the next host is the server).
  for (const std::string timeout_ms : {"", "120000"}) {
    SCOPED_TRACE("timeout: " + timeout_ms);
    TempDir waiting;
    const std::string log = waiting.path() + "/log", let_go = waiting.path() + "/release";
    std::future<Child> waited = std::async(std::launch::async, [&] {
      return Start("open", conninfo, {"CORVANE_RESOLVER_RELEASE=" + let_go, "CORVANE_RESOLVER_LOG=" + log},
                   timeout_ms);
    });
    Returns([&] {
      while (ReadFile(log).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return true;
    });
    std::ofstream(let_go) << "";
    const Child child = waited.get();
    EXPECT_EQ(child.out, "session\n");
    EXPECT_EQ(child.lookups, "held.test 1\nheld.test released\n");
  }
}

// The reason a name does not resolve is in the language of the thread that
// asked, as libpq gives it, whichever thread looked the name up.
TEST_F(ProcessTest, ALookupsReasonIsInTheLanguageOfTheCallersThread) {
  ASSERT_EQ(Locales::Get().failure(), "");
  const std::string conninfo =
      "user=postgres dbname=postgres sslmode=disable gssencmode=disable host=a.dead.test,b.dead.test";
  // A German process, whose calling thread speaks French.
  std::vector<std::string> env = Speaking("de_DE");
  env.push_back("CORVANE_THREAD_LOCALE=fr_FR.UTF-8");
  const Child libpq = Start("libpq", conninfo, env);
  EXPECT_EQ(libpq.out,
            "failure: connecting to the database: "
            "n'a pas pu traduire le nom d'hôte « a.dead.test » en adresse : Nom ou service inconnu\n"
            "n'a pas pu traduire le nom d'hôte « b.dead.test » en adresse : Nom ou service inconnu\n");
  for (const std::string context : {"", "120000", "stop"}) {
    SCOPED_TRACE("context: " + context);
    EXPECT_EQ(Start("open", conninfo, env, context).out, libpq.out);
  }
}

// Ends while its threads are inside Open (a server silent during the
// start-up and one silent after it, a lookup that never ends) under short
// contexts: by exit() and by returning from main, each twice. What the calls
// reach outlives the destructors that exit runs. The allocator fills what is
// freed in the child (MALLOC_PERTURB_, without the thread cache that would
// pass blocks by), so a thread that reads a destroyed static reads garbage
// and crashes at once instead of reading its old bytes: with the sentinels
// destroyed at exit, as they once were, 180 of 180 children crashed so,
// against 27 of 480 with glibc's defaults.
TEST_F(ProcessTest, AProgramThatEndsWhileItsThreadsOpenEndsWithItsOwnStatus) {
  const char* child = std::getenv("CORVANE_EXIT_CHILD");
  if (child == nullptr) GTEST_SKIP() << "run by ctest: CORVANE_EXIT_CHILD names the child";
  auto silent = SilentServer::Start(/*complete_startup=*/false);
  ASSERT_TRUE(silent.has_value()) << silent.error().Message();
  auto started = SilentServer::Start(/*complete_startup=*/true);
  ASSERT_TRUE(started.has_value()) << started.error().Message();
  TempDir dir;  // the held lookups' release is never there
  const std::string rest = " user=postgres dbname=postgres sslmode=disable gssencmode=disable";
  const std::vector<std::string> conninfos = {
      "host=127.0.0.1 port=" + std::to_string((*silent)->port()) + rest,
      "host=held.test port=1" + rest,
      "host=127.0.0.1 port=" + std::to_string((*started)->port()) + rest,
  };
  constexpr int kRuns = 2;
  for (const auto& [mode, status] : {std::pair{"exit", 3}, {"return", 4}}) {
    SCOPED_TRACE(mode);
    std::vector<std::future<Ran>> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(std::async(std::launch::async, [&, mode = mode] {
        TempDir own;
        std::vector<std::string> argv = {child, mode};
        argv.insert(argv.end(), conninfos.begin(), conninfos.end());
        return RunProgram(argv,
                          {"LD_PRELOAD=" + std::string(std::getenv("CORVANE_RESOLVER_SHIM")),
                           "CORVANE_RESOLVER_RELEASE=" + dir.path() + "/release",
                           "CORVANE_RESOLVER_LOG=" + own.path() + "/lookups", "LC_ALL=C",
                           "MALLOC_PERTURB_=165", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"},
                          own.path());
      }));
    }
    for (auto& run : runs) {
      const Ran ran = Returns([&] { return run.get(); });
      EXPECT_EQ(ran.status, status) << ran.err;
    }
  }
}

// A lookup that waits until it is let go, as one on a resolver that does
// not answer; it gives 127.0.0.1.
class HeldLookup {
 public:
  internal::Lookup lookup() const {
    return [state = state_](const std::string&, const std::string&) {
      std::unique_lock<std::mutex> l(state->mu);
      ++state->began;
      state->cv.notify_all();
      state->cv.wait(l, [&] { return state->released; });
      ++state->ended;
      state->cv.notify_all();
      return internal::Addresses{{"127.0.0.1"}, 0};
    };
  }
  void Release() {
    std::lock_guard<std::mutex> l(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }
  // Waits until `n` lookups have begun, or ended.
  void AwaitBegun(int n) const { Await(&State::began, n); }
  void AwaitEnded(int n) const { Await(&State::ended, n); }
  int began() const { return Count(&State::began); }
  int ended() const { return Count(&State::ended); }
  // Holders of the lookups' state: this one, and each copy of a lookup.
  long holders() const { return state_.use_count(); }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int began = 0, ended = 0;
  };
  int Count(int State::*count) const {
    std::lock_guard<std::mutex> l(state_->mu);
    return state_.get()->*count;
  }
  void Await(int State::*count, int n) const {
    Returns([&] {
      std::unique_lock<std::mutex> l(state_->mu);
      state_->cv.wait(l, [&] { return state_.get()->*count >= n; });
      return true;
    });
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What a start-up gave: "a session", or its failure.
std::string Outcome(const errors::Result<pg_conn*>& s) {
  if (!s) return s.error().Message();
  PQfinish(*s);
  return "a session";
}

TEST(LookupTest, CallersThatRetryWhileALookupHangsShareItAndItLeavesNothing) {
  const int threads = Entries("/proc/self/task"), fds = Entries("/proc/self/fd");
  HeldLookup held;
  std::optional<internal::SharedLookup> lookup(std::in_place, held.lookup());
  const std::string conninfo = "host=held.test port=1 sslmode=disable gssencmode=disable";
  // The first caller's lookup waits, with no end the clock could bring; its
  // caller's stop ends its call.
  std::stop_source stop;
  std::future<std::string> canceled = std::async(std::launch::async, [&] {
    const Context ctx = Context().WithDeadline(Context::Clock::time_point::max()).WithStopToken(stop.get_token());
    return Outcome(internal::StartSession(ctx, conninfo, "", *lookup));
  });
  held.AwaitBegun(1);
  // Callers that retry under short deadlines meanwhile, many at once.
  constexpr int kCallers = 16, kTries = 10;
  std::vector<std::future<std::vector<std::string>>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      std::vector<std::string> got;
      for (int t = 0; t < kTries; ++t) {
        got.push_back(Outcome(internal::StartSession(Context().WithTimeout(std::chrono::milliseconds(20)), conninfo,
                                                     "", *lookup)));
      }
      return got;
    }));
  }
  for (auto& c : callers) {
    for (const std::string& got : Returns([&] { return c.get(); })) {
      EXPECT_EQ(got, "connecting to the database: context deadline exceeded");
    }
  }
  stop.request_stop();
  EXPECT_EQ(Returns([&] { return canceled.get(); }), "connecting to the database: context canceled");
  // Every call has returned; the one lookup they all waited for still waits.
  EXPECT_EQ(held.began(), 1);
  EXPECT_EQ(held.ended(), 0);
  EXPECT_EQ(lookup->pending(), 1);
  EXPECT_EQ(lookup->waiting(), 0);
  held.Release();
  held.AwaitEnded(1);
  // Once it has ended, nothing is left of it: nothing under way; once the
  // SharedLookup has gone (its run owns what it uses), no copy of what a
  // lookup holds, and no thread (but the one that waits here); no
  // descriptor.
  Returns([&] {
    while (lookup->pending() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  lookup.reset();
  Returns([&] {
    while (held.holders() != 1 || Entries("/proc/self/task") > threads + 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
  EXPECT_EQ(Entries("/proc/self/fd"), fds);
}

TEST_F(StartupTest, CallersAtOnceConnectWithOneLookupOfTheName) {
  auto proxy = FaultProxy::Start(conninfo());
  ASSERT_TRUE(proxy.has_value()) << proxy.error().Message();
  // The server, through the proxy on 127.0.0.1, by a name.
  const std::string named = (*proxy)->conninfo() + " host=held.test sslmode=disable gssencmode=disable";
  HeldLookup held;
  const internal::SharedLookup lookup(held.lookup());
  // Under long deadlines and a stop token: each joins the lookup under way.
  std::stop_source stop;
  const Context contexts[] = {Context().WithTimeout(std::chrono::minutes(2)),
                              Context().WithTimeout(std::chrono::minutes(3)),
                              Context().WithDeadline(Context::Clock::time_point::max()),
                              Context().WithStopToken(stop.get_token())};
  std::vector<std::future<std::string>> opens;
  for (const Context& ctx : contexts) {
    opens.push_back(std::async(std::launch::async, [&, ctx] {
      return Outcome(internal::StartSession(ctx, named, server_options(), lookup));
    }));
  }
  Returns([&] {
    while (lookup.waiting() < static_cast<int>(std::size(contexts))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
  held.Release();
  for (auto& o : opens) EXPECT_EQ(Returns([&] { return o.get(); }), "a session");
  EXPECT_EQ(held.began(), 1);
}

}  // namespace
}  // namespace corvane::lib::dbx
