// Programs that end while calls into our libraries are under way, or that
// make such calls after exit has run every destructor, each in a process of
// its own: what the calls reach outlives the destructors that exit runs, and
// the program ends with its own status.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/dbx/testing/pgtest.h"
#include "lib/dbx/testing/program.h"

namespace corvane::lib::dbx {
namespace {

using testing::Ran;
using testing::RunProgram;
using testing::TempDir;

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
  const TempDir dir;
  const Ran ran =
      RunProgram({child}, {"MALLOC_PERTURB_=165", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, dir.path());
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
    const TempDir dir;
    const Ran ran = RunProgram({child, run.mode, run.ms, conninfo(), server_options()}, {}, dir.path());
    EXPECT_EQ(ran.status, run.status) << ran.err;
  }
}

}  // namespace
}  // namespace corvane::lib::dbx
