// A program that ends while its threads run statements through a generated
// layer, for tests of what the layer leaves to the process's end.
//   dbx_exit_statements_child exit|return MS CONNINFO OPTIONS
// starts threads that each open a session of their own (CONNINFO with the
// server OPTIONS, which name the schema of dbxtest's tables) and then, again
// and again, insert a dbx_items row, find it, count the table's rows and
// insert another row in a transaction. Once every thread has gone round
// once, main waits MS milliseconds and ends with `exit(3)` or by returning 4
// while they go on. A thread that fails before then ends the program with
// status 2, its error on the standard error.
#include <openssl/crypto.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "lib/dbx/conn.h"
#include "lib/dbx/testing/ready.h"
#include "lib/dbx/dbxtest/dbxtest.h"

namespace {

namespace dbx = corvane::lib::dbx;
using dbx::dbxtest::DbxItem;

using corvane::lib::dbx::testing::Ready;

struct Args {
  std::string conninfo, options;
};

// Runs the statements for as long as the process lives. What it uses is its
// own or never freed: main's frame goes first.
void Statements(const Args* args, Ready* ready, int thread) {
  const dbx::Context ctx;
  auto conn = dbx::Conn::Open(ctx, args->conninfo, args->options);
  if (!conn) return ready->Fail(thread, "open", conn.error());
  for (bool first = true;; first = false) {
    DbxItem item;
    item.Name = "item " + std::to_string(thread);
    if (dbx::Error err = item.Insert(ctx, **conn, dbx::Columns::Infer())) return ready->Fail(thread, "insert", err);
    if (auto found = dbx::dbxtest::FindDbxItem(ctx, **conn, item.ID); !found) {
      return ready->Fail(thread, "find", found.error());
    }
    if (auto count = dbx::dbxtest::DbxItems().Count(ctx, **conn); !count) {
      return ready->Fail(thread, "count", count.error());
    }
    auto tx = (*conn)->Begin(ctx);
    if (!tx) return ready->Fail(thread, "begin", tx.error());
    DbxItem another;
    another.Name = "item " + std::to_string(thread) + " in a transaction";
    if (dbx::Error err = another.Insert(ctx, **tx, dbx::Columns::Infer())) {
      return ready->Fail(thread, "insert in a transaction", err);
    }
    if (dbx::Error err = (*tx)->Commit(ctx)) return ready->Fail(thread, "commit", err);
    if (first) ready->Done();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As a program that uses libpq with OpenSSL may: OpenSSL's own handler at
  // exit stays out of what the test looks at.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  if (argc != 5 || (std::strcmp(argv[1], "exit") != 0 && std::strcmp(argv[1], "return") != 0) ||
      std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s exit|return MS CONNINFO OPTIONS\n", argv[0]);
    return 2;
  }
  constexpr int kThreads = 16;
  const auto* args = new Args{argv[3], argv[4]};
  auto* ready = new Ready();
  int started = 0;
  for (; started < kThreads; ++started) {
    try {
      std::thread(Statements, args, ready, started).detach();
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the child ends while those it has run
    }
  }
  ready->Expect(started);
  if (!ready->Wait(std::chrono::seconds(60))) {
    std::fprintf(stderr, "the threads did not each go round once\n");
    _exit(2);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  if (std::strcmp(argv[1], "exit") == 0) std::exit(3);
  return 4;
}
