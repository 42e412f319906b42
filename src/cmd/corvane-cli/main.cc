#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cmd/corvane-cli/run.h"
#include "cmd/corvane-cli/setup.h"

namespace {

// A program started with standard input, output or error closed would hand
// that number to the next descriptor it opens (a pipe, a socket, a file),
// and then read or write it as if it were the standard one. Each of them
// that is closed is taken by /dev/null, opened so that it still behaves as
// closed: input open for writing only, outputs for reading only, so every
// read or write of it fails with EBADF.
void HoldClosedStandardDescriptors(int, char**, char**) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int mode = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    // The lowest free number: `fd` itself, as every lower one is open.
    const int held = ::open("/dev/null", mode);
    if (held < 0 || held == fd) continue;
    ::dup2(held, fd);
    ::close(held);
  }
}

// Run before the initialisers of the program and of the libraries it loads,
// some of which open descriptors of their own (the unwinder that the memory
// allocator loads makes a pipe at its first allocation): main would be too
// late.
[[gnu::section(".preinit_array"), gnu::used]] void (*const kHoldClosedStandardDescriptors)(int, char**, char**) =
    HoldClosedStandardDescriptors;

}  // namespace

int main(int argc, char** argv) {
  corvane::cli::SetUpPackages();
  return corvane::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
