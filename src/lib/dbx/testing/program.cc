#include "lib/dbx/testing/program.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace corvane::lib::dbx::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto replaced = [&env](std::string_view var) {
    for (const std::string& e : env) {
      if (var.substr(0, var.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1)) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) envp.push_back(*e);
  }
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  Ran ran;
  if (posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&files);
  ran.out = ReadFile(out);
  ran.err = ReadFile(err);
  return ran;
}

TempDir::TempDir() {
  char path[] = "/tmp/dbx-test.XXXXXX";
  if (mkdtemp(path) != nullptr) path_ = path;
  if (const passwd* pg = getuid() == 0 ? getpwnam("postgres") : nullptr; pg && !path_.empty()) {
    [[maybe_unused]] int rc = chown(path_.c_str(), pg->pw_uid, pg->pw_gid);
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ServerProgram(const std::string& name) {
  const std::string debian = "/usr/lib/postgresql/" + std::to_string(PQlibVersion() / 10000) + "/bin/" + name;
  return access(debian.c_str(), X_OK) == 0 ? debian : name;
}

std::vector<std::string> AsServerOwner(std::vector<std::string> argv) {
  if (getuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  return argv;
}

}  // namespace corvane::lib::dbx::testing
