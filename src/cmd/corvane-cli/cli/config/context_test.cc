#include "cmd/corvane-cli/cli/config/context.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "lib/cli/config/config_file.h"
#include "lib/context/context.h"

namespace corvane::cli::config {
namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane-config-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "cli.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string Read() {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(ConfigFileTest, FirstRunCreatesTheFileAndSelectsDefault) {
  auto mc = ManagedConfig::Load(path_, "default");
  ASSERT_TRUE(mc) << mc.error().Message();
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(), "");
  EXPECT_EQ(mc->CurrentName(), "default");
  EXPECT_FALSE(mc->Dirty());
  ASSERT_FALSE(mc->Dump());
  EXPECT_EQ(Read(), "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"\"\n    }\n  }\n}");
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigFileTest, UnknownContextIsNotAddedAndEmptyNameUsesCurrentContext) {
  Write(R"({"current-context":"b","contexts":{"b":{"url":"https://b"}},"extra":1})");
  auto mc = ManagedConfig::Load(path_, "nope");
  ASSERT_TRUE(mc);
  EXPECT_EQ(mc->Current().url, "");
  EXPECT_EQ(mc->All().contexts.size(), 1u);
  auto by_file = ManagedConfig::Load(path_, "");
  EXPECT_EQ(by_file->CurrentName(), "b");
  EXPECT_EQ(by_file->Current().url, "https://b");
  // Nothing changed: the file is still written back, in its own layout and
  // without the members that the reader ignored.
  ASSERT_FALSE(by_file->Dump());
  EXPECT_EQ(Read(), "{\n  \"current-context\": \"b\",\n  \"contexts\": {\n    \"b\": {\n      \"url\": \"https://b\"\n"
                    "    }\n  }\n}");
  // A change rewrites the whole file in its own layout.
  by_file->SetContext("c", ConfigContext{});
  ASSERT_FALSE(by_file->Dump());
  EXPECT_EQ(Read(),
            "{\n  \"current-context\": \"b\",\n  \"contexts\": {\n    \"b\": {\n      \"url\": \"https://b\"\n"
            "    },\n    \"c\": {\n      \"url\": \"\"\n    }\n  }\n}");
}

TEST_F(ConfigFileTest, FullRecordRoundTripsWithExactLayout) {
  const std::string text =
      "{\n"
      "  \"contexts\": {\n"
      "    \"a\": {\n"
      "      \"url\": \"https://x/admin/api?a=1\\u0026b=\\u003c\\u003e\",\n"
      "      \"session\": {\n"
      "        \"accessToken\": \"tok\",\n"
      "        \"refreshToken\": \"\",\n"
      "        \"expiresAt\": \"0001-01-01T00:00:00Z\",\n"
      "        \"tokenEndpoint\": \"\",\n"
      "        \"clientID\": \"\"\n"
      "      }\n"
      "    },\n"
      "    \"default\": {\n"
      "      \"url\": \"\",\n"
      "      \"service\": {\n"
      "        \"email\": \"sa@x\",\n"
      "        \"keyID\": \"k1\",\n"
      "        \"privateKeyDer\": \"AAAA\",\n"
      "        \"token\": \"\"\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  Write(text);
  auto mc = ManagedConfig::Load(path_, "default");
  ASSERT_TRUE(mc) << mc.error().Message();
  EXPECT_EQ(mc->All().contexts.at("a").url, "https://x/admin/api?a=1&b=<>");
  EXPECT_EQ(mc->Current().service->self_signed.key_id, "k1");
  EXPECT_EQ(mc->Format(), text);
}

TEST_F(ConfigFileTest, ReaderIsLenientAboutCaseNullAndEmptyObjects) {
  for (const char* text : {"{}", R"({"contexts":null})", R"({"CONTEXTS":{"x":{"URL":"u","Session":null}}})"}) {
    Write(text);
    auto mc = ManagedConfig::Load(path_, "x");
    ASSERT_TRUE(mc) << text;
  }
  EXPECT_EQ(ManagedConfig::Load(path_, "x")->Current().url, "u");
}

TEST_F(ConfigFileTest, CorruptFileFailsAndStaysUnchanged) {
  for (const char* text : {"{not json", R"({"contexts":[]})", R"({"contexts":{"a":{"url":5}}})"}) {
    Write(text);
    auto mc = ManagedConfig::Load(path_, "default");
    ASSERT_FALSE(mc) << text;
    EXPECT_TRUE(mc.error().Message().starts_with("config file " + path_ + " is corrupt; fix or remove it: "))
        << mc.error().Message();
    EXPECT_EQ(Read(), text);
  }
}

TEST_F(ConfigFileTest, ContextOperations) {
  Write(R"({"current-context":"a","contexts":{"a":{"url":"u1"},"b":{"url":"u2"}}})");
  auto mc = ManagedConfig::Load(path_, "a");
  ASSERT_TRUE(mc);
  EXPECT_EQ(mc->RenameContext("a", "a").Message(), "context \"a\" already exists");
  EXPECT_EQ(mc->RenameContext("zz", "y").Message(), "context \"zz\" not found");
  ASSERT_FALSE(mc->RenameContext("a", "c"));
  EXPECT_EQ(mc->CurrentName(), "c");
  EXPECT_EQ(mc->All().current_context, "c");
  EXPECT_EQ(mc->Current().url, "u1");
  EXPECT_TRUE(mc->Dirty());

  EXPECT_EQ(mc->DeleteContext("nope").Message(), "context \"nope\" not found");
  ASSERT_FALSE(mc->DeleteContext("c"));
  EXPECT_EQ(mc->CurrentName(), "");
  EXPECT_EQ(mc->All().current_context, "");
  EXPECT_EQ(mc->UseContext("x\"y").Message(), "context \"x\\\"y\" not found");
}

TEST_F(ConfigFileTest, CorruptFileKeepsTheParsersDetail) {
  struct Case {
    std::string text;
    std::string detail;
  } cases[] = {
      {"{not json", "parse error at line 1, column 3: syntax error while parsing object key - invalid literal; "
                    "last read: '{no'; expected string literal"},
      {"{\"contexts\": {\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}}",
       "json: nesting exceeds 1000 levels"},
      {"{\"contexts\": {\"a\": {\"url\": \"u\", \"session\": {\"x\": " + std::string(100000, '[') +
           std::string(100000, ']') + "}}}}",
       "json: nesting exceeds 1000 levels"},
      {R"({"contexts":{"a":{"url":5}}})",
       "context \"a\": json: cannot unmarshal number into field \"url\" of type string"},
      // Two members of one name: reading one would lose the other at the
      // write-back, wherever they stand (the names as the parser decoded them).
      {R"({"contexts":{"a":{"url":"first"},"b":{},"a":{"url":"second"}}})", "json: duplicate member \"a\""},
      {"{\"contexts\":{\"\xEF\xBF\xBD\":{},\"\\ufffd\":{}}}", "json: duplicate member \"\xEF\xBF\xBD\""},
      {R"({"contexts":{"a":{"url":"u","session":{"accessToken":"x","accessToken":"y"}}}})",
       "json: duplicate member \"accessToken\""},
      {R"({"contexts":{},"contexts":{"a":{}}})", "json: duplicate member \"contexts\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Write(c.text);
    auto mc = ManagedConfig::Load(path_, "default");
    ASSERT_FALSE(mc);
    EXPECT_EQ(mc.error().Message(), "config file " + path_ + " is corrupt; fix or remove it: " + c.detail);
    EXPECT_EQ(Read(), c.text);
  }
}

TEST_F(ConfigFileTest, WriteBackStoresOnlyThisRunsChangesOnTopOfTheFile) {
  Write(R"({"current-context":"a","contexts":{"a":{"url":"u1"},"b":{"url":"u2"},"c":{"url":"u3"},"d":{"url":"u4"}}})");
  auto first = ManagedConfig::Load(path_, "a");
  auto second = ManagedConfig::Load(path_, "a");
  ASSERT_TRUE(first && second);
  // Both runs loaded the same file; each changes its own contexts.
  first->SetContext("a", ConfigContext{.url = "first", .session = nullptr, .service = nullptr});
  ASSERT_FALSE(first->DeleteContext("c"));
  ASSERT_FALSE(first->RenameContext("d", "d2"));
  second->SetContext("new", ConfigContext{.url = "second", .session = nullptr, .service = nullptr});
  ASSERT_FALSE(second->UseContext("b"));
  ASSERT_FALSE(first->Dump());
  ASSERT_FALSE(second->Dump());
  EXPECT_EQ(Read(),
            "{\n"
            "  \"current-context\": \"b\",\n"
            "  \"contexts\": {\n"
            "    \"a\": {\n      \"url\": \"first\"\n    },\n"
            "    \"b\": {\n      \"url\": \"u2\"\n    },\n"
            "    \"d2\": {\n      \"url\": \"u4\"\n    },\n"
            "    \"new\": {\n      \"url\": \"second\"\n    }\n"
            "  }\n"
            "}");

  // A token renewed in place is a change of its context, though nothing
  // marked the holder dirty.
  auto third = ManagedConfig::Load(path_, "b");
  ASSERT_TRUE(third);
  ConfigContext b = third->Current();
  b.session = std::make_shared<ConfigSession>();
  third->SetCurrent(b);
  ASSERT_FALSE(third->Dump());
  auto fourth = ManagedConfig::Load(path_, "b");
  ASSERT_TRUE(fourth);
  fourth->Current().session->access_token = "renewed";
  EXPECT_FALSE(fourth->Dirty());
  ASSERT_FALSE(fourth->Dump());
  EXPECT_EQ(ManagedConfig::Load(path_, "b")->Current().session->access_token, "renewed");
}

// Runs `body` in a child process, as another user when `unprivileged` and
// the test runs as root (whom permissions do not stop), else as the test's
// user; returns what the body returned.
constexpr uid_t kOtherUser = 65534;
std::string InChild(bool unprivileged, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (unprivileged && ::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(101);
    const std::string out = body();
    ::_exit(::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 102);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "the child failed: " + std::to_string(status);
}

// Moves the file at `path` onto a small file system mounted over its folder
// `dir`, in a mount namespace of the calling child's own, with `room` bytes
// left free, in a folder that the run may not write (the child goes on as
// another user when it is root), so the run writes in place. `keep` gets a
// descriptor of the folder underneath, for CopyBack. Returns why it cannot be
// done here, or nothing.
std::string OntoAFullFileSystem(const std::filesystem::path& dir, const std::string& path, size_t room, int& keep) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "stat failed";
  keep = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (keep < 0 || ::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
    return "a small file system cannot be mounted here: " + std::string(std::strerror(errno));
  }
  std::ofstream(path) << text.str();
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (::chown(path.c_str(), st.st_uid, st.st_gid) != 0 || ::chmod(path.c_str(), st.st_mode & 07777) != 0 ||
      ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return "the file cannot be set up";
  }
  // Filled up, then given back as much as the room.
  const std::string filler = (dir / "filler").string();
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  if (errno != ENOSPC || ::ftruncate(fd, size - static_cast<off_t>(room)) != 0) return "the filler failed";
  ::close(fd);
  if (::chown(dir.c_str(), st.st_uid, st.st_gid) != 0 || ::chmod(dir.c_str(), 0500) != 0) return "chmod failed";
  if (::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) return "setuid failed";
  return "";
}

// Copies the file at `path` on the small file system, with its times, over
// the one in the folder `keep` underneath, for the test to see; what else is
// left in its folder besides the filler is named.
std::string CopyBack(int keep, const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "stat failed";
  const std::string name = std::filesystem::path(path).filename();
  int fd = ::openat(keep, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const std::string bytes = text.str();
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::futimens(fd, times) != 0) {
    return "the copy back failed";
  }
  ::close(fd);
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    const std::string file = entry.path().filename();
    if (file != name && file != "filler") left += "; left behind: " + file;
  }
  return left;
}

TEST_F(ConfigFileTest, WriteBackLeavesTheFileAloneWhenItsBytesWouldNotChange) {
  const std::string text = "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"u\"\n    }\n  }\n}";
  auto set_url = [](const std::string& url) {
    return [url](ManagedConfig& mc) {
      mc.SetCurrent(ConfigContext{.url = url, .session = nullptr, .service = nullptr});
    };
  };
  // What keeps the run from writing the file.
  enum Block {
    kWritable,
    kReadOnly,  // mode 0400, for a user who is not root
    kMounted,   // the folder on a read-only mount, for root too
    kFullInPlace,  // on a file system with little room, in a folder the run may not write
  };
  struct Case {
    std::string name;
    std::string file;                            // the file as the run loads it
    std::function<void(ManagedConfig&)> change;  // what the run does; none: nothing
    std::string meanwhile;                       // written by another run before the write-back; empty: nothing
    Block block;
    std::string err;    // of the write-back
    std::string after;  // the file then; empty: as it was, not touched
    size_t room = 0;    // left free on the file system, kFullInPlace
  };
  const std::string refused = "os.Create: open " + path_ + ": Permission denied";
  const std::string other = "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"u\"\n    },\n"
                            "    \"o\": {\n      \"url\": \"\"\n    }\n  }\n}";
  const std::vector<Case> cases = {
      {"unchanged", text, nullptr, "", kWritable, "", ""},
      {"changed back to what the file holds", text, set_url("u"), "", kWritable, "", ""},
      {"unchanged, read-only", text, nullptr, "", kReadOnly, "", ""},
      {"changed back, read-only", text, set_url("u"), "", kReadOnly, "", ""},
      {"changed, read-only", text, set_url("v"), "", kReadOnly, refused, ""},
      // Only the layout, or the "default" that loading adds, would change.
      {"a layout of its own, unchanged, read-only", R"({"contexts":{"default":{"url":"u"}}})", nullptr, "", kReadOnly,
       "", ""},
      {"empty, read-only", "", nullptr, "", kReadOnly, "", ""},
      {"empty, a context set, read-only", "", set_url("v"), "", kReadOnly, refused, ""},
      // Compared with the file as it is at the write-back.
      {"another run stored the same change, read-only", text, set_url("v"),
       "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"v\"\n    }\n  }\n}", kReadOnly, "", ""},
      {"another run added a context, this one changed nothing, read-only", text, nullptr, other, kReadOnly, "", ""},
      {"another run added a context, this one changed back", text, set_url("u"), other, kWritable, "", ""},
      {"another run stored the same change in a layout of its own", text, set_url("v"),
       "{\"contexts\":{\"default\":{\"url\":\"v\"}}}", kWritable, "",
       "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"v\"\n    }\n  }\n}"},
      {"changed back, on a read-only mount", text, set_url("u"), "", kMounted, "", ""},
      {"changed, on a read-only mount", text, set_url("v"), "", kMounted,
       "os.Create: open " + path_ + ": Read-only file system", ""},
      // Written in place: the room of its journal is taken first, or none of
      // it is written.
      {"a URL of 120 KB set, in place, room for its journal but not its copy", text, set_url(std::string(120000, 'u')),
       "", kFullInPlace, "file.Write: write " + path_ + ": No space left on device", "", 160 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    std::string err = InChild(c.block != kMounted && c.block != kFullInPlace, [&] {
      auto mc = ManagedConfig::Load(path_, "default");
      if (!mc) return "load: " + mc.error().Message();
      if (c.change) c.change(*mc);
      if (!c.meanwhile.empty()) Write(c.meanwhile);
      // Set the time back, so a rewrite could not hide within the clock's step.
      timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      if (::utimensat(AT_FDCWD, path_.c_str(), old, 0) != 0) return std::string("utimensat failed");
      if (c.block == kReadOnly) ::chmod(path_.c_str(), 0400);
      if (c.block == kMounted) {
        // In a mount namespace of the child's own, so that nothing outlives it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
          return "skip: a read-only bind mount cannot be made here: " + std::string(std::strerror(errno));
        }
      }
      if (c.block == kFullInPlace) {
        int keep = -1;
        if (std::string why = OntoAFullFileSystem(dir_, path_, c.room, keep); !why.empty()) return "skip: " + why;
        const std::string dumped = mc->Dump().Message();
        return dumped + CopyBack(keep, path_);
      }
      return mc->Dump().Message();
    });
    if (err.starts_with("skip: ")) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << err.substr(6) << "\n";
      continue;
    }
    EXPECT_EQ(err, c.err);
    const std::string expected = !c.after.empty() ? c.after : !c.meanwhile.empty() ? c.meanwhile : c.file;
    EXPECT_EQ(Read(), expected);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec == 1000000000, c.after.empty()) << "the file was rewritten: " << c.after.empty();
  }
}

TEST_F(ConfigFileTest, WriteBackRefusesAFileThatTurnedCorrupt) {
  Write(R"({"contexts":{}})");
  auto mc = ManagedConfig::Load(path_, "default");
  ASSERT_TRUE(mc);
  mc->SetContext("x", ConfigContext{});
  Write("{oops");
  lib::errors::Error err = mc->Dump();
  EXPECT_TRUE(
      err.Message().starts_with("config file " + path_ + " is corrupt; fix or remove it: parse error at line 1"))
      << err.Message();
  EXPECT_EQ(Read(), "{oops");
}

TEST_F(ConfigFileTest, AnInterruptedRunWritesBackUnlessItWaitedForAnotherRunsLock) {
  const std::string text = R"({"contexts":{"s":{"url":"u","session":{"accessToken":"old","refreshToken":"r1"}}}})";
  struct Case {
    std::string name;
    bool lock_held;  // by another run, while this one writes back
    std::string access_token, refresh_token;  // stored afterwards
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the lock is free", false, "renewed", "r2", ""},
      {"another run holds the lock", true, "old", "r1", "os.Create: lock " + path_ + ": context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(text);
    auto mc = ManagedConfig::Load(path_, "s");
    ASSERT_TRUE(mc) << mc.error().Message();
    // The session's token source renewed the tokens during the run; then the
    // run was interrupted.
    mc->Current().session->access_token = "renewed";
    mc->Current().session->refresh_token = "r2";
    auto [ctx, cancel] = lib::context::WithCancel(lib::context::Background());
    cancel();
    std::optional<lib::cli::config::LockedFile> other;
    if (c.lock_held) other.emplace(*lib::cli::config::LockedFile::Open(path_));
    EXPECT_EQ(mc->Dump(ctx).Message(), c.err);
    other.reset();
    auto stored = ManagedConfig::Load(path_, "s");
    ASSERT_TRUE(stored) << stored.error().Message();
    EXPECT_EQ(stored->Current().session->access_token, c.access_token);
    EXPECT_EQ(stored->Current().session->refresh_token, c.refresh_token);
  }
}

// Runs `body` in a child process as another user when the test runs as root
// (whom a folder's permissions do not stop); returns the child's pid.
pid_t StartAsUnprivileged(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(101);
    body();
    ::_exit(0);
  }
  return pid;
}

TEST_F(ConfigFileTest, ReadersBesideInPlaceWriteBacksReadTheOldOrTheNewContent) {
  // A writer that swaps the context's URL between two, each larger than one
  // read, beside a reader that loads the file again and again. Of different
  // sizes (growing and shrinking writes), a torn read does not parse; of the
  // same size, it parses to a URL that was never written.
  struct Case {
    std::string name;
    std::string urls[2];
  } cases[] = {{"different sizes", {std::string(200000, 'a'), std::string(300000, 'b')}},
               {"the same size", {std::string(250000, 'a'), std::string(250000, 'b')}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& urls = c.urls;
    Write(R"({"contexts":{"k":{"url":")" + urls[0] + "\"}}}");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherUser), 0);
    }
    // The folder is not writable: every write-back is in place.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    const pid_t writer = StartAsUnprivileged([&] {
      for (int i = 1;; ++i) {
        auto mc = ManagedConfig::Load(path_, "k");
        if (!mc) ::_exit(1);
        mc->SetCurrent(ConfigContext{.url = urls[i % 2], .session = nullptr, .service = nullptr});
        if (mc->Dump()) ::_exit(2);
      }
    });
    int failures = 0;
    std::string first_failure;
    for (int read = 0; read < 400; ++read) {
      auto mc = ManagedConfig::Load(path_, "k");
      if (!mc || (mc->Current().url != urls[0] && mc->Current().url != urls[1])) {
        if (failures++ == 0) {
          first_failure = mc ? "a url of " + std::to_string(mc->Current().url.size()) + " bytes"
                             : mc.error().Message().substr(0, 300);
        }
      }
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ::chmod(dir_.c_str(), 0700);
    EXPECT_EQ(failures, 0) << first_failure;
  }
}

TEST(ContextStatusTest, Table) {
  lib::timex::Time now;
  now.unix_seconds = 1700000000;
  ConfigContext none;
  EXPECT_EQ(ContextStatus(none, now), "");
  ConfigContext expired{.url = "", .session = std::make_shared<ConfigSession>(), .service = nullptr};
  EXPECT_EQ(ContextStatus(expired, now), "expired");
  ConfigContext active = expired;
  active.session = std::make_shared<ConfigSession>();
  active.session->expires_at.unix_seconds = now.unix_seconds + 1;
  EXPECT_EQ(ContextStatus(active, now), "active");
  ConfigContext service{.url = "", .session = nullptr,
                        .service = std::make_shared<ConfigServiceCredentials>()};
  EXPECT_EQ(ContextStatus(service, now), "active");
}

}  // namespace
}  // namespace corvane::cli::config
