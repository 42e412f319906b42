// Programs that end while calls into our libraries are under way, or that
// make such calls after exit has run every destructor, each in a process of
// its own: what the calls reach outlives the destructors that exit runs, and
// the program ends with its own status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"

extern char** environ;

namespace corvane::lib::dbx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `argv` to its end with `env` ("NAME=value" each) in place of those
// variables of this process's environment; what it wrote on its standard
// output and error, and its exit status (128 and the signal's number when a
// signal ended it), or -1 when it could not start.
struct Ran {
  int status = -1;
  std::string out, err;
};
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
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
  char dir[] = "/tmp/exit-test.XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string out = std::string(dir) + "/stdout", err = std::string(dir) + "/stderr";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  Ran ran;
  if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&files);
  ran.out = ReadFile(out);
  ran.err = ReadFile(err);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ran;
}

// The child's path, which ctest gives in `var`; empty when it is not there.
std::string Child(const char* var) {
  const char* child = std::getenv(var);
  return child == nullptr ? "" : child;
}

// Reads, in a handler that runs after every destructor, the sentinels of
// the libraries, a generated table's definition and the package's table
// list, the rules of profile validation and a timer of the real clock
// (tests/exit/after_destructors_child.cc). The allocator fills what is
// freed, so a destroyed static reads otherwise than before in every run.
TEST(ExitTest, WhatCallsReachIsWholeAfterEveryDestructor) {
  const std::string child = Child("CORVANE_AFTER_DESTRUCTORS_CHILD");
  if (child.empty()) GTEST_SKIP() << "run by ctest: CORVANE_AFTER_DESTRUCTORS_CHILD names the child";
  const Ran ran = RunProgram({child}, {"MALLOC_PERTURB_=165", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "lib::dbx ErrNoRows: whole\n"
            "lib::dbx ErrCommitUnknown: whole\n"
            "lib::dbx ErrOutcomeUnknown: whole\n"
            "lib::dbx ErrCanceled: whole\n"
            "lib::dbx ErrDeadlineExceeded: whole\n"
            "lib::errors ErrEOF: whole\n"
            "lib::errors ErrInvalidArgument: whole\n"
            "lib::context ErrCanceled: whole\n"
            "dbxtest ErrInsertSync: whole\n"
            "dbxtest DbxItem::Table(): whole\n"
            "dbxtest Tables(): whole\n"
            "fabric profile trait rules: whole\n"
            "real clock: a timer set fired\n");
}

class ExitStatementsTest : public testing::PgTest {
 protected:
  std::string_view Ddl() const override { return dbxtest::SchemaDDL(); }
};

// Ends while its threads insert, find, count and commit through the dbxtest
// layer on sessions of their own (testing/exit_statements_child.cc): by
// exit() and by returning from main, 20 to 120 ms after every thread went
// round once. With the layer's table definitions destroyed at exit, every
// such child crashed.
TEST_F(ExitStatementsTest, AProgramThatEndsWhileItsThreadsRunStatementsEndsWithItsOwnStatus) {
  const std::string child = Child("CORVANE_EXIT_STATEMENTS_CHILD");
  if (child.empty()) GTEST_SKIP() << "run by ctest: CORVANE_EXIT_STATEMENTS_CHILD names the child";
  struct Run {
    const char* mode;
    const char* ms;
    int status;
  };
  for (const Run& run : {Run{"exit", "20", 3}, {"return", "50", 4}, {"exit", "90", 3}, {"return", "120", 4}}) {
    SCOPED_TRACE(std::string(run.mode) + " after " + run.ms + " ms");
    const Ran ran = RunProgram({child, run.mode, run.ms, conninfo(), server_options()}, {});
    EXPECT_EQ(ran.status, run.status) << ran.err;
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
