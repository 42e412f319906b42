// Programs run to their end by the executor's tests, and the folders they
// write in.
#ifndef CORVANE_LIB_DBX_TESTING_PROGRAM_H_
#define CORVANE_LIB_DBX_TESTING_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/base/testing/reap.h"

namespace corvane::lib::dbx::testing {

// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs `argv` (its first word looked up on the PATH) to its end with `env`
// ("NAME=value" each) in place of those variables of this process's
// environment, its standard output and error into files in `dir`; what it
// wrote there, and its exit status (128 and the signal's number when a
// signal ended it), or -1 when it could not start.
struct Ran {
  int status = -1;
  std::string out, err;
};
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir);

using ::corvane::lib::base::testing::Reap;

// A PostgreSQL server program (initdb, pg_ctl, ...) where Debian puts those
// of libpq's version, else its name, looked up on the PATH.
std::string ServerProgram(const std::string& name);

// `argv` run as the postgres user when the test runs as root (a server will
// not run as root, and reads its key only when the key is its own).
std::vector<std::string> AsServerOwner(std::vector<std::string> argv);

// A folder of its own under /tmp, removed with it; owned by the postgres
// user when the test runs as root (a server will not run as root).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvane::lib::dbx::testing

#endif  // CORVANE_LIB_DBX_TESTING_PROGRAM_H_
