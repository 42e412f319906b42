// A program that ends while its threads are inside Open, for tests of what
// the runtime leaves to the process's end.
//   dbx_exit_child exit|return CONNINFO...
// starts threads that open each CONNINFO in turn, again and again, under
// short deadlines (one already past) and a stop that comes soon, and as
// many that open them under a deadline already past. Once every thread has
// opened each CONNINFO once, main waits 30 ms and ends with `exit(3)` or by
// returning 4 while they go on. A handler that `atexit` registered first,
// so that it runs after the destructors of everything made since, holds the
// process a while longer, the threads still opening. Threads that have not
// each gone round within a minute end the program with status 2.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/dbx/conn.h"
#include "lib/dbx/testing/ready.h"

namespace {

using corvane::lib::dbx::Conn;
using corvane::lib::dbx::Context;
using corvane::lib::dbx::testing::Ready;

// Opens each of `conninfos` in turn for as long as the process lives, under
// a context that has ended already: each call returns at once.
void OpeningEnded(const std::vector<std::string>* conninfos, Ready* ready) {
  const Context ended = Context().WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
  for (bool first = true;; first = false) {
    for (const std::string& conninfo : *conninfos) Conn::Open(ended, conninfo);
    if (first) ready->Done();
  }
}

// Opens each of `conninfos` in turn for as long as the process lives.
// Everything it uses is its own or never freed: main's frame goes first.
void Opening(const std::vector<std::string>* conninfos, Ready* ready, int n) {
  for (int round = n;; ++round) {
    for (const std::string& conninfo : *conninfos) {
      Context ctx;
      switch (round % 4) {
        case 0:
          ctx = ctx.WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
          break;
        case 1:
          ctx = ctx.WithTimeout(std::chrono::milliseconds(1 + round % 5));
          break;
        case 2: {
          std::stop_source stop;
          ctx = ctx.WithStopToken(stop.get_token()).WithTimeout(std::chrono::seconds(1));
          try {
            std::thread([stop]() mutable {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              stop.request_stop();
            }).detach();
          } catch (const std::system_error&) {
            // No thread to be had: the stop comes at once, on this thread.
            stop.request_stop();
          }
          break;
        }
        default:
          ctx = ctx.WithTimeout(std::chrono::milliseconds(3));
      }
      auto c = Conn::Open(ctx, conninfo);
      if (c) c->reset();
    }
    if (round == n) ready->Done();
  }
}

void Hold() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

}  // namespace

int main(int argc, char** argv) {
  std::atexit(Hold);
  if (argc < 3 || (std::strcmp(argv[1], "exit") != 0 && std::strcmp(argv[1], "return") != 0)) {
    std::fprintf(stderr, "usage: %s exit|return CONNINFO...\n", argv[0]);
    return 2;
  }
  const auto* conninfos = new std::vector<std::string>(argv + 2, argv + argc);
  auto* ready = new Ready();
  constexpr int kThreads = 4;
  int started = 0;
  for (int i = 0; i < kThreads; ++i) {
    try {
      std::thread(Opening, conninfos, ready, i).detach();
      ++started;
      std::thread(OpeningEnded, conninfos, ready).detach();
      ++started;
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the child ends while those it has open
    }
  }
  ready->Expect(started);
  if (!ready->Wait(std::chrono::seconds(60))) {
    std::fprintf(stderr, "the threads did not each go round once\n");
    _exit(2);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  if (std::strcmp(argv[1], "exit") == 0) std::exit(3);
  return 4;
}
