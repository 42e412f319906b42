#include "lib/browser/browser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace corvane::lib::browser {

namespace {

// The C library's English text for a signal, whatever the caller's locale
// (strsignal's follows it): "Terminated", "Real-time signal 2", "Unknown
// signal 32".
std::string SignalText(int sig) {
  if (const char* text = sigdescr_np(sig)) return text;
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "Real-time signal " + std::to_string(sig - SIGRTMIN);
  return "Unknown signal " + std::to_string(sig);
}

}  // namespace

errors::Error OpenURL(std::string_view url, std::stop_token stop) {
  const char* env = std::getenv("BROWSER");
  std::string program = env != nullptr && *env != '\0' ? env : "xdg-open";
  std::string arg(url);
  char* argv[] = {program.data(), arg.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return errors::New("exec: \"{}\": {}", program, errors::SystemText(rc));

  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return errors::Error();
      if (WIFSIGNALED(status)) return errors::New("signal: {}", SignalText(WTERMSIG(status)));
      return errors::New("exit status {}", WEXITSTATUS(status));
    }
    if (done < 0) return errors::New("wait: {}", errors::SystemText(errno));
    if (stop.stop_requested()) return errors::Error();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char ch = url[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != scheme[i]) return false;
  }
  return true;
}

}  // namespace

errors::Error OpenWebURL(std::string_view url, std::stop_token stop) {
  if (!HasScheme(url, "http://") && !HasScheme(url, "https://")) {
    return errors::New("not an http or https address: \"{}\"", url);
  }
  return OpenURL(url, std::move(stop));
}

}  // namespace corvane::lib::browser
