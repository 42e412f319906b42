#include "lib/profiling/profiling.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::lib::profiling {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class ProfilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The children must see this test's folder; no other thread runs here.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string tmpl = (fs::temp_directory_path() / "profiling-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  Options options() const { return Options{.dir = dir_.string()}; }

  fs::path dir_;
};

double BurnCpu() {
  double x = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 10000; ++i) x += std::sqrt(static_cast<double>(i));
  }
  return x;
}

TEST_F(ProfilingTest, OnlyExactModeNamesStartAProfile) {
  for (const char* mode : {"", "CPU", "Memory", "heap", "cpu ", "allocs"}) {
    testing::internal::CaptureStderr();
    StopFunc stop = Start(mode, options());
    stop();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty()) << mode;
  }
  EXPECT_THAT(Files(), IsEmpty());
}

TEST_F(ProfilingTest, ModesWithoutAProfilerSaySoAndRecordNothing) {
  for (const char* mode : {"block", "mutex", "trace"}) {
    testing::internal::CaptureStderr();
    StopFunc stop = Start(mode, options());
    stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("profile: " + std::string(mode))) << mode;
    EXPECT_THAT(err, HasSubstr("not supported, nothing is recorded\n")) << mode;
  }
  EXPECT_THAT(Files(), IsEmpty());
}

TEST_F(ProfilingTest, CpuProfileIsWrittenAndTheStopActsOnce) {
  std::string path = (dir_ / "cpu.pprof").string();
  testing::internal::CaptureStderr();
  StopFunc stop = Start("cpu", options());
  BurnCpu();
  stop();
  stop();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ContainsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                 "profile: cpu profiling enabled, " + path + "\n"));
  EXPECT_THAT(err, HasSubstr("profile: cpu profiling disabled, " + path + "\n"));
  EXPECT_EQ(err.find("disabled"), err.rfind("disabled"));
  EXPECT_THAT(err, Not(HasSubstr("PROFILE")));
  EXPECT_GT(Read("cpu.pprof").size(), 0u);

  // A second profile may follow the first.
  testing::internal::CaptureStderr();
  Start("cpu", options())();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cpu profiling disabled"));
}

TEST_F(ProfilingTest, MemoryProfileHoldsTheHeapAtTheStop) {
#ifndef CORVANE_HEAP_PROFILER
  GTEST_SKIP() << "no heap profiler in sanitizer builds";
#endif
  testing::internal::CaptureStderr();
  StopFunc stop = Start("memory", options());
  auto kept = std::make_unique<std::vector<char>>(1 << 20);
  stop();
  std::string err = testing::internal::GetCapturedStderr();
  std::string path = (dir_ / "mem.pprof").string();
  EXPECT_THAT(err, ContainsRegex("^[0-9/: ]+ profile: memory profiling enabled \\(rate 1\\), " + path + "\n"));
  EXPECT_THAT(err, HasSubstr("profile: memory profiling disabled, " + path + "\n"));
  EXPECT_THAT(err, Not(HasSubstr("heap")));
  EXPECT_THAT(Read("mem.pprof"), StartsWith("heap profile:"));
  EXPECT_THAT(Files(), testing::ElementsAre("mem.pprof"));
}

TEST_F(ProfilingTest, UncreatableProfileFileEndsTheProcess) {
  fs::create_directory(dir_ / "cpu.pprof");
  EXPECT_EXIT({ StopFunc stop = Start("cpu", options()); }, testing::ExitedWithCode(1),
              "profile: could not create cpu profile \".*/cpu.pprof\": open .*/cpu.pprof: is a directory");
}

// SIGINT handlers installed before profiling, as the run's signal context is.
extern "C" void NoteInterrupt(int) {
  const char text[] = "earlier handler ran\n";
  ssize_t ignored = write(2, text, sizeof text - 1);
  (void)ignored;
}

extern "C" void NoteInterruptWithInfo(int signo, siginfo_t*, void*) { NoteInterrupt(signo); }

// One that takes its time before its line: a watcher woken before it had run
// would have ended the process by then.
extern "C" void NoteInterruptSlowly(int signo) {
  timespec pause_for{.tv_sec = 0, .tv_nsec = 200'000'000};
  while (nanosleep(&pause_for, &pause_for) != 0) {
  }
  NoteInterrupt(signo);
}

void InstallEarlier(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

TEST_F(ProfilingTest, AnInterruptIsAnnouncedAndTheRunEndsItsOwnWay) {
  // With a handler of the program's own the run goes on to its stop step;
  // with none (the default action, or the signal ignored) the profile's
  // watcher ends the process.
  const std::string after_earlier =
      "earlier handler ran(.|\n)*profile: caught interrupt, stopping profiles\n.*cpu profiling disabled";
  const std::string alone = "profile: caught interrupt, stopping profiles\n.*cpu profiling disabled";
  struct Case {
    const char* name;
    void (*install)();
    bool watcher_exits;
    std::string expected;
  };
  const Case cases[] = {
      {"handler", [] { signal(SIGINT, NoteInterrupt); }, false, after_earlier},
      {"siginfo handler",
       [] {
         struct sigaction action {};
         action.sa_sigaction = NoteInterruptWithInfo;
         sigemptyset(&action.sa_mask);
         action.sa_flags = SA_SIGINFO;
         sigaction(SIGINT, &action, nullptr);
       },
       false, after_earlier},
      {"slow handler", [] { InstallEarlier(NoteInterruptSlowly); }, false, after_earlier},
      {"default", [] { InstallEarlier(SIG_DFL); }, true, alone},
      {"ignored", [] { InstallEarlier(SIG_IGN); }, true, alone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.install();
          StopFunc stop = Start("cpu", options());
          raise(SIGINT);
          if (c.watcher_exits) {
            for (;;) pause();
          }
          stop();
          std::_Exit(InterruptCaught() ? 0 : 3);
        },
        testing::ExitedWithCode(0), c.expected);
    EXPECT_GT(Read("cpu.pprof").size(), 0u);
  }
}

// An earlier handler shaped as the run's signal context: it only wakes a
// thread of its own, and here it returns only once that thread has passed
// the run's stop step, so the profile's watcher has not been woken by then.
int g_wake_run[2] = {-1, -1};
int g_run_done[2] = {-1, -1};

extern "C" void WakeTheRunAndWaitForIt(int signo) {
  NoteInterrupt(signo);
  unsigned char byte = 1;
  ssize_t ignored = write(g_wake_run[1], &byte, 1);
  while (read(g_run_done[0], &byte, 1) < 0 && errno == EINTR) {
  }
  (void)ignored;
}

TEST_F(ProfilingTest, AnInterruptWhoseHandlerBeganBeforeTheStopIsAnnouncedBeforeTheLastLine) {
  EXPECT_EXIT(
      {
        if (pipe(g_wake_run) != 0 || pipe(g_run_done) != 0) std::_Exit(2);
        InstallEarlier(WakeTheRunAndWaitForIt);
        StopFunc stop = Start("cpu", options());
        std::jthread run([stop = std::move(stop)]() mutable {
          unsigned char byte;
          if (read(g_wake_run[0], &byte, 1) != 1) std::_Exit(2);
          stop();
          stop = nullptr;
          const bool caught = InterruptCaught();
          ssize_t ignored = write(g_run_done[1], &byte, 1);
          (void)ignored;
          std::_Exit(caught ? 0 : 3);
        });
        raise(SIGINT);
        for (;;) pause();
      },
      testing::ExitedWithCode(0),
      "earlier handler ran\n(.|\n)*profile: caught interrupt, stopping profiles\n.*cpu profiling disabled");
  EXPECT_GT(Read("cpu.pprof").size(), 0u);
}

// While the stop is held (the test hook) with the profiler's notes kept off
// standard error, other threads write through stdio and straight to
// descriptor 2, and an interrupt comes: every line goes out, the profiler's
// own note does not. The child's standard error is a file, read here.
TEST_F(ProfilingTest, LinesWrittenWhileTheProfilerStopsAreKept) {
  const std::string marker = (dir_ / "holding").string();
  const std::string errors = (dir_ / "stderr").string();
  EXPECT_EXIT(
      {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) != 2) std::_Exit(2);
        setenv(kHoldStopEnvVar, marker.c_str(), 1);
        signal(SIGINT, NoteInterrupt);
        StopFunc stop = Start("cpu", options());
        BurnCpu();
        auto when_held = [&] {
          while (!fs::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        std::jthread through_stdio([&] {
          when_held();
          std::fprintf(stderr, "a line through stdio\n");
          std::fflush(stderr);
        });
        std::jthread straight([&] {
          when_held();
          const char text[] = "a line to descriptor 2\n";
          ssize_t ignored = write(2, text, sizeof text - 1);
          (void)ignored;
          kill(getpid(), SIGINT);
        });
        stop();
        through_stdio.join();
        straight.join();
        std::_Exit(InterruptCaught() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  const std::string err = Read("stderr");
  for (const char* line : {"a line through stdio\n", "a line to descriptor 2\n", "earlier handler ran\n",
                           "profile: caught interrupt, stopping profiles\n", "cpu profiling disabled"}) {
    EXPECT_THAT(err, HasSubstr(line));
  }
  EXPECT_THAT(err, Not(HasSubstr("PROFILE")));
  EXPECT_LT(err.find("caught interrupt"), err.find("cpu profiling disabled")) << err;
  EXPECT_GT(Read("cpu.pprof").size(), 0u);
}

TEST_F(ProfilingTest, AfterTheStopAnInterruptGoesToTheEarlierHandler) {
  EXPECT_EXIT(
      {
        signal(SIGINT, NoteInterrupt);
        Start("cpu", options())();
        raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::exit(InterruptCaught() ? 8 : 7);
      },
      testing::ExitedWithCode(7), "earlier handler ran");
}

}  // namespace
}  // namespace corvane::lib::profiling
