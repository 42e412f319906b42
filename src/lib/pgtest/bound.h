// The bound of every database test: a test still running 150 s after
// ArmTheBound hangs (a call that never returns, a wait that is never met):
// its name is written ("FATAL: <suite>.<test> has not ended 150 s after it
// began: it hangs") and the process ends with status 1, long before
// ctest's own timeout would end it unnamed. A fixture's SetUp arms it
// first and its TearDown disarms it; a fork's child starts without it.
#ifndef CORVANE_LIB_PGTEST_BOUND_H_
#define CORVANE_LIB_PGTEST_BOUND_H_

namespace corvane::lib::pgtest {

void ArmTheBound();
void DisarmTheBound();

}  // namespace corvane::lib::pgtest

#endif  // CORVANE_LIB_PGTEST_BOUND_H_
