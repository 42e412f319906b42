#include "lib/cli/config/config_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::lib::cli::config {
namespace {

namespace fs = std::filesystem;

// Someone other than the test's user, for files the test gives away.
constexpr uid_t kOtherUser = 65534;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "corvane-config-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    path_ = (dir_ / "cli.conf").string();
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static struct stat Stat(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }

  // Replaces the file's content as a run does.
  static errors::Error Rewrite(const std::string& path, const std::function<std::string(const std::string&)>& edit) {
    auto file = LockedFile::Open(path);
    if (!file) return file.error();
    return file->Replace(edit(file->content()));
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ConfigFileTest, ReadCreatesAMissingFilePrivately) {
  auto content = ReadOrCreate(path_);
  ASSERT_TRUE(content) << content.error().Message();
  EXPECT_EQ(*content, "");
  EXPECT_EQ(Stat(path_).st_mode & 07777, 0600u);
  Write(path_, "{}");
  EXPECT_EQ(ReadOrCreate(path_).value_or("?"), "{}");
}

TEST_F(ConfigFileTest, OnlyRegularFilesAreReadOrWritten) {
  // A FIFO would block the open until some writer came; a folder or a link to
  // a FIFO is no better.
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  fs::path link = dir_ / "link";
  fs::create_symlink(fifo, link);
  for (const fs::path& path : {fifo, folder, link}) {
    SCOPED_TRACE(path);
    auto read = ReadOrCreate(path.string());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), "os.OpenFile: open " + path.string() + ": not a regular file");
    auto locked = LockedFile::Open(path.string());
    ASSERT_FALSE(locked);
    std::string target = path == link ? fifo.string() : path.string();
    EXPECT_EQ(locked.error().Message(), "os.Create: open " + target + ": not a regular file");
  }
}

TEST_F(ConfigFileTest, ALinkIsWrittenThroughToItsTarget) {
  fs::create_directory(dir_ / "dotfiles");
  fs::path target = dir_ / "dotfiles" / "cli.conf";
  Write(target, "old");
  ::chmod(target.c_str(), 0640);
  // A relative link, resolved from the link's folder, through a second link.
  fs::create_symlink("dotfiles/cli.conf", dir_ / "hop");
  fs::create_symlink("hop", path_);
  ASSERT_FALSE(Rewrite(path_, [](const std::string& old) { return old + "+new"; }));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
  EXPECT_EQ(Read(target), "old+new");
  EXPECT_EQ(Stat(target).st_mode & 07777, 0640u);

  // A dangling link gets its target made.
  fs::path dangling = dir_ / "dangling";
  fs::create_symlink("dotfiles/made.conf", dangling);
  ASSERT_FALSE(Rewrite(dangling.string(), [](const std::string&) { return "made"; }));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(Read(dir_ / "dotfiles" / "made.conf"), "made");
}

TEST_F(ConfigFileTest, ReplaceIsAtomicAndKeepsModeOwnerAndGroup) {
  Write(path_, "old");
  ::chmod(path_.c_str(), 0604);
  bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherUser), 0);
  }
  ino_t before = Stat(path_).st_ino;
  ASSERT_FALSE(Rewrite(path_, [](const std::string&) { return "new"; }));
  struct stat st = Stat(path_);
  EXPECT_NE(st.st_ino, before) << "replaced by a rename, not rewritten in place";
  EXPECT_EQ(Read(path_), "new");
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherUser);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(ConfigFileTest, StaleTemporariesOfThisFileAreRemoved) {
  Write(path_, "x");
  for (const char* name : {"cli.conf.tmp-a1B2c3", "cli.conf.tmp-ZZZZZZ"}) Write(dir_ / name, "token");
  // Not of the pattern: kept.
  for (const char* name : {"cli.conf.tmp-abc", "other.conf.tmp-a1B2c3", "cli.conf.tmp-a1B2c3d"}) {
    Write(dir_ / name, "keep");
  }
  ASSERT_FALSE(Rewrite(path_, [](const std::string&) { return "y"; }));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cli.conf", "cli.conf.tmp-a1B2c3d", "cli.conf.tmp-abc",
                                            "other.conf.tmp-a1B2c3"}));
}

TEST_F(ConfigFileTest, OnlyTheTemporariesOfThisUserOrTheFilesOwnerAreRemoved) {
  // Temporaries of the file's pattern in a folder that everyone may write
  // (as /tmp), the file reached through a link as from a configuration home.
  const uid_t me = ::geteuid();
  constexpr uid_t kThirdUser = 65533;
  struct Temp {
    std::string name;
    uid_t owner;
    bool removed;
  };
  struct Case {
    std::string name;
    uid_t file_owner;
    std::vector<Temp> temps;
  };
  std::vector<Case> cases = {
      {"this user's file", me, {{"cli.conf.tmp-a1B2c3", me, true}}},
  };
  if (me == 0) {
    cases.push_back({"root's file, another user's temporary",
                     me,
                     {{"cli.conf.tmp-a1B2c3", kOtherUser, false}, {"cli.conf.tmp-ZZZZZZ", me, true}}});
    cases.push_back({"a user's file written by root",
                     kOtherUser,
                     {{"cli.conf.tmp-a1B2c3", kOtherUser, true},
                      {"cli.conf.tmp-ZZZZZZ", me, true},
                      {"cli.conf.tmp-q9q9q9", kThirdUser, false}}});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path shared = dir_ / ("shared" + std::to_string(i));
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path target = shared / "cli.conf";
    const fs::path link = dir_ / ("link" + std::to_string(i));
    fs::create_symlink(target, link);
    Write(target, "x");
    ASSERT_EQ(::chown(target.c_str(), c.file_owner, c.file_owner), 0);
    for (const Temp& t : c.temps) {
      Write(shared / t.name, "token");
      ASSERT_EQ(::chown((shared / t.name).c_str(), t.owner, t.owner), 0);
    }
    ASSERT_FALSE(Rewrite(link.string(), [](const std::string&) { return "y"; }));
    EXPECT_EQ(Read(target), "y");
    for (const Temp& t : c.temps) EXPECT_EQ(fs::exists(shared / t.name), !t.removed) << t.name;
  }
}

TEST_F(ConfigFileTest, OversizedFilesAreRefusedBeforeTheyAreRead) {
  // Sparse: the size costs no room, and a read of it would cost gigabytes.
  struct Case {
    std::string name;
    off_t size;
  } cases[] = {{"3 GiB", off_t{3} << 30}, {"one byte over the limit", off_t{kMaxFileBytes} + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path_, "");
    ASSERT_EQ(::truncate(path_.c_str(), c.size), 0);
    const std::string cause = "read " + path_ + ": file is over the 16777216 byte limit";
    auto first = ReadOrCreate(path_);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().Message(), "io.ReadAll: " + cause);
    auto write_back = LockedFile::Open(path_);
    ASSERT_FALSE(write_back);
    EXPECT_EQ(write_back.error().Message(), "io.ReadAll: " + cause);
    EXPECT_EQ(Stat(path_).st_size, c.size);
  }
  // The file is at the limit: still read.
  ASSERT_EQ(::truncate(path_.c_str(), off_t{kMaxFileBytes}), 0);
  EXPECT_EQ(ReadOrCreate(path_).value_or("").size(), kMaxFileBytes);

  // A content that would not fit beside the journal of an in-place write is
  // not written.
  Write(path_, "old");
  auto file = LockedFile::Open(path_);
  ASSERT_TRUE(file) << file.error().Message();
  errors::Error err = file->Replace(std::string(kMaxContentBytes + 1, 'x'));
  EXPECT_EQ(err.Message(), "file.Write: write " + path_ + ": content is over the 8386560 byte limit");
  EXPECT_EQ(Read(path_), "old");
  EXPECT_FALSE(file->Replace(std::string(kMaxContentBytes, 'x')));
  EXPECT_EQ(Stat(path_).st_size, off_t{kMaxContentBytes});
}

TEST_F(ConfigFileTest, AnInterruptedRunTakesAFreeLockAndWaitsForNoOther) {
  Write(path_, "old");
  auto [ctx, cancel] = context::WithCancel(context::Background());
  cancel();
  // Free: taken, read and written all the same.
  EXPECT_EQ(ReadOrCreate(path_, ctx).value_or("?"), "old");
  {
    auto file = LockedFile::Open(path_, ctx);
    ASSERT_TRUE(file) << file.error().Message();
    ASSERT_FALSE(file->Replace("new"));
  }
  EXPECT_EQ(Read(path_), "new");
  // Held by another run: the wait ends with the context.
  auto holder = LockedFile::Open(path_);
  ASSERT_TRUE(holder);
  auto read = ReadOrCreate(path_, ctx);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "os.OpenFile: lock " + path_ + ": context canceled");
  auto file = LockedFile::Open(path_, ctx);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(), "os.Create: lock " + path_ + ": context canceled");
}

TEST_F(ConfigFileTest, LockedRewritesDoNotLoseUpdates) {
  Write(path_, "");
  constexpr int kWriters = 24;
  std::vector<std::thread> writers;
  std::vector<errors::Error> errs(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      errs[i] = Rewrite(path_, [i](const std::string& old) { return old + std::to_string(i) + "\n"; });
    });
  }
  for (auto& t : writers) t.join();
  for (const auto& err : errs) EXPECT_FALSE(err) << err.Message();
  std::istringstream lines(Read(path_));
  std::vector<int> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(std::stoi(line));
  std::sort(seen.begin(), seen.end());
  std::vector<int> all(kWriters);
  for (int i = 0; i < kWriters; ++i) all[i] = i;
  EXPECT_EQ(seen, all);
}

// Runs `body` in a child process as another user when the test runs as root
// (whom permissions do not stop), else as the test's user; returns the child's
// exit status.
int AsUnprivileged(const fs::path& dir, const std::function<int()>& body) {
  if (::geteuid() == 0 && ::chown(dir.c_str(), kOtherUser, kOtherUser) != 0) return 100;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(101);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

TEST_F(ConfigFileTest, PermissionsDecideAsForAnInPlaceWrite) {
  // The folder is not writable but the file is: written in place.
  int status = AsUnprivileged(dir_, [&] {
    Write(path_, "old");
    ::chmod(dir_.c_str(), 0500);
    errors::Error err = Rewrite(path_, [](const std::string& old) { return old + "+new"; });
    return err ? 1 : Read(path_) == "old+new" ? 0 : 2;
  });
  EXPECT_EQ(status, 0);

  // The file is read-only: refused, unchanged, even where the folder would
  // allow a replacement.
  status = AsUnprivileged(dir_, [&] {
    ::chmod(dir_.c_str(), 0700);
    Write(path_, "old");
    ::chmod(path_.c_str(), 0400);
    errors::Error err = Rewrite(path_, [](const std::string&) { return "new"; });
    if (!err) return 1;
    if (err.Message() != "os.Create: open " + path_ + ": Permission denied") return 2;
    return Read(path_) == "old" ? 0 : 3;
  });
  EXPECT_EQ(status, 0);

  // A file this user may write but not give back to its owner: written in
  // place, so the owner stays.
  if (::geteuid() == 0) {
    ::chmod(dir_.c_str(), 0700);
    Write(path_, "old");
    ASSERT_EQ(::chown(path_.c_str(), 0, 0), 0);
    ::chmod(path_.c_str(), 0666);
    ino_t before = Stat(path_).st_ino;
    status = AsUnprivileged(dir_, [&] {
      errors::Error err = Rewrite(path_, [](const std::string&) { return "new"; });
      return err ? 1 : Read(path_) == "new" ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    struct stat st = Stat(path_);
    EXPECT_EQ(st.st_ino, before);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
  }
}

TEST_F(ConfigFileTest, AKillAtAnyMomentOfAnInPlaceWriteLeavesTheOldOrTheNewContent) {
  // Contents of several megabytes, so that kills land in every step of the
  // write, one longer than the other, so that both growing and shrinking
  // writes are cut. A file laid out by hand may be longer than any content
  // the program writes, up to the read limit: its journal then ends past the
  // limit.
  //
  // Each kill is aimed at a step of the write: the writer tells when it has
  // come to the step and holds there until told to go on. Some kills
  // land while it is held, before the step begins; the others a random
  // moment after it went on (spread from a microsecond to tens of
  // milliseconds, so that on any machine some land inside a step), in that
  // step or a later one, wherever the machine's speed puts them. Which kill
  // leaves what is thus decided by the steps, not by how long a write takes
  // here: those held inside the journal's life (from its sync to the cut)
  // always leave it.
  auto content = [](char c, size_t size) { return R"({"contexts":{"k":{"url":")" + std::string(size, c) + "\"}}}"; };
  struct Case {
    std::string name;
    std::string from, to;
    bool back_and_forth;  // else every write starts from `from` again
    int kills;
  };
  const std::string members = R"("contexts":{"k":{"url":""}})";
  const std::string at_limit = "{" + std::string(kMaxFileBytes - members.size() - 2, ' ') + members + "}";
  const Case cases[] = {
      {"contents of some megabytes, back and forth", content('a', 3 << 20), content('b', 5 << 20), true, 100},
      {"from a file at the read limit", at_limit, content('b', 2 << 20), false, 30},
  };
  using testonly::InPlaceStep;
  // A kill aimed at no step lands a random moment after the writer started:
  // while it opens and reads the file, or anywhere later.
  constexpr int kNoStep = -1;
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.from.size() == kMaxFileBytes, !c.back_and_forth);
    const std::string* contents[2] = {&c.from, &c.to};
    ::chmod(dir_.c_str(), 0700);
    Write(path_, c.from);
    if (root) {
      ASSERT_EQ(::chown(dir_.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherUser), 0);
    }
    // The folder is not writable: every write-back is in place.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    // A writer of `next` that, before step `hold`, writes a byte to `told`
    // and waits for one from `go`.
    struct Writer {
      pid_t pid = -1;
      int told = -1, go = -1;  // the parent's ends
    };
    auto start_writer = [&](const std::string& next, int hold) {
      int told[2], go[2];
      if (::pipe(told) != 0 || ::pipe(go) != 0) return Writer{};
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(told[0]);
        ::close(go[1]);
        if (root && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(101);
        testonly::SetInPlaceHooks({.before_step = [&](InPlaceStep step) {
          if (static_cast<int>(step) != hold) return 0;
          char byte = 0;
          if (::write(told[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(102);
          return 0;
        }});
        ::_exit(Rewrite(path_, [&](const std::string&) { return next; }) ? 1 : 0);
      }
      ::close(told[1]);
      ::close(go[0]);
      return Writer{pid, told[0], go[1]};
    };
    auto wait = [](const Writer& w) {
      ::close(w.told);
      ::close(w.go);
      int status = 0;
      ::waitpid(w.pid, &status, 0);
      return status;
    };

    Writer whole = start_writer(c.to, kNoStep);
    ASSERT_GT(whole.pid, 0);
    int status = wait(whole);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(ReadOrCreate(path_).value_or(""), c.to);

    // The targets in turn: no step, then each step that the write takes, each
    // held and let go. A write from a plain file starts at the reservation;
    // back and forth, the steps that settle a journal come after a kill held
    // where it leaves one closed.
    const int first = static_cast<int>(c.back_and_forth ? InPlaceStep::kSettleCopy : InPlaceStep::kReserve);
    const int settled = static_cast<int>(InPlaceStep::kReserve);
    std::vector<std::pair<int, bool>> targets = {{kNoStep, false}};  // step, held
    for (int step = first; step < testonly::kInPlaceSteps; ++step) {
      for (bool held : {true, false}) {
        if (step < settled) targets.emplace_back(static_cast<int>(InPlaceStep::kCopy), true);
        targets.emplace_back(step, held);
      }
    }
    std::mt19937 random(42);
    std::uniform_real_distribution<double> moment(0, std::log(50000.0));  // the log of microseconds
    int current = 1, journals_left = 0, held_in_journal = 0;
    for (int kill = 0; kill < c.kills; ++kill) {
      SCOPED_TRACE("kill " + std::to_string(kill));
      if (!c.back_and_forth) {
        Write(path_, c.from);
        current = 0;
      }
      const int next = 1 - current;
      const auto [step, held] = targets[kill % targets.size()];
      Writer w = start_writer(*contents[next], step);
      ASSERT_GT(w.pid, 0);
      // Reached, or the write ended without that step (a journal's settling
      // when none was left).
      char byte;
      const bool reached = step != kNoStep && ::read(w.told, &byte, 1) == 1;
      if (!held && (reached || step == kNoStep)) {
        if (reached) ASSERT_EQ(::write(w.go, &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(std::exp(moment(random)))));
      }
      ::kill(w.pid, SIGKILL);
      wait(w);
      auto read = ReadOrCreate(path_);
      ASSERT_TRUE(read) << read.error().Message();
      ASSERT_TRUE(*read == *contents[current] || *read == *contents[next]) << read->size();
      const bool journal = Read(path_) != *read;
      if (journal) ++journals_left;
      if (reached && held) {
        // Held before a step: what the steps before it leave.
        const auto at = static_cast<InPlaceStep>(step);
        const bool in_journal = at >= InPlaceStep::kJournalSync && at <= InPlaceStep::kCut;
        if (in_journal) ++held_in_journal;
        if (at >= InPlaceStep::kReserve) {
          EXPECT_TRUE(*read == *contents[at >= InPlaceStep::kJournalSync ? next : current]) << step;
          EXPECT_EQ(journal, in_journal) << step;
        }
      }
      if (*read == *contents[next]) current = next;
    }
    // Some kills came in the middle of a write (the test would show nothing
    // otherwise); the next whole write-back leaves the plain content.
    EXPECT_GT(held_in_journal, 0);
    EXPECT_GE(journals_left, held_in_journal);
    const std::string& last = c.back_and_forth ? *contents[1 - current] : c.to;
    status = wait(start_writer(last, kNoStep));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(path_), last);
  }
}

// The bytes of a closed journal of `content` at `at` in a file, as an
// in-place write lays them out.
std::string ClosedJournalAt(size_t at, std::string_view content) {
  uint64_t fnv = 14695981039346656037ull;
  for (unsigned char c : content) fnv = (fnv ^ c) * 1099511628211ull;
  const std::string header = "#corvane-cli journal\n";
  return header + std::string(content) +
         fmt::format("\n#corvane-cli journal {} {} {:016x}\n", at + header.size(), content.size(), fnv);
}

TEST_F(ConfigFileTest, DecodingTheStatesOfAnInPlaceWrite) {
  // The states that a write of "new" over "old!" passes through, as a kill
  // would leave them.
  const std::string header = "#corvane-cli journal\n";
  const std::string trailer = "\n#corvane-cli journal 26 3 " + fmt::format("{:016x}", 0x2138d5192571b731ull) + "\n";
  struct Case {
    std::string name, raw, content;
  };
  const std::vector<Case> cases = {
      {"not begun", "old!", "old!"},
      {"the journal begun", "old!" + std::string(1, '\0') + "#corv", "old!"},
      {"the journal written, not closed", "old!" + std::string(1, '\0') + header + "new\n#corvane", "old!"},
      {"closed", "old!" + std::string(1, '\0') + header + "new" + trailer, "new"},
      {"closed, the start overwritten", "new!" + std::string(1, '\0') + header + "new" + trailer, "new"},
      {"closed, the start torn", "nld!" + std::string(1, '\0') + header + "new" + trailer, "new"},
      {"a trailer whose sum does not match", "old!" + std::string(1, '\0') + header + "nex" + trailer, "old!"},
      {"a NUL in a text that no journal follows", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeStored(c.raw), c.content) << c.name;
    Write(path_, c.raw);
    EXPECT_EQ(ReadOrCreate(path_).value_or("?"), c.content) << c.name;
  }

  // An old content up to the read limit, then a journal: the file is longer
  // than the limit, and read from the file only the journal or the old
  // content is. Made when they are read, being large.
  const std::string old(kMaxFileBytes, 'o');
  const std::string nul(1, '\0');
  const std::string fresh(1 << 20, 'n');
  const std::string longest(kMaxContentBytes, 'n');
  struct Past {
    std::string name;
    std::function<std::string()> raw;
    const std::string* content;
  };
  const Past past[] = {
      {"closed", [&] { return old + nul + ClosedJournalAt(old.size() + 1, fresh); }, &fresh},
      {"closed, the start overwritten",
       [&] { return fresh + old.substr(fresh.size()) + nul + ClosedJournalAt(old.size() + 1, fresh); }, &fresh},
      {"closed, the journal as long as a content may be",
       [&] { return old + nul + ClosedJournalAt(old.size() + 1, longest); }, &longest},
      {"the journal written, not closed",
       [&] { return old + nul + header + fresh + "\n#corvane-cli journal 1677"; }, &old},
      {"a trailer whose sum does not match",
       [&] {
         std::string raw = old + nul + ClosedJournalAt(old.size() + 1, fresh);
         raw[old.size() + 1 + header.size()] = 'x';
         return raw;
       },
       &old},
  };
  for (const Past& c : past) {
    SCOPED_TRACE(c.name);
    Write(path_, c.raw());
    ASSERT_GT(Stat(path_).st_size, off_t{kMaxFileBytes});
    auto read = ReadOrCreate(path_);
    auto locked = LockedFile::Open(path_);
    EXPECT_TRUE(read && *read == *c.content) << (read ? std::to_string(read->size()) : read.error().Message());
    EXPECT_TRUE(locked && locked->content() == *c.content)
        << (locked ? std::to_string(locked->content().size()) : locked.error().Message());
  }
}

// Set when a test's hook stops an in-place write at its step.
bool hook_fired = false;

TEST_F(ConfigFileTest, AnInPlaceWriteStoppedAtAnyStepLeavesTheOldOrTheNewContent) {
  using testonly::InPlaceStep;
  // Ended there, as a kill would; or failed there, as a full disk would.
  enum Stop { kKilled, kNoSpace };
  constexpr int kKilledStatus = 77;
  const std::string at_limit(kMaxFileBytes, 'o');
  const std::string nul(1, '\0');
  struct Layout {
    std::string name;
    std::string raw;   // the file before the write
    std::string old;   // what it reads as
    std::string next;  // what is written
    InPlaceStep first;  // the first step that the write takes
  };
  const std::string left(2 << 20, 'm');
  const Layout layouts[] = {
      {"an old content at the read limit, a shorter new one", at_limit, at_limit, std::string(2 << 20, 'n'),
       InPlaceStep::kReserve},
      {"a short old content, the longest new one, copied into the gap", std::string(64 << 10, 'o'),
       std::string(64 << 10, 'o'), std::string(kMaxContentBytes, 'n'), InPlaceStep::kReserve},
      {"a closed journal left past the read limit", at_limit + nul + ClosedJournalAt(at_limit.size() + 1, left), left,
       std::string(3 << 20, 'n'), InPlaceStep::kSettleCopy},
      {"a journal left unfinished past the read limit", at_limit + nul + "#corvane-cli journal\n" + left, at_limit,
       std::string(2 << 20, 'n'), InPlaceStep::kSettleCut},
  };
  // Some hundred megabytes are written and synced: in memory where it can be.
  std::string shm = "/dev/shm/corvane-config-file-XXXXXX";
  const bool in_memory = fs::is_directory("/dev/shm") && ::mkdtemp(shm.data()) != nullptr;
  struct Remove {
    std::string dir;
    ~Remove() {
      if (!dir.empty()) fs::remove_all(dir);
    }
  } remove{in_memory ? shm : ""};
  const std::string path = in_memory ? shm + "/cli.conf" : path_;
  const std::string no_space = " " + path + ": No space left on device";
  for (const Layout& layout : layouts) {
    for (int step = static_cast<int>(layout.first); step < testonly::kInPlaceSteps; ++step) {
      for (Stop stop : {kKilled, kNoSpace}) {
        const auto at = static_cast<InPlaceStep>(step);
        SCOPED_TRACE(layout.name + ", step " + std::to_string(step) + (stop == kKilled ? ", killed" : ", no space"));
        Write(path, layout.raw);
        EXPECT_EQ(ReadOrCreate(path).value_or("?").size(), layout.old.size()) << "the file as it starts";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
          ::close(fds[0]);
          testonly::SetInPlaceHooks({.always_in_place = true, .before_step = [at, stop](InPlaceStep s) {
                                       if (s != at) return 0;
                                       if (stop == kKilled) ::_exit(kKilledStatus);
                                       hook_fired = true;
                                       return ENOSPC;
                                     }});
          errors::Error err = Rewrite(path, [&](const std::string&) { return layout.next; });
          const std::string out = (hook_fired ? "fired:" : "not reached:") + err.Message();
          ::_exit(::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1);
        }
        ::close(fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;

        // Stored once the journal is whole: a kill after it is written, a
        // failure once it is on disk.
        bool stored;
        if (stop == kKilled) {
          ASSERT_EQ(WEXITSTATUS(status), kKilledStatus) << out;
          stored = at >= InPlaceStep::kJournalSync;
        } else {
          ASSERT_EQ(WEXITSTATUS(status), 0);
          stored = at >= InPlaceStep::kCopy;
          const char* verb = at == InPlaceStep::kSettleCut || at == InPlaceStep::kSettleCutSync ? "truncate" : "write";
          EXPECT_EQ(out, "fired:" + (stored ? "" : "file.Write: " + std::string(verb) + no_space));
        }
        auto read = ReadOrCreate(path);
        EXPECT_TRUE(read && *read == (stored ? layout.next : layout.old))
            << (read ? std::to_string(read->size()) : read.error().Message());
        if (stop == kNoSpace && !stored && at >= InPlaceStep::kReserve) {
          EXPECT_EQ(Stat(path).st_size, off_t(layout.old.size())) << "cut back to the old content";
        }

        // The next write completes or drops what was left.
        testonly::SetInPlaceHooks({.always_in_place = true, .before_step = nullptr});
        errors::Error err = Rewrite(path, [&](const std::string&) { return layout.next; });
        testonly::SetInPlaceHooks({});
        EXPECT_FALSE(err) << err.Message();
        EXPECT_EQ(Stat(path).st_size, off_t(layout.next.size()));
        EXPECT_TRUE(ReadOrCreate(path).value_or("?") == layout.next);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::lib::cli::config
