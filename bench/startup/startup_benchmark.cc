// Start-up cost of the command-line program: `corvane-cli
// --skip-version-check version` (no configuration file yet, in a fresh
// configuration home each run) against startup_empty, a program that does
// nothing and links the same libraries. The two run in turns, A B A B ..., so
// that drift of a shared machine hits both alike; every figure is the
// median, and the ratio is also given as the median of the pairs' ratios.
//
//   build/bench/startup/startup_benchmark [--runs N] [CLI EMPTY]
//
// Without paths it takes the two programs from the build tree it lives in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double wall_ms;
  double cpu_ms;  // user and system
  double peak_mib;
};

// Runs the program once with its output thrown away; exits on failure.
Run RunOnce(const std::vector<std::string>& argv, const std::string& config_home) {
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config_home, "HOME=" + config_home, "LANG=C"};
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0], status);
    std::exit(1);
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return Run{std::chrono::duration<double, std::milli>(end - start).count(),
             ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A fresh, empty configuration home.
std::string FreshHome() {
  char dir[] = "/tmp/corvane-startup-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      paths.push_back(arg);
    }
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto build = self.parent_path().parent_path().parent_path();
  const std::string cli = paths.size() > 0 ? paths[0] : (build / "src/cmd/corvane-cli/corvane-cli").string();
  const std::string empty = paths.size() > 1 ? paths[1] : (self.parent_path() / "startup_empty").string();
  const std::vector<std::string> a = {cli, "--skip-version-check", "version"};
  const std::vector<std::string> b = {empty};

  std::vector<std::string> homes;
  auto run_a = [&] {
    homes.push_back(FreshHome());
    return RunOnce(a, homes.back());
  };
  auto run_b = [&] {
    homes.push_back(FreshHome());
    return RunOnce(b, homes.back());
  };
  for (int i = 0; i < 3; ++i) {  // warm-up: page cache, dynamic loader
    run_a();
    run_b();
  }
  std::vector<double> wall_a, wall_b, cpu_a, cpu_b, mem_a, mem_b, wall_ratio, cpu_ratio;
  for (int i = 0; i < runs; ++i) {
    const Run ra = run_a();
    const Run rb = run_b();
    wall_a.push_back(ra.wall_ms);
    wall_b.push_back(rb.wall_ms);
    cpu_a.push_back(ra.cpu_ms);
    cpu_b.push_back(rb.cpu_ms);
    mem_a.push_back(ra.peak_mib);
    mem_b.push_back(rb.peak_mib);
    wall_ratio.push_back(ra.wall_ms / rb.wall_ms);
    cpu_ratio.push_back(rb.cpu_ms > 0 ? ra.cpu_ms / rb.cpu_ms : 0);
  }
  for (const auto& home : homes) std::filesystem::remove_all(home);

  std::printf("A: %s --skip-version-check version\nB: %s\n%d runs each, in turns; medians\n", cli.c_str(),
              empty.c_str(), runs);
  std::printf("%-14s %10s %10s %8s\n", "", "A", "B", "A/B");
  std::printf("%-14s %10.2f %10.2f %8.2f\n", "wall ms", Median(wall_a), Median(wall_b), Median(wall_ratio));
  std::printf("%-14s %10.2f %10.2f %8.2f\n", "cpu ms", Median(cpu_a), Median(cpu_b), Median(cpu_ratio));
  std::printf("%-14s %10.1f %10.1f %8.2f\n", "peak MiB", Median(mem_a), Median(mem_b),
              Median(mem_a) / Median(mem_b));
  return 0;
}
