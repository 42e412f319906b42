#include "lib/dbx/testing/startup_kinds_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "lib/dbx/testing/plain_client.h"

namespace corvane::lib::dbx::testing {
namespace {

constexpr char kScramPassword[] = "scram-password";
constexpr char kMd5Password[] = "md5-password";

// A TCP port on 127.0.0.1 that nothing listened on a moment ago; 0 when
// none could be had.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

const char* NameOf(StartupKind kind) {
  switch (kind) {
    case StartupKind::kUnixTrust:
      return "a Unix socket, trust";
    case StartupKind::kTcpPlain:
      return "TCP, sslmode=disable, trust";
    case StartupKind::kTcpScram:
      return "TCP, sslmode=disable, SCRAM";
    case StartupKind::kTcpMd5:
      return "TCP, sslmode=disable, MD5";
    case StartupKind::kTls:
      return "TLS, trust";
  }
  return "?";
}

StartupKindsServer::StartupKindsServer() { failure_ = Start(); }

StartupKindsServer::~StartupKindsServer() { StopNow(); }

std::string StartupKindsServer::StopNow() {
  if (!started_) return "";
  Ran stop = RunProgram(
      AsServerOwner({ServerProgram("pg_ctl"), "-D", dir_.path() + "/data", "-m", "immediate", "stop"}), {},
      dir_.path());
  started_ = stop.status != 0;
  return stop.status == 0 ? "" : "pg_ctl stop: " + stop.out + stop.err;
}

std::string StartupKindsServer::Conninfo(StartupKind kind) const {
  switch (kind) {
    case StartupKind::kUnixTrust:
      return fmt::format("host={} port={} user=postgres dbname=postgres", dir_.path(), port_);
    case StartupKind::kTcpPlain:
      return fmt::format("host=127.0.0.1 port={} user=postgres dbname=postgres sslmode=disable", port_);
    case StartupKind::kTcpScram:
      return fmt::format("host=127.0.0.1 port={} user=scram password={} dbname=postgres sslmode=disable", port_,
                         kScramPassword);
    case StartupKind::kTcpMd5:
      return fmt::format("host=127.0.0.1 port={} user=md5 password={} dbname=postgres sslmode=disable", port_,
                         kMd5Password);
    case StartupKind::kTls:
      return fmt::format("host=127.0.0.1 port={} user=postgres dbname=postgres sslmode=require", port_);
  }
  return "";
}

std::string StartupKindsServer::Start() {
  const std::string& dir = dir_.path();
  if (dir.empty()) return "no folder for the server";
  const std::string data = dir + "/data";
  Ran init = RunProgram(AsServerOwner({ServerProgram("initdb"), "-D", data, "-U", "postgres", "-A", "trust", "--no-sync"}), {}, dir);
  if (init.status != 0) return "initdb: " + init.out + init.err;
  // The certificate names the address the clients connect to; sslmode
  // require checks no name.
  Ran cert = RunProgram(AsServerOwner({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                                 "-keyout", dir + "/server.key", "-out", dir + "/server.crt"}),
                        {}, dir);
  if (cert.status != 0) return "openssl req: " + cert.out + cert.err;
  Ran key = RunProgram(AsServerOwner({"chmod", "600", dir + "/server.key"}), {}, dir);
  if (key.status != 0) return "chmod: " + key.out + key.err;
  {
    std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);
    hba << "local all all trust\n"
           "host all scram 127.0.0.1/32 scram-sha-256\n"
           "host all md5 127.0.0.1/32 md5\n"
           "host all all 127.0.0.1/32 trust\n";
    if (!hba.flush()) return "pg_hba.conf: not written";
  }
  // A port free when looked at may be taken before the server binds it.
  std::string failed;
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) return "no free port";
    const std::string settings = fmt::format(
        "-c listen_addresses=127.0.0.1 -c port={} -c unix_socket_directories='{}' -c ssl=on "
        "-c ssl_cert_file='{}/server.crt' -c ssl_key_file='{}/server.key' -c password_encryption=scram-sha-256 "
        "-c fsync=off -c max_connections=300",
        port_, dir, dir, dir);
    Ran start = RunProgram(
        AsServerOwner({ServerProgram("pg_ctl"), "-D", data, "-l", dir + "/server.log", "-w", "-t", "60", "-o", settings, "start"}),
        {}, dir);
    started_ = start.status == 0;
    if (!started_) failed = "pg_ctl start: " + start.out + start.err + ReadFile(dir + "/server.log");
  }
  if (!started_) return failed;
  PlainClient admin(Conninfo(StartupKind::kUnixTrust));
  const std::string role = admin.One(fmt::format("CREATE ROLE scram LOGIN PASSWORD '{}'", kScramPassword));
  if (role != "CREATE ROLE") return "the SCRAM user: " + role;
  // A password stored as MD5 is asked for as MD5.
  const std::string md5 = admin.One("SET password_encryption = 'md5'");
  if (md5 != "SET") return "the MD5 user: " + md5;
  const std::string md5_role = admin.One(fmt::format("CREATE ROLE md5 LOGIN PASSWORD '{}'", kMd5Password));
  if (md5_role != "CREATE ROLE") return "the MD5 user: " + md5_role;
  return "";
}

}  // namespace corvane::lib::dbx::testing
