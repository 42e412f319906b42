// A program that reads what calls into our libraries reach once exit has
// run every destructor, and compares it with the same reads made before
// main returned:
//   exit_after_destructors_child
// Each read prints one line, "NAME: whole", or "NAME: destroyed" with what
// it read then and before; a timer of the real clock prints whether it
// fired. The program ends with status 1 when a read differs.
//
// The handler that makes the reads is registered before any static of the
// program or of our libraries is made (a constructor that runs before every
// other of the program's), so exit runs it after all their destructors.
//
// A destroyed object is seldom told by its own bytes: libstdc++'s
// destructors of strings and vectors leave their sizes and pointers as they
// were, and the optimizer may drop what stores they make. What a destructor
// does reliably is free the heap blocks the object owns, and what glibc does
// with a freed block is made certain by the environment the program asks
// for: MALLOC_PERTURB_ fills every freed block (but the free list's links in
// its first bytes) with that byte, and allocations with its complement; with
// the thread cache off (glibc.malloc.tcache_count=0) no block bypasses that.
// So each read copies what it reaches through the heap (a vector's elements,
// a string longer than its inline buffer), and a destroyed object reads
// otherwise than before. A read follows no pointer or index that it has not
// checked first (a table among those main found, a column among the
// table's), so a destroyed table list or definition prints as one; the
// clock comes last, for a destroyed clock may crash or hang (a bound of
// seconds ends the wait for its timer).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "client/fabric/profile/validation.h"
#include "fabric/profile.pb.h"
#include "lib/clock/clock.h"
#include "lib/context/context.h"
#include "lib/dbx/conn.h"
#include "lib/dbx/context.h"
#include "lib/dbx/dbxtest/dbxtest.h"
#include "lib/errors/errors.h"

namespace {

namespace dbx = corvane::lib::dbx;
namespace errors = corvane::lib::errors;

// `s` with every byte outside printable ASCII written as \xNN, for reads
// of freed memory.
std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string Ints(const std::vector<int>& v) {
  std::string out;
  for (int i : v) out += (out.empty() ? "" : " ") + std::to_string(i);
  return out;
}

// The definition of dbx_items as the calls read it: its name and columns,
// its column lists, and what NonZeroDefaults finds on a record whose
// defaulted `size` is set. An index outside the columns reads as "?".
std::string ItemsTable() {
  const dbx::TableDef& t = dbx::dbxtest::DbxItem::Table();
  std::string out(t.name());
  out += ":";
  for (std::size_t i = 0; i < t.num_columns(); ++i) out += " " + std::string(t.column(i).name);
  out += "; all " + Ints(t.all()) + "; with default " + Ints(t.with_default()) + "; key " + Ints(t.key());
  dbx::dbxtest::DbxItem rec;
  rec.Size = 5;
  out += "; non-zero defaults";
  for (int i : std::vector<int>(t.with_default())) {
    if (i < 0 || static_cast<std::size_t>(i) >= t.num_columns()) {
      out += " ?";
    } else if (!t.column(static_cast<std::size_t>(i)).access.is_zero(&rec)) {
      out += " " + std::string(t.column(static_cast<std::size_t>(i)).name);
    }
  }
  return out;
}

// The package's tables as main found them first; never freed.
const std::vector<const dbx::TableDef*>* known_tables = nullptr;

// The package's table list, each entry by the name of the table it points
// at when it is one of known_tables, else "?".
std::string TableList() {
  const std::vector<const dbx::TableDef*> now = dbx::dbxtest::Tables();
  std::string out = std::to_string(now.size()) + " tables:";
  for (const dbx::TableDef* t : now) {
    bool known = false;
    for (const dbx::TableDef* k : *known_tables) known = known || k == t;
    out += " " + (known ? std::string(t->name()) : "?");
  }
  return out;
}

// The texts of the rules that a trait with an empty key and value breaks.
std::string TraitRules() {
  const auto errs = corvane::client::fabric::profile::validateTraitWithAcc(::fabric::Trait());
  std::string out;
  for (const auto& fe : errs.All()) out += (out.empty() ? "" : "; ") + fe.field + ": " + fe.error.description;
  return out;
}

std::string Message(const errors::Error& err) { return err.Message(); }

struct Read {
  const char* name;
  std::string (*read)();
};
const Read kReads[] = {
    {"lib::dbx ErrNoRows", [] { return Message(dbx::ErrNoRows()); }},
    {"lib::dbx ErrCommitUnknown", [] { return Message(dbx::ErrCommitUnknown()); }},
    {"lib::dbx ErrOutcomeUnknown", [] { return Message(dbx::ErrOutcomeUnknown()); }},
    {"lib::dbx ErrCanceled", [] { return Message(dbx::ErrCanceled()); }},
    {"lib::dbx ErrDeadlineExceeded", [] { return Message(dbx::ErrDeadlineExceeded()); }},
    {"lib::errors ErrEOF", [] { return Message(errors::ErrEOF()); }},
    {"lib::errors ErrInvalidArgument", [] { return Message(errors::ErrInvalidArgument()); }},
    {"lib::context ErrCanceled", [] { return Message(corvane::lib::context::ErrCanceled()); }},
    {"dbxtest ErrInsertSync", [] { return Message(dbx::dbxtest::ErrInsertSync()); }},
    {"dbxtest DbxItem::Table()", ItemsTable},
    {"dbxtest Tables()", TableList},
    {"fabric profile trait rules", TraitRules},
};
constexpr std::size_t kNumReads = sizeof kReads / sizeof kReads[0];

// What each read gave before main returned; never freed.
std::vector<std::string>* before = nullptr;

// Sets a timer of the real clock due at once and waits for it; a timer
// that has not fired within the bound, or a call that does not return,
// ends the program with status 1.
constexpr unsigned kTimerBoundSeconds = 10;
void RealClockTimer(bool say) {
  signal(SIGALRM, [](int) {
    constexpr char kLine[] = "real clock: a timer set did not fire\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
  });
  alarm(kTimerBoundSeconds);
  std::binary_semaphore fired(0);
  auto timer = corvane::lib::clock::Real().AfterFunc(std::chrono::milliseconds(1), [&fired] { fired.release(); });
  fired.acquire();
  alarm(0);
  if (say) std::printf("real clock: a timer set fired\n");
}

void AfterEveryDestructor() {
  bool whole = true;
  for (std::size_t i = 0; i < kNumReads; ++i) {
    const std::string now = kReads[i].read();
    if (now == (*before)[i]) {
      std::printf("%s: whole\n", kReads[i].name);
    } else {
      whole = false;
      std::printf("%s: destroyed: reads \"%s\" where it read \"%s\"\n", kReads[i].name,
                  Printable(now).c_str(), Printable((*before)[i]).c_str());
    }
  }
  RealClockTimer(/*say=*/true);
  if (!whole) _exit(1);
}

// Before every other constructor of the program: the handler is the first
// that atexit holds, so it runs last.
__attribute__((constructor(101))) void RegisterFirst() { std::atexit(AfterEveryDestructor); }

}  // namespace

int main(int, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // each line out before a read that may crash
  const char* perturb = std::getenv("MALLOC_PERTURB_");
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (perturb == nullptr || std::atoi(perturb) == 0 || tunables == nullptr ||
      std::strstr(tunables, "glibc.malloc.tcache_count=0") == nullptr) {
    std::fprintf(stderr, "usage: MALLOC_PERTURB_=N GLIBC_TUNABLES=glibc.malloc.tcache_count=0 %s\n", argv[0]);
    _exit(2);
  }
  dbx::dbxtest::Setup();
  known_tables = new std::vector<const dbx::TableDef*>(dbx::dbxtest::Tables());
  before = new std::vector<std::string>();
  for (const Read& r : kReads) before->push_back(r.read());
  RealClockTimer(/*say=*/false);
  return 0;
}
