#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/bundle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/io/whole_file.h"
#include "lib/jsonw/writer.h"
#include "lib/unicode/unicode.h"

extern char** environ;

namespace corvane::cli::commands {
namespace {

namespace fs = std::filesystem;
using lib::errors::Error;
using lib::errors::Result;
using lib::errors::SystemReason;

// A path joined and cleaned the way the messages show it ("nm/@corvane/web-sdk").
std::string JoinPath(const std::string& base, std::initializer_list<std::string_view> parts) {
  fs::path p(base);
  for (std::string_view part : parts) p /= part;
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The largest package metadata file read: a package.json is a few kilobytes.
constexpr size_t kMaxPackageFileBytes = 1 << 20;

Result<std::string> ReadFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (file == nullptr) return lib::errors::Fail(lib::errors::New("open {}: {}", path, SystemReason(errno)));
  return lib::io::ReadWholeFile(file.get(), "package file", path, kMaxPackageFileBytes);
}

Error WriteFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return lib::errors::New("open {}: {}", path, SystemReason(errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return lib::errors::New("write {}: {}", path, SystemReason(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return lib::errors::New("close {}: {}", path, SystemReason(errno));
  return Error();
}

// The "version" member of the package metadata (key in any case, the last
// one counts); other members are ignored.
Result<std::string> VersionMember(std::string_view text) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return lib::errors::Fail(lib::errors::New(std::string(what)));
  }
  if (doc.is_null()) return std::string();
  if (!doc.is_object()) {
    return lib::errors::Fail(lib::errors::New("json: cannot unmarshal {} into the package metadata", doc.type_name()));
  }
  std::string version;
  for (const auto& [key, value] : doc.items()) {
    if (lib::unicode::ToLower(key) != "version" || value.is_null()) continue;
    if (!value.is_string()) {
      return lib::errors::Fail(
          lib::errors::New("json: cannot unmarshal {} into field \"version\" of type string", value.type_name()));
    }
    version = value.get<std::string>();
  }
  return version;
}

// The message texts of the bundler's error report, in its order: each error
// starts a line with its mark; the lines under it are its location and notes.
std::vector<std::string> ErrorTexts(std::string_view report) {
  static constexpr std::string_view kMark = "\xE2\x9C\x98 [ERROR] ";  // "✘ [ERROR] "
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    std::string_view line = report.substr(start, end - start);
    if (line.starts_with(kMark)) texts.emplace_back(line.substr(kMark.size()));
    start = end + 1;
  }
  return texts;
}

// Removes a directory with everything in it when it goes out of scope.
struct RemoveOnExit {
  std::string dir;
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

}  // namespace

bool DirExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> InstalledWebSDKVersion(const std::string& package_dir) {
  std::string metadata = JoinPath(package_dir, {"@corvane", "web-sdk", "package.json"});
  auto text = ReadFile(metadata);
  if (!text) {
    std::string inner = JoinPath(package_dir, {"node_modules"});
    if (DirExists(inner)) {
      return lib::errors::Fail(lib::errors::New("{} holds no {}; pass {} instead", package_dir, kWebSDKPackage, inner));
    }
    return lib::errors::Fail(lib::errors::Wrap(text.error(), "read {}", metadata));
  }
  auto version = VersionMember(*text);
  if (!version) return lib::errors::Fail(lib::errors::Wrap(version.error(), "parse {}", metadata));
  std::string v = *version;
  if (v.starts_with('v')) v.erase(0, 1);
  if (v.empty()) return lib::errors::Fail(lib::errors::New("{} has no version field", metadata));
  return v;
}

Result<std::string> BundleSDKScript(const lib::context::Context& ctx, std::string_view rendered,
                                    std::string_view version, const std::string& package_dir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", {"sdk-build-render-XXXXXX"});
  if (::mkdtemp(pattern.data()) == nullptr) {
    return lib::errors::Fail(lib::errors::Wrap(
        lib::errors::New("mkdirtemp {}: {}", pattern, SystemReason(errno)), "create temp directory"));
  }
  RemoveOnExit cleanup{pattern};
  std::string entry = JoinPath(pattern, {"pub.rendered.ts"});
  if (Error err = WriteFile(entry, rendered)) return lib::errors::Fail(lib::errors::Wrap(err, "write rendered template"));

  std::error_code ec;
  fs::path search = fs::absolute(package_dir, ec);
  if (ec) search = package_dir;
  // The version becomes a JSON string literal, which the bundler takes
  // whatever the text holds.
  std::vector<std::string> argv = {std::string(kBundlerName),
                                   entry,
                                   "--bundle",
                                   "--minify",
                                   "--target=es2015",
                                   "--platform=browser",
                                   "--format=iife",
                                   "--define:SDK_WRAPPER_VERSION=" + lib::jsonw::Quote(version),
                                   "--log-level=error",
                                   "--log-limit=0",
                                   "--color=false"};
  // The package directory alone is the module search path.
  auto run = RunProgram(ctx, argv, {{"NODE_PATH", search.string()}});
  if (!run) return lib::errors::Fail(lib::errors::Wrap(run.error(), "{} failed", kBundlerName));

  std::vector<std::string> errors = ErrorTexts(run->err);
  if (errors.empty() && run->status != 0) {
    std::string report(lib::unicode::TrimSpace(run->err));
    errors.push_back(report.empty() ? "exit status " + std::to_string(run->status) : report);
  }
  if (!errors.empty()) {
    std::string joined;
    for (const std::string& e : errors) joined += (joined.empty() ? "" : "; ") + e;
    return lib::errors::Fail(lib::errors::New("{} failed: {}", kBundlerName, joined));
  }
  if (run->out.empty()) return lib::errors::Fail(lib::errors::New("{} produced no output", kBundlerName));
  return std::move(run->out);
}

Result<ProgramRun> RunProgram(const lib::context::Context& ctx, const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& env, OutputBounds bounds) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (!env.contains(std::string(name))) env_text.emplace_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // The wake pipe tells the wait below that `ctx` has ended; the waker
  // shares it, so it stays open while the waker may still write.
  struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
      for (int f : fd) {
        if (f >= 0) ::close(f);
      }
    }
  };
  auto wake_pipe = std::make_shared<Pipe>();
  int* wake = wake_pipe->fd;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe}) {
      for (int i : {0, 1}) {
        if (p[i] >= 0) ::close(p[i]);
        p[i] = -1;
      }
    }
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    int err = errno;
    close_all();
    return lib::errors::Fail(lib::errors::New("pipe: {}", SystemReason(err)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // A group of its own, so that whatever it starts can be stopped with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  out_pipe[1] = err_pipe[1] = -1;
  if (rc != 0) {
    close_all();
    return lib::errors::Fail(lib::errors::New("exec: \"{}\": {}", argv[0], SystemReason(rc)));
  }
  auto stop_waking = lib::context::AfterFunc(ctx, [wake_pipe] {
    char byte = 0;
    ssize_t ignored = ::write(wake_pipe->fd[1], &byte, 1);
    (void)ignored;
  });

  ProgramRun run;
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {wake[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const size_t limits[2] = {bounds.out, bounds.err};
  static constexpr const char* kNames[2] = {"standard output", "standard error"};
  // Set when an output went past its bound: the program is stopped as on an
  // interrupt, and this is the failure.
  std::optional<Error> too_long;
  int open = 2;
  bool stopped = false;
  char buf[65536];
  while (open > 0 && !stopped) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) {
      stopped = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        if (sinks[i]->size() + static_cast<size_t>(n) > limits[i]) {
          too_long = lib::errors::New("{} larger than {} bytes", kNames[i], limits[i]);
          stopped = true;
          break;
        }
        sinks[i]->append(buf, static_cast<size_t>(n));
        continue;
      }
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  }
  out_pipe[0] = err_pipe[0] = -1;
  // A program may close its output and still not end: its end is waited for
  // beside the context too.
  int status = 0;
  while (!stopped) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    pollfd w = {wake[0], POLLIN, 0};
    if (::poll(&w, 1, 100) > 0) stopped = true;
  }
  if (stopped) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  stop_waking();
  close_all();
  if (too_long) return lib::errors::Fail(*too_long);
  if (stopped) return lib::errors::Fail(ctx.Err());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace corvane::cli::commands
