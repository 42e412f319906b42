#include "lib/profiling/profiling.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#ifdef CORVANE_HEAP_PROFILER
#include <gperftools/heap-profiler.h>
#endif
#include <gperftools/profiler.h>

#include "lib/errors/errors.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::profiling {
namespace {

// Held by ExitGuard; the interrupt exit takes it and never gives it back.
std::mutex g_exit_mu;

// The write end of the active session's signal pipe, or -1.
std::atomic<int> g_interrupt_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the interrupt handler before it chains: from then on the interrupt
// ends the process, even when the earlier handler's own thread asks for the
// stop before the watcher is woken. Cleared when a session starts.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The SIGINT action found when the session started; written before our
// handler is installed, read by it.
struct sigaction g_previous_action;

// One line on standard error in the standard log form: date, time, message.
void StdLog(const std::string& message) {
  time_t now = time(nullptr);
  struct tm local {};
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
  std::fflush(stderr);
}

[[noreturn]] void Exit(int status) {
  std::fflush(nullptr);
  _exit(status);
}

[[noreturn]] void Fatal(const std::string& message) {
  StdLog(message);
  Exit(1);
}

// "open <path>: <reason>", the reason in lower case as the other messages.
std::string OpenError(const std::string& path, int err) {
  return "open " + path + ": " + lib::errors::SystemReason(err);
}

// Runs `fn` with standard error sent to /dev/null: the profilers write
// notes of their own there, and the run's lines already say what happens.
template <typename Fn>
void Quietly(Fn fn) {
  std::fflush(stderr);
  int saved = dup(2);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, 2);
  fn();
  if (saved >= 0 && null >= 0) dup2(saved, 2);
  if (null >= 0) close(null);
  if (saved >= 0) close(saved);
}

std::string PathIn(const Options& options, const char* name) {
  if (options.dir.empty()) return name;
  return (std::filesystem::path(options.dir) / name).string();
}

// Creates (or empties) a profile file, or ends the process saying which.
int CreateProfileFile(const std::string& path, const char* what) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fatal("profile: could not create " + std::string(what) + " profile " + unicode::Quote(path) + ": " +
          OpenError(path, errno));
  }
  return fd;
}

// Marks the interrupt, hands the signal on, then wakes the watcher: the
// watcher may end the process at once, so the earlier handler (a signal
// context's own wake-up write) must be done before it can act.
extern "C" void OnInterrupt(int signo, siginfo_t* info, void* uctx) {
  int saved = errno;
  g_interrupted.store(true);
  const struct sigaction& prev = g_previous_action;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr) prev.sa_sigaction(signo, info, uctx);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
    prev.sa_handler(signo);
  }
  int fd = g_interrupt_fd.load();
  if (fd >= 0) {
    unsigned char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// A started profile with its interrupt watcher.
class Session {
 public:
  explicit Session(std::function<void()> stop_recording) : stop_recording_(std::move(stop_recording)) {}
  ~Session() { Close(); }

  void StartWatcher() {
    if (pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      Fatal(std::string("profile: could not watch for interrupts: ") + std::strerror(errno));
    }
    int expected = -1;
    if (!g_interrupt_fd.compare_exchange_strong(expected, signal_pipe_[1])) {
      Fatal("profile: Start() already called");
    }
    g_interrupted.store(false);
    sigaction(SIGINT, nullptr, &g_previous_action);
    struct sigaction action {};
    action.sa_sigaction = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    installed_ = true;
    thread_ = std::jthread([this] { Watch(); });
  }

  // Ends the recording once.
  void StopRecording() {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    stop_recording_();
  }

  // The stop step: ends the recording, then the watcher.
  void Close() {
    // An interrupt being handled ends the process, and the watcher stops
    // the recording after its line; waiting for the watcher here could only
    // wait for that.
    if (g_interrupted.load()) return;
    StopRecording();
    if (g_interrupted.load()) return;
    std::lock_guard lock(close_mu_);
    if (thread_.joinable()) {
      unsigned char byte = 0;
      ssize_t ignored = write(stop_pipe_[1], &byte, 1);
      (void)ignored;
      thread_.join();
    }
    if (installed_) {
      sigaction(SIGINT, &g_previous_action, nullptr);
      g_interrupt_fd.store(-1);
      installed_ = false;
    }
    for (int* fd : {&signal_pipe_[0], &signal_pipe_[1], &stop_pipe_[0], &stop_pipe_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

 private:
  void Watch() {
    pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // An interrupt wins over a stop that arrived at the same time, and
      // over one that came after its handler began: then its byte follows
      // once the handler it chains to is done.
      if (fds[0].revents != 0) {
        StdLog("profile: caught interrupt, stopping profiles");
        StopRecording();
        g_exit_mu.lock();  // waits for a write in progress; never released
        Exit(0);
      }
      if (fds[1].revents != 0) {
        if (!g_interrupted.load()) return;
        fds[1].fd = -1;
      }
    }
  }

  std::function<void()> stop_recording_;
  std::mutex mu_;
  bool stopped_ = false;
  std::mutex close_mu_;
  bool installed_ = false;
  int signal_pipe_[2] = {-1, -1};
  int stop_pipe_[2] = {-1, -1};
  std::jthread thread_;
};

std::function<void()> StartCpu(const Options& options) {
  std::string path = PathIn(options, "cpu.pprof");
  close(CreateProfileFile(path, "cpu"));
  int started = 0;
  Quietly([&] { started = ProfilerStart(path.c_str()); });
  if (!started) {
    Fatal("profile: could not create cpu profile " + unicode::Quote(path) + ": the profiler did not start");
  }
  StdLog("profile: cpu profiling enabled, " + path);
  return [path] {
    Quietly(ProfilerStop);
    StdLog("profile: cpu profiling disabled, " + path);
  };
}

#ifdef CORVANE_HEAP_PROFILER
// The heap profiler also dumps on its own when the heap grows by large
// steps; those dumps go to a private temporary folder, removed at the stop.
std::function<void()> StartMemory(const Options& options) {
  std::string path = PathIn(options, "mem.pprof");
  int fd = CreateProfileFile(path, "memory");
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-heap-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    Fatal("profile: could not create memory profile " + unicode::Quote(path) + ": " + OpenError(scratch, errno));
  }
  Quietly([&] { HeapProfilerStart((scratch + "/mem").c_str()); });
  // Every allocation is recorded, the equivalent of a sampling rate of 1.
  StdLog("profile: memory profiling enabled (rate 1), " + path);
  return [path, fd, scratch] {
    if (char* profile = GetHeapProfile()) {
      size_t size = std::strlen(profile);
      for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, profile + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      std::free(profile);
    }
    HeapProfilerStop();
    close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    StdLog("profile: memory profiling disabled, " + path);
  };
}
#endif

}  // namespace

StopFunc Start(std::string_view mode, const Options& options) {
  std::function<void()> stop_recording;
  if (mode == "cpu") {
    stop_recording = StartCpu(options);
  } else if (mode == "memory") {
#ifdef CORVANE_HEAP_PROFILER
    stop_recording = StartMemory(options);
#else
    StdLog("profile: memory profiling is not supported in this build, nothing is recorded");
    return [] {};
#endif
  } else if (mode == "block" || mode == "mutex") {
    StdLog("profile: " + std::string(mode) + " profiling is not supported, nothing is recorded");
    return [] {};
  } else if (mode == "trace") {
    StdLog("profile: trace is not supported, nothing is recorded");
    return [] {};
  } else {
    return [] {};
  }
  auto session = std::make_shared<Session>(std::move(stop_recording));
  session->StartWatcher();
  return [session] { session->Close(); };
}

ExitGuard::ExitGuard() { g_exit_mu.lock(); }
ExitGuard::~ExitGuard() { g_exit_mu.unlock(); }

}  // namespace corvane::lib::profiling
