#include "tests/fakenode/run_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

extern char** environ;

namespace corvane::tests::fakenode {
namespace {

namespace errors = lib::errors;

bool DroppedFromParent(std::string_view name) {
  static const std::set<std::string_view> dropped = {
      "HOME",        "XDG_CONFIG_HOME", "http_proxy", "HTTP_PROXY", "https_proxy",
      "HTTPS_PROXY", "all_proxy",       "ALL_PROXY",  "grpc_proxy",
      "COLUMNS",  // help is wrapped at it: the width of the test's own terminal must not matter
  };
  return name.starts_with("CORVANE_") || dropped.contains(name);
}

// Closes the descriptors it holds.
struct Fds {
  int fd[2] = {-1, -1};
  ~Fds() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void Close(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

CliRunner::CliRunner() {
  std::string dir = (std::filesystem::temp_directory_path() / "corvane-cli-home-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) errors::Panic(errors::New("cannot make a temporary home: {}", std::strerror(errno)));
  home_ = dir;
  std::filesystem::create_directories(config_home());
}

CliRunner::~CliRunner() {
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

errors::Result<CliResult> CliRunner::Run(const std::vector<std::string>& args, std::string_view stdin_text) const {
  return Run(args, RunOptions{.stdin_text = stdin_text});
}

errors::Result<CliResult> CliRunner::Run(const std::vector<std::string>& args, const RunOptions& options) const {
  const std::string_view stdin_text = options.stdin_text;
  const char* binary = std::getenv("CORVANE_CLI_BINARY");
  if (binary == nullptr || *binary == '\0') return errors::Fail(errors::New("CORVANE_CLI_BINARY is not set"));

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || DroppedFromParent(entry.substr(0, eq))) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  env["HOME"] = home_.string();
  env["XDG_CONFIG_HOME"] = config_home().string();
  for (const auto& [name, value] : env_) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text;
  if (options.user) {
    const std::string id = std::to_string(*options.user);
    argv_text = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  argv_text.push_back(binary);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fds in, out, err;
  if (::pipe2(in.fd, O_CLOEXEC) != 0 || ::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return errors::Fail(errors::New("pipe: {}", std::strerror(errno)));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
  // Closed after it was made: closing a number that is not open may fail the
  // start.
  if (options.close_stdin) posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  if (!options.stdin_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdin_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  std::string dir = working_dir_.value_or(home_).string();
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The child starts with no blocked signals and the default SIGPIPE, whatever
  // the test's threads have set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv_text.front().c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return errors::Fail(errors::New("start {}: {}", binary, std::strerror(rc)));
  in.Close(0);
  out.Close(1);
  err.Close(1);
  for (int fd : {in.fd[1], out.fd[0], err.fd[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  // A child that exits without reading its input must not end the test with
  // SIGPIPE: block it on this thread and drop what the writes raise.
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);

  CliResult result;
  size_t written = 0;
  // Standard input held open after the text, no longer written to.
  int held_stdin = -1;
  auto stdin_done = [&] {
    if (options.keep_stdin_open) {
      held_stdin = in.fd[1];
      in.fd[1] = -1;
    } else {
      in.Close(1);
    }
  };
  if (stdin_text.empty() || options.close_stdin || !options.stdin_path.empty()) stdin_done();
  std::optional<std::chrono::steady_clock::time_point> signalled;
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (options.signal != 0 && !signalled && (!options.signal_when || options.signal_when(pid, result))) {
      ::kill(pid, options.signal);
      signalled = std::chrono::steady_clock::now();
    }
    const bool watching = options.signal != 0 && !signalled;
    pollfd fds[3] = {{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    int wait_ms = watching ? std::min<int>(10, static_cast<int>(left.count())) : static_cast<int>(left.count());
    if (::poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
    if (in.fd[1] >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::write(in.fd[1], stdin_text.data() + written, stdin_text.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) {
        in.Close(1);
      } else if (written == stdin_text.size()) {
        stdin_done();
      }
    }
    for (auto [i, text] : {std::pair{1, &result.out}, std::pair{2, &result.err}}) {
      Fds& pipe = i == 1 ? out : err;
      if (pipe.fd[0] < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(pipe.fd[0], buf, sizeof buf);
      if (n > 0) {
        text->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        pipe.Close(0);
      }
    }
  }
  in.Close(1);
  if (held_stdin >= 0) ::close(held_stdin);
  timespec zero{};
  while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  int wstatus = 0;
  rusage usage{};
  while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kib = usage.ru_maxrss;
  if (signalled) {
    result.after_signal =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *signalled);
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace corvane::tests::fakenode
