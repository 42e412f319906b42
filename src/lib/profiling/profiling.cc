#include "lib/profiling/profiling.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

#ifdef CORVANE_HEAP_PROFILER
// The verbosity of gperftools' own notes (its PERFTOOLS_VERBOSE), declared as
// the library declares its flags. The heap profiler writes its notes
// ("Starting tracking the heap", "Dumping heap profile to ...") straight to
// descriptor 2 when it is 0 or more.
namespace FLAG__namespace_do_not_use_directly_use_DECLARE_int32_instead {
extern int32_t FLAGS_verbose;
}
#endif

namespace corvane::lib::profiling {
namespace {

// The process's one interrupt pipe: the handler writes a byte to it, the
// watcher reads it. Made at the first start and never closed, so that a
// handler that began before a stop step may still write after it.
int g_interrupt_pipe[2] = {-1, -1};
std::once_flag g_interrupt_pipe_made;
// The pipe's write end, for the handler; -1 until the pipe is made.
std::atomic<int> g_interrupt_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the handler as it begins; cleared when a profile starts.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// A profile runs, from its start to the end of its stop step.
std::atomic<bool> g_active{false};
// The SIGINT action found when the profile started; written before our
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

// Runs `fn` with what it writes through stdio's standard error sent to
// /dev/null: the CPU profiler writes a note of its own there at its stop
// ("PROFILE: interrupts/evictions/bytes = ..."), and the run's lines already
// say what happens. The stream stays locked meanwhile (its lock may be taken
// again by this thread, as the profiler's write does), so a line that another
// thread writes through it waits and then goes out; writes straight to
// descriptor 2 are not touched. (glibc's FILE keeps its descriptor in
// _fileno, which its writes read under the stream's lock.)
template <typename Fn>
void WithoutStdioNotes(Fn fn) {
  flockfile(stderr);
  std::fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved = stderr->_fileno;
  if (null >= 0) stderr->_fileno = null;
  fn();
  std::fflush(stderr);
  stderr->_fileno = saved;
  funlockfile(stderr);
  if (null >= 0) close(null);
}

// The test hook of kHoldStopEnvVar.
void HoldStopForTest() {
  const char* path = std::getenv(kHoldStopEnvVar);
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  while (!g_interrupted.load()) {
    timespec pause_for{.tv_sec = 0, .tv_nsec = 1'000'000};
    nanosleep(&pause_for, nullptr);
  }
}

void Drain(int fd) {
  unsigned char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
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

// An action that runs a function of the program.
bool IsHandler(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
}

// Marks the interrupt, hands the signal on, then wakes the watcher. The mark
// comes first: the earlier handler (the run's signal context) ends the
// command, and the run asks InterruptCaught() once it has.
extern "C" void OnInterrupt(int signo, siginfo_t* info, void* uctx) {
  int saved = errno;
  g_interrupted.store(true);
  const struct sigaction& prev = g_previous_action;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr) prev.sa_sigaction(signo, info, uctx);
  } else if (IsHandler(prev)) {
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

// A profile being recorded: how to end it, and the line that says so.
struct Recording {
  std::function<void()> stop;  // ends the recording and writes the file
  std::string disabled;        // "profile: cpu profiling disabled, <path>"
};

// A started profile with its interrupt watcher.
class Session {
 public:
  explicit Session(Recording recording) : recording_(std::move(recording)) {}
  ~Session() { Close(); }

  void StartWatcher() {
    std::call_once(g_interrupt_pipe_made, [] {
      if (pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Fatal(std::string("profile: could not watch for interrupts: ") + lib::errors::SystemText(errno));
      }
      g_interrupt_fd.store(g_interrupt_pipe[1]);
    });
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      Fatal(std::string("profile: could not watch for interrupts: ") + lib::errors::SystemText(errno));
    }
    // A byte that a late handler of an earlier profile wrote is not ours.
    Drain(g_interrupt_pipe[0]);
    g_interrupted.store(false);
    sigaction(SIGINT, nullptr, &g_previous_action);
    ends_process_ = !IsHandler(g_previous_action);
    struct sigaction action {};
    action.sa_sigaction = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    installed_ = true;
    thread_ = std::jthread([this] { Watch(); });
  }

  // The stop step.
  void Close() {
    std::lock_guard lock(close_mu_);
    if (closed_) return;
    closed_ = true;
    StopRecording();
    // Later interrupts go to the earlier handler alone.
    if (installed_) sigaction(SIGINT, &g_previous_action, nullptr);
    if (thread_.joinable()) {
      unsigned char byte = 0;
      ssize_t ignored = write(stop_pipe_[1], &byte, 1);
      (void)ignored;
      thread_.join();
    }
    for (int* fd : {&stop_pipe_[0], &stop_pipe_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    // A handler that began before it was removed has marked the interrupt,
    // though its byte may not be written yet (it may still be in the
    // handler it hands the signal to): its line comes first all the same.
    if (g_interrupted.load()) Announce();
    SayDisabled();
    g_active.store(false);
  }

 private:
  void Watch() {
    pollfd fds[2] = {{g_interrupt_pipe[0], POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // An interrupt that came with the stop is seen before it.
      if (fds[0].revents != 0) {
        Drain(g_interrupt_pipe[0]);
        Announce();
        if (ends_process_) {
          StopRecording();
          SayDisabled();
          Exit(0);
        }
      }
      if (fds[1].revents != 0) return;
    }
  }

  // Ends the recording once.
  void StopRecording() {
    std::lock_guard lock(stop_mu_);
    if (stopped_) return;
    stopped_ = true;
    recording_.stop();
  }

  void Announce() {
    if (!announced_.exchange(true)) StdLog("profile: caught interrupt, stopping profiles");
  }

  void SayDisabled() {
    if (!disabled_said_.exchange(true)) StdLog(recording_.disabled);
  }

  Recording recording_;
  // Nothing in the program watches for interrupts: the watcher ends the
  // process on one.
  bool ends_process_ = false;
  std::mutex stop_mu_;
  bool stopped_ = false;
  std::mutex close_mu_;
  bool closed_ = false;
  bool installed_ = false;
  std::atomic<bool> announced_{false};
  std::atomic<bool> disabled_said_{false};
  int stop_pipe_[2] = {-1, -1};
  std::jthread thread_;
};

Recording StartCpu(const Options& options) {
  std::string path = PathIn(options, "cpu.pprof");
  close(CreateProfileFile(path, "cpu"));
  int started = 0;
  WithoutStdioNotes([&] { started = ProfilerStart(path.c_str()); });
  if (!started) {
    Fatal("profile: could not create cpu profile " + unicode::Quote(path) + ": the profiler did not start");
  }
  StdLog("profile: cpu profiling enabled, " + path);
  return Recording{.stop =
                       [] {
                         WithoutStdioNotes([] {
                           HoldStopForTest();
                           ProfilerStop();
                         });
                       },
                   .disabled = "profile: cpu profiling disabled, " + path};
}

#ifdef CORVANE_HEAP_PROFILER
// The heap profiler also dumps on its own when the heap grows by large
// steps; those dumps go to a private temporary folder, removed at the stop.
Recording StartMemory(const Options& options) {
  std::string path = PathIn(options, "mem.pprof");
  int fd = CreateProfileFile(path, "memory");
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-heap-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    Fatal("profile: could not create memory profile " + unicode::Quote(path) + ": " + OpenError(scratch, errno));
  }
  // Below 0 the heap profiler writes none of its notes. Set before the
  // profiler starts, so every thread that it has a note for sees the value.
  __atomic_store_n(&FLAG__namespace_do_not_use_directly_use_DECLARE_int32_instead::FLAGS_verbose, -1,
                   __ATOMIC_RELAXED);
  HeapProfilerStart((scratch + "/mem").c_str());
  // Every allocation is recorded, the equivalent of a sampling rate of 1.
  StdLog("profile: memory profiling enabled (rate 1), " + path);
  return Recording{.stop =
                       [fd, scratch] {
                         HoldStopForTest();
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
                       },
                   .disabled = "profile: memory profiling disabled, " + path};
}
#endif

}  // namespace

StopFunc Start(std::string_view mode, const Options& options) {
  Recording recording;
  if (mode == "cpu" || mode == "memory") {
    if (g_active.exchange(true)) Fatal("profile: Start() already called");
  }
  if (mode == "cpu") {
    recording = StartCpu(options);
  } else if (mode == "memory") {
#ifdef CORVANE_HEAP_PROFILER
    recording = StartMemory(options);
#else
    g_active.store(false);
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
  auto session = std::make_shared<Session>(std::move(recording));
  session->StartWatcher();
  return [session] { session->Close(); };
}

bool InterruptCaught() { return g_interrupted.load(); }

}  // namespace corvane::lib::profiling
