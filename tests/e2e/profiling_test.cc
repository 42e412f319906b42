// End-to-end tests of the hidden --profiling flag.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/cli_runner.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ProfilingE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "profiling-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(WorkDir());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path WorkDir() const { return root_ / "work"; }

  // Runs `version` with --profiling in the work folder.
  RunResult Version(const std::string& mode) {
    return RunCli({"--skip-version-check", "--profiling", mode, "version"},
                  RunOptions{.env = {"XDG_CONFIG_HOME=" + (root_ / "config").string()}, .cwd = WorkDir().string(), .input = ""});
  }

  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(WorkDir())) names.push_back(e.path().filename().string());
    return names;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(WorkDir() / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path root_;
};

TEST_F(ProfilingE2ETest, CpuProfileInTheCurrentDirectory) {
  RunResult r = Version("cpu");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v57.15.0\n");
  EXPECT_THAT(r.err, ContainsRegex("^[0-9/]{10} [0-9:]{8} profile: cpu profiling enabled, cpu.pprof\n"
                                   "[0-9/]{10} [0-9:]{8} profile: cpu profiling disabled, cpu.pprof\n$"));
  EXPECT_THAT(WorkFiles(), testing::ElementsAre("cpu.pprof"));
  EXPECT_GT(Read("cpu.pprof").size(), 0u);
}

TEST_F(ProfilingE2ETest, MemoryProfileInTheCurrentDirectory) {
  RunResult r = Version("memory");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ContainsRegex("^[0-9/]{10} [0-9:]{8} profile: memory profiling enabled \\(rate 1\\), mem.pprof\n"
                                   "[0-9/]{10} [0-9:]{8} profile: memory profiling disabled, mem.pprof\n$"));
  EXPECT_THAT(WorkFiles(), testing::ElementsAre("mem.pprof"));
  EXPECT_THAT(Read("mem.pprof"), StartsWith("heap profile:"));
}

TEST_F(ProfilingE2ETest, OtherValuesRecordNothing) {
  for (const char* mode : {"CPU", "heap", ""}) {
    RunResult r = Version(mode);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_EQ(r.err, "") << mode;
  }
  for (const char* mode : {"block", "mutex", "trace"}) {
    RunResult r = Version(mode);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_THAT(r.err, HasSubstr("not supported, nothing is recorded\n")) << mode;
  }
  EXPECT_THAT(WorkFiles(), IsEmpty());
}

TEST_F(ProfilingE2ETest, AProfileFileThatCannotBeCreatedEndsTheRunWithStatus1) {
  fs::create_directory(WorkDir() / "cpu.pprof");
  RunResult r = Version("cpu");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("profile: could not create cpu profile \"cpu.pprof\": open cpu.pprof: is a directory\n"));
}

}  // namespace
}  // namespace corvane::e2e
