// The configuration file across runs of the real binary: where it lives, what
// may stand at its path, deep or hostile content, overlapping runs, and when
// it is written back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakenode/run_cli.h"

namespace corvane::tests::fakenode {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct stat Stat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

const std::string kPrivateFolder = "drwx------";

std::string ModeOf(const fs::path& path) {
  struct stat st = Stat(path);
  std::string out = S_ISDIR(st.st_mode) ? "d" : "-";
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out += (st.st_mode & (0400 >> i)) ? letters[i] : '-';
  return out;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() { cli_.set_timeout(std::chrono::seconds(30)); }

  CliResult Run(const std::vector<std::string>& args, std::string_view stdin_text = {}) const {
    auto r = cli_.Run(args, stdin_text);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(CliResult{});
  }

  std::string Conf() const { return ReadFile(cli_.config_file()); }

  CliRunner cli_;
};

TEST_F(ConfigFileTest, MissingFoldersAreMadePrivateAndExistingOnesKeepTheirMode) {
  // No XDG_CONFIG_HOME: ~/.config and the folder below it are made.
  fs::remove_all(cli_.config_home());
  cli_.UnsetEnv("XDG_CONFIG_HOME");
  CliResult r = Run({"--skip-version-check", "version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(cli_.home() / ".config"), kPrivateFolder);
  EXPECT_EQ(ModeOf(cli_.home() / ".config" / "corvane"), kPrivateFolder);
  EXPECT_EQ(ModeOf(cli_.home() / ".config" / "corvane" / "cli.conf"), "-rw-------");

  // An XDG_CONFIG_HOME that does not exist yet, two levels of it.
  fs::path xdg = cli_.home() / "xdg" / "config";
  cli_.SetEnv("XDG_CONFIG_HOME", xdg.string());
  r = Run({"--skip-version-check", "version"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const fs::path& dir : {cli_.home() / "xdg", xdg, xdg / "corvane"}) EXPECT_EQ(ModeOf(dir), kPrivateFolder) << dir;

  // Folders the user made are left as they are.
  fs::permissions(xdg, fs::perms(0755));
  fs::permissions(xdg / "corvane", fs::perms(0750));
  r = Run({"--skip-version-check", "alpha", "config", "set-context", "x", "x.example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ModeOf(xdg), "drwxr-xr-x");
  EXPECT_EQ(ModeOf(xdg / "corvane"), "drwxr-x---");
}

TEST_F(ConfigFileTest, ARelativeConfigurationHomeIsRefused) {
  for (const char* relative : {"relative/config", ".", "~/.config"}) {
    SCOPED_TRACE(relative);
    cli_.SetEnv("XDG_CONFIG_HOME", relative);
    CliResult r = Run({"--skip-version-check", "version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corvane-cli: error: failed to get config file path: path in $XDG_CONFIG_HOME is relative\n");
  }
  EXPECT_FALSE(fs::exists(cli_.home() / "relative"));
  EXPECT_FALSE(fs::exists(cli_.home() / "corvane"));
  EXPECT_FALSE(fs::exists(cli_.home() / "~"));
}

TEST_F(ConfigFileTest, ALinkedFileIsWrittenThroughTheLink) {
  fs::path target = cli_.home() / "dotfiles" / "corvane.conf";
  WriteFile(target, R"({"contexts": {"old": {"url": "https://old/admin/api"}}})");
  fs::create_directories(cli_.config_file().parent_path());
  fs::create_symlink("../../dotfiles/corvane.conf", cli_.config_file());

  CliResult r = Run({"--skip-version-check", "alpha", "config", "set-context", "new", "new.example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(cli_.config_file()));
  EXPECT_EQ(fs::read_symlink(cli_.config_file()), "../../dotfiles/corvane.conf");
  EXPECT_EQ(ReadFile(target),
            "{\n  \"contexts\": {\n"
            "    \"default\": {\n      \"url\": \"\"\n    },\n"
            "    \"new\": {\n      \"url\": \"https://new.example.com/admin/api\"\n    },\n"
            "    \"old\": {\n      \"url\": \"https://old/admin/api\"\n    }\n"
            "  }\n}");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(cli_.config_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ConfigFileTest, SomethingOtherThanAFileIsRefusedAtOnce) {
  fs::path fifo = cli_.home() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(cli_.config_file().parent_path());
  struct Case {
    std::string name;
    std::function<void()> make;
    fs::path reported;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(cli_.config_file().c_str(), 0600), 0); }, cli_.config_file()},
      {"link to a fifo", [&] { fs::create_symlink(fifo, cli_.config_file()); }, cli_.config_file()},
      {"folder", [&] { fs::create_directory(cli_.config_file()); }, cli_.config_file()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cli_.config_file());
    c.make();
    CliResult r = Run({"--skip-version-check", "version"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corvane-cli: error: failed to load config: os.OpenFile: open " + c.reported.string() +
                         ": not a regular file\n");
  }
}

// Arrays inside arrays, `depth` levels.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(ConfigFileTest, DeeplyNestedFilesAreRefusedWithoutHarm) {
  const std::string deep = Nested(100000);
  for (const std::string& text : {"{\"contexts\": {\"default\": {\"url\": \"\", \"extra\": " + deep + "}}}",
                                  "{\"contexts\": {\"default\": {\"url\": \"\", \"session\": {\"x\": " + deep + "}}}}",
                                  deep}) {
    WriteFile(cli_.config_file(), text);
    CliResult r = Run({"--skip-version-check", "version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corvane-cli: error: failed to load config: config file " + cli_.config_file().string() +
                         " is corrupt; fix or remove it: json: nesting exceeds 1000 levels\n");
    EXPECT_EQ(Conf(), text);
  }

  const std::string config =
      "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"https://keep/admin/api\"\n    }\n  }\n}";
  WriteFile(cli_.config_file(), config);
  fs::path key = cli_.home() / "key.json";
  for (const std::string& text : {"{\"url\": \"https://x/admin/api\", \"service\": {\"email\": " + deep + "}}", deep}) {
    WriteFile(key, text);
    CliResult r = Run({"--skip-version-check", "activate-service-account", key.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvane-cli: error: parse context file: json: nesting exceeds 1000 levels\n");
    EXPECT_EQ(Conf(), config);
    EXPECT_EQ(ReadFile(key), text);
  }
}

TEST_F(ConfigFileTest, ACorruptFileNamesWhereAndWhy) {
  WriteFile(cli_.config_file(), "{\"contexts\": {\n  \"a\": {\"url\": \"u\",}\n}}");
  CliResult r = Run({"--skip-version-check", "version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvane-cli: error: failed to load config: config file " + cli_.config_file().string() +
                       " is corrupt; fix or remove it: parse error at line 2, column 20: syntax error while parsing "
                       "object key - unexpected '}'; expected string literal\n");
}

TEST_F(ConfigFileTest, OverlappingRunsKeepEveryChange) {
  constexpr int kPairs = 50;
  for (int i = 0; i < kPairs; ++i) {
    std::string a = "a" + std::to_string(i);
    std::string b = "b" + std::to_string(i);
    auto set = [&](const std::string& name) {
      return Run({"--skip-version-check", "alpha", "config", "set-context", name, name + ".example.com"});
    };
    CliResult ra, rb, reader;
    std::thread ta([&] { ra = set(a); });
    std::thread tb([&] { rb = set(b); });
    // A run that only reads must not put back what it read.
    std::thread tr([&] { reader = Run({"--skip-version-check", "alpha", "config", "get-contexts"}); });
    ta.join();
    tb.join();
    tr.join();
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    ASSERT_EQ(reader.status, 0) << reader.err;
    std::string conf = Conf();
    ASSERT_THAT(conf, HasSubstr("\"" + a + "\": {\n      \"url\": \"https://" + a + ".example.com/admin/api\"")) << i;
    ASSERT_THAT(conf, HasSubstr("\"" + b + "\": {\n      \"url\": \"https://" + b + ".example.com/admin/api\"")) << i;
  }
  CliResult all = Run({"--skip-version-check", "alpha", "config", "get-contexts"});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1 + 1 + 2 * kPairs);  // header, default, the pairs
}

// Someone other than root, for the runs that permissions must stop.
constexpr uid_t kUser = 65534;

// Gives the tree at `path` to `user`.
void GiveAway(const fs::path& path, uid_t user) {
  ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

TEST_F(ConfigFileTest, OnlyAChangedConfigurationIsWritten) {
  const std::string conf =
      "{\n  \"contexts\": {\n    \"default\": {\n      \"url\": \"https://d.example.com/admin/api\"\n    }\n  }\n}";
  const fs::path file = cli_.config_file();
  const fs::path folder = file.parent_path();
  const bool root = ::geteuid() == 0;
  // How the file stands for the runs: writable, or not writable for them in a
  // way a user meets. Tests run as root, whom permissions do not stop: the
  // runs are then made as another user, or the file is made immutable.
  struct Standing {
    std::string name;
    // Sets the scene up for `options`; returns why it cannot be set up here,
    // or nothing.
    std::function<std::string(RunOptions&)> make;
    std::string refusal;  // why a write is refused; empty: a change is written
    bool replaced = false;  // a change replaces the file (else it is written in place)
  };
  auto as_user = [&](RunOptions& options) {
    if (root) {
      GiveAway(cli_.home(), kUser);
      options.user = kUser;
    }
  };
  auto immutable = [&](bool on) {
    return std::system(("chattr " + std::string(on ? "+i " : "-i ") + file.string() + " 2>/dev/null").c_str()) == 0;
  };
  const std::vector<Standing> standings = {
      {"writable", [](RunOptions&) { return std::string(); }, "", true},
      {"read-only (mode 0444)",
       [&](RunOptions& options) {
         as_user(options);
         fs::permissions(file, fs::perms(0444));
         return std::string();
       },
       "Permission denied"},
      {"another user's (mode 0644, in the user's folder)",
       [&](RunOptions& options) {
         if (!root) return std::string("needs root to give the file to another user");
         as_user(options);
         EXPECT_EQ(::chown(file.c_str(), 0, 0), 0);
         return std::string();
       },
       "Permission denied"},
      {"immutable, for root too",
       [&](RunOptions&) {
         return immutable(true) ? std::string() : "chattr +i failed (it needs root and a file system that has it)";
       },
       "Operation not permitted"},
      {"writable in a folder that is not",
       [&](RunOptions& options) {
         as_user(options);
         fs::permissions(folder, fs::perms(0500));
         return std::string();
       },
       ""},
  };
  struct Quiet {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Runs that change nothing, or set what the file already holds: none opens
  // the file for writing, so none fails for a file it may not write, and a
  // failing command shows only its own error.
  const std::vector<Quiet> quiet = {
      {{"version"}, 0, ""},
      {{"alpha", "config", "get-contexts"}, 0, ""},
      {{"-c", "ghost", "version"}, 0, ""},
      {{"alpha", "config", "set-context", "--force", "default", "d.example.com"}, 0, ""},
      {{"alpha", "config", "delete-context", "nope"}, 1, "corvane-cli: error: context \"nope\" not found\n"},
  };
  for (const Standing& standing : standings) {
    SCOPED_TRACE(standing.name);
    fs::remove_all(cli_.config_home());
    WriteFile(file, conf);
    // Set the time back, so a rewrite could not hide within the clock's step.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    const ino_t inode = Stat(file).st_ino;
    struct Restore {
      std::function<void()> undo;
      ~Restore() { undo(); }
    } restore{[&] {
      immutable(false);
      std::error_code ignored;
      fs::permissions(folder, fs::perms(0700), ignored);
      if (root) GiveAway(cli_.home(), 0);
    }};
    RunOptions options;
    if (std::string skip = standing.make(options); !skip.empty()) {
      std::cout << "[  SKIPPED ] " << standing.name << ": " << skip << "\n";
      continue;
    }
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "--skip-version-check");
      auto r = cli_.Run(args, options);
      EXPECT_TRUE(r) << r.error().Message();
      return r.value_or(CliResult{});
    };
    for (const Quiet& q : quiet) {
      CliResult r = run(q.args);
      EXPECT_EQ(r.status, q.status) << q.args.back() << ": " << r.err;
      EXPECT_EQ(r.err, q.err) << q.args.back();
      struct stat st = Stat(file);
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << q.args.back();
      EXPECT_EQ(st.st_ino, inode) << q.args.back();
      EXPECT_EQ(Conf(), conf) << q.args.back();
    }

    // A change is written, by replacing the file where that keeps it what it
    // was; a temporary that a killed run left behind goes with it. A change
    // that cannot be stored fails the run, after the command's own output.
    fs::path stale = folder / "cli.conf.tmp-Ab12Cd";
    if (standing.replaced) WriteFile(stale, "{\"accessToken\": \"secret\"}");
    CliResult r = run({"alpha", "config", "set-context", "p", "p.example.com"});
    EXPECT_EQ(r.out, "Context \"p\" set with URL https://p.example.com/admin/api\n");
    struct stat st = Stat(file);
    if (standing.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
      EXPECT_EQ(st.st_ino != inode, standing.replaced);
      EXPECT_THAT(Conf(), HasSubstr("\"p\": {\n      \"url\": \"https://p.example.com/admin/api\""));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "corvane-cli: error: os.Create: open " + file.string() + ": " + standing.refusal + "\n");
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
      EXPECT_EQ(Conf(), conf);
    }
    if (standing.replaced) {
      EXPECT_EQ(st.st_mode & 07777, 0644u) << "the mode the file had";
      EXPECT_FALSE(fs::exists(stale));
    }
  }
}

TEST_F(ConfigFileTest, ARunAsRootKeepsTheUsersOwnership) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  WriteFile(cli_.config_file(), R"({"contexts": {}})");
  ASSERT_EQ(::chown(cli_.config_file().c_str(), kUser, kUser), 0);
  CliResult r = Run({"--skip-version-check", "alpha", "config", "set-context", "p", "p.example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st = Stat(cli_.config_file());
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);
  EXPECT_THAT(Conf(), HasSubstr("\"p\""));
}

TEST_F(ConfigFileTest, AURLWithoutASchemeFailsOnlyTheCallsNamingItsContext) {
  WriteFile(cli_.config_file(), R"({"contexts": {"default": {"url": "node.example.com/admin/api"}}})");
  CliResult r = Run({"version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "v57.15.0\n");
  EXPECT_EQ(r.err, "");

  r = Run({"alpha", "config", "get-contexts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "CURRENT   NAME      URL                          STATUS\n"
            "*         default   node.example.com/admin/api   \n");

  r = Run({"--skip-version-check", "account", "get", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "corvane-cli: error: context \"default\" with URL \"node.example.com/admin/api\": Failed parsing "
            "config's URL: Bad scheme\n");
}

}  // namespace
}  // namespace corvane::tests::fakenode
