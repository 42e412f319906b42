// End-to-end tests of the hidden --profiling flag.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakenode/run_cli.h"

namespace corvane::tests::e2e {
namespace {

namespace fs = std::filesystem;
using fakenode::CliResult;
using fakenode::CliRunner;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The profiles are written to the working directory: a folder of its own
// inside the runner's home.
class ProfilingE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(WorkDir());
    cli_.set_working_dir(WorkDir());
  }

  fs::path WorkDir() const { return cli_.home() / "work"; }

  // Runs `version` with --profiling in the work folder.
  CliResult Version(const std::string& mode) {
    auto result = cli_.Run({"--skip-version-check", "--profiling", mode, "version"});
    if (!result) {
      ADD_FAILURE() << result.error().Message();
      return CliResult{};
    }
    return *result;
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

  CliRunner cli_;
};

TEST_F(ProfilingE2ETest, CpuProfileInTheCurrentDirectory) {
  CliResult r = Version("cpu");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v57.15.0\n");
  EXPECT_THAT(r.err, ContainsRegex("^[0-9/]{10} [0-9:]{8} profile: cpu profiling enabled, cpu.pprof\n"
                                   "[0-9/]{10} [0-9:]{8} profile: cpu profiling disabled, cpu.pprof\n$"));
  EXPECT_THAT(WorkFiles(), testing::ElementsAre("cpu.pprof"));
  EXPECT_GT(Read("cpu.pprof").size(), 0u);
}

TEST_F(ProfilingE2ETest, MemoryProfileInTheCurrentDirectory) {
  CliResult r = Version("memory");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ContainsRegex("^[0-9/]{10} [0-9:]{8} profile: memory profiling enabled \\(rate 1\\), mem.pprof\n"
                                   "[0-9/]{10} [0-9:]{8} profile: memory profiling disabled, mem.pprof\n$"));
  EXPECT_THAT(WorkFiles(), testing::ElementsAre("mem.pprof"));
  EXPECT_THAT(Read("mem.pprof"), StartsWith("heap profile:"));
}

TEST_F(ProfilingE2ETest, OtherValuesRecordNothing) {
  for (const char* mode : {"CPU", "heap", ""}) {
    CliResult r = Version(mode);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_EQ(r.err, "") << mode;
  }
  for (const char* mode : {"block", "mutex", "trace"}) {
    CliResult r = Version(mode);
    EXPECT_EQ(r.status, 0) << mode << r.err;
    EXPECT_THAT(r.err, HasSubstr("not supported, nothing is recorded\n")) << mode;
  }
  EXPECT_THAT(WorkFiles(), IsEmpty());
}

TEST_F(ProfilingE2ETest, AProfileFileThatCannotBeCreatedEndsTheRunWithStatus1) {
  fs::create_directory(WorkDir() / "cpu.pprof");
  CliResult r = Version("cpu");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("profile: could not create cpu profile \"cpu.pprof\": open cpu.pprof: is a directory\n"));
}

}  // namespace
}  // namespace corvane::tests::e2e
