#include "lib/cli/command.h"

#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cli/help.h"

namespace corvane::lib::cli {
namespace {

struct Ctx {
  std::vector<std::string> ran;
};

struct Globals {
  Counter verbose;
  std::string context;
  Duration timeout{};
  bool insecure = false;
  std::string profiling;
};

struct GetCmd {
  int32_t id = 0;
  bool details = false;
  std::optional<std::string> name;
  std::vector<std::string> tags;
  void Declare(Command& c) {
    c.Arg("id", &id).Help("Identifier.");
    c.Flag("details", &details).Help("Show details.");
    c.Flag("name", &name).Placeholder("<name>");
    c.Flag("tags", &tags);
  }
  errors::Error Run(Ctx& ctx) {
    ctx.ran.push_back("get " + std::to_string(id));
    return errors::Error();
  }
};

struct ActivateCmd {
  std::vector<int32_t> ids;
  void Declare(Command& c) { c.Arg("id", &ids); }
  errors::Error Run(Ctx& ctx) {
    std::string s = "activate";
    for (int32_t id : ids) s += " " + std::to_string(id);
    ctx.ran.push_back(s);
    return errors::Error();
  }
};

struct Fixture {
  Parser parser{"corvane-cli", "test"};
  Globals g;
  GetCmd* get = nullptr;
  ActivateCmd* activate = nullptr;

  Fixture() {
    Command& root = parser.root();
    root.Flag("verbose", &g.verbose).Short('v');
    root.Flag("context", &g.context).Short('c').Env("CORVANE_TEST_CONTEXT").Default("default");
    root.Flag("timeout", &g.timeout).Default("5s");
    root.Flag("insecure", &g.insecure).Hidden().Env("CORVANE_TEST_INSECURE");
    root.Flag("profiling", &g.profiling).Hidden();
    Command& account = root.Group("account", "Account commands");
    get = &account.Leaf<GetCmd, Ctx>("get", "Get an Account.");
    activate = &account.Leaf<ActivateCmd, Ctx>("activate", "Activate Accounts.");
  }
};

TEST(CommandTest, ParsesGlobalsArgumentsAndFlags) {
  Fixture f;
  auto out = f.parser.Parse({"-vvv", "--timeout", "1m30s", "account", "get", "42", "--details",
                             "--name=", "--tags", "a,b", "--tags", "c"});
  ASSERT_FALSE(out.exit_status);
  EXPECT_EQ(out.path, (std::vector<std::string>{"account", "get"}));
  EXPECT_EQ(f.g.verbose.value, 3);
  EXPECT_EQ(f.g.timeout, std::chrono::seconds(90));
  EXPECT_EQ(f.g.context, "default");
  EXPECT_EQ(f.get->id, 42);
  EXPECT_TRUE(f.get->details);
  ASSERT_TRUE(f.get->name.has_value());
  EXPECT_EQ(*f.get->name, "");
  EXPECT_THAT(f.get->tags, ::testing::ElementsAre("a", "b", "c"));
  Ctx ctx;
  EXPECT_FALSE(f.parser.Run(out, ctx));
  EXPECT_THAT(ctx.ran, ::testing::ElementsAre("get 42"));
}

TEST(CommandTest, ListArgumentTakesTheRest) {
  Fixture f;
  auto out = f.parser.Parse({"account", "activate", "1", "2", "3"});
  ASSERT_FALSE(out.exit_status);
  EXPECT_THAT(f.activate->ids, ::testing::ElementsAre(1, 2, 3));
  EXPECT_FALSE(f.get->name.has_value());
}

struct RenameCmd {
  std::string old_name;
  std::string new_name;
  void Declare(Command& c) {
    c.Arg("old-name", &old_name);
    c.Arg("new-name", &new_name);
  }
  errors::Error Run(Ctx&) { return errors::Error(); }
};

TEST(CommandTest, EachSingleArgumentTakesOneValue) {
  Parser parser{"corvane-cli", "test"};
  RenameCmd& rename = parser.root().Leaf<RenameCmd, Ctx>("rename", "Rename.");
  auto out = parser.Parse({"rename", "prod", "production"});
  ASSERT_FALSE(out.exit_status);
  EXPECT_EQ(rename.old_name, "prod");
  EXPECT_EQ(rename.new_name, "production");

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"rename", "a"}, {"rename", "a", "b", "c"}}) {
    Parser p{"corvane-cli", "test"};
    p.root().Leaf<RenameCmd, Ctx>("rename", "Rename.");
    testing::internal::CaptureStderr();
    auto failed = p.Parse(args);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.exit_status, std::optional<int>(kParseFailureStatus)) << testing::PrintToString(args);
  }
}

TEST(CommandTest, ParseFailuresEndWithStatus80) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"account"},
      {"--timeout", "5", "account", "get", "1"},
      {"account", "get"},
      {"account", "get", "x"},
      {"account", "get", "1", "--nope"},
      {"account", "get", "1", "--details=maybe"},
  };
  for (const auto& args : bad) {
    Fixture f;
    testing::internal::CaptureStderr();
    auto out = f.parser.Parse(args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.exit_status, std::optional<int>(kParseFailureStatus)) << testing::PrintToString(args);
    EXPECT_TRUE(err.starts_with("corvane-cli: error: ")) << err;
  }
}

struct ListFlagsCmd {
  std::vector<std::string> kinds;
  std::optional<std::vector<std::string>> names;
  void Declare(Command& c) {
    c.Flag("kind", &kinds).Enum({"audience", "trait", "event"});
    c.Flag("names", &names);
  }
  errors::Error Run(Ctx&) { return errors::Error(); }
};

TEST(CommandTest, ListFlags) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> kinds;
    std::optional<std::vector<std::string>> names;
  };
  for (const Case& c : std::vector<Case>{
           {{"l"}, {}, std::nullopt},
           {{"l", "--kind", "event,trait", "--kind", "event"}, {"event", "trait", "event"}, std::nullopt},
           {{"l", "--names", ""}, {}, std::vector<std::string>{}},
           {{"l", "--names", "a,b", "--names", "c"}, {}, std::vector<std::string>{"a", "b", "c"}},
       }) {
    Parser p{"corvane-cli", "test"};
    ListFlagsCmd& cmd = p.root().Leaf<ListFlagsCmd, Ctx>("l", "List flags.");
    auto out = p.Parse(c.args);
    ASSERT_FALSE(out.exit_status) << testing::PrintToString(c.args);
    EXPECT_EQ(cmd.kinds, c.kinds) << testing::PrintToString(c.args);
    EXPECT_EQ(cmd.names, c.names) << testing::PrintToString(c.args);
  }

  // Each value of an allowed-values list flag is checked.
  Parser p{"corvane-cli", "test"};
  p.root().Leaf<ListFlagsCmd, Ctx>("l", "List flags.");
  testing::internal::CaptureStderr();
  auto out = p.Parse({"l", "--kind", "trait,source"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.exit_status, std::optional<int>(kParseFailureStatus));
  EXPECT_EQ(err, "corvane-cli: error: --kind must be one of \"audience\",\"trait\",\"event\" but got \"source\"\n");
}

TEST(CommandTest, EnvironmentValues) {
  {
    Fixture f;
    setenv("CORVANE_TEST_CONTEXT", "staging", 1);
    auto out = f.parser.Parse({"account", "get", "1"});
    EXPECT_EQ(f.g.context, "staging");
    Fixture f2;
    out = f2.parser.Parse({"-c", "prod", "account", "get", "1"});
    EXPECT_EQ(f2.g.context, "prod");
    unsetenv("CORVANE_TEST_CONTEXT");
  }
  {
    Fixture f;
    setenv("CORVANE_TEST_INSECURE", "YES", 1);
    auto out = f.parser.Parse({"account", "get", "1"});
    EXPECT_FALSE(out.exit_status);
    EXPECT_TRUE(f.g.insecure);
  }
  {
    Fixture f;
    setenv("CORVANE_TEST_INSECURE", "Maybe", 1);
    testing::internal::CaptureStderr();
    auto out = f.parser.Parse({"account", "get", "1"});
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("CORVANE_TEST_INSECURE");
    EXPECT_EQ(out.exit_status, std::optional<int>(1));
    EXPECT_EQ(err,
              "corvane-cli: error: bool value must be true, 1, yes, false, 0 or no but got \"maybe\" "
              "(from envar CORVANE_TEST_INSECURE=\"Maybe\")\n");
  }
}

TEST(CommandTest, HelpGoesToStdoutAndHidesHiddenFlags) {
  Fixture f;
  testing::internal::CaptureStdout();
  auto out = f.parser.Parse({"--help"});
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.exit_status, std::optional<int>(0));
  EXPECT_THAT(help, ::testing::HasSubstr("account"));
  EXPECT_THAT(help, ::testing::HasSubstr("--timeout"));
  EXPECT_THAT(help, ::testing::Not(::testing::HasSubstr("--insecure")));
  EXPECT_THAT(help, ::testing::Not(::testing::HasSubstr("--profiling")));

  Fixture g;
  testing::internal::CaptureStdout();
  g.parser.Parse({"account", "get", "--help"});
  help = testing::internal::GetCapturedStdout();
  EXPECT_THAT(help, ::testing::HasSubstr("--details"));
}

TEST(CommandTest, HiddenGroupAndLongHelpStayWithTheirGroup) {
  auto help_of = [](std::vector<std::string> args) {
    Parser p{"corvane-cli", "test"};
    Command& a = p.root().Group("alpha", "Alpha commands").Hidden();
    Command& c = a.Group("config", "Config commands").ExtraHelp("Long help of config.");
    c.Leaf<RenameCmd, Ctx>("rename-context", "Rename a context.");
    testing::internal::CaptureStdout();
    p.Parse(args);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_THAT(help_of({"--help"}), ::testing::Not(::testing::HasSubstr("alpha")));
  EXPECT_THAT(help_of({"alpha", "--help"}), ::testing::HasSubstr("config"));
  std::string config_help = help_of({"alpha", "config", "--help"});
  EXPECT_THAT(config_help, ::testing::HasSubstr("rename-context"));
  EXPECT_THAT(config_help, ::testing::HasSubstr("Long help of config."));
  EXPECT_THAT(help_of({"alpha", "config", "rename-context", "--help"}),
              ::testing::Not(::testing::HasSubstr("Long help of config.")));
}

TEST(CommandTest, AncestorFlagsAnywhereAfterTheirCommand) {
  struct Case {
    std::vector<std::string> args;
    int verbose;
    std::string context;
    std::chrono::nanoseconds timeout;
    bool insecure;
  };
  for (const Case& c : std::vector<Case>{
           {{"account", "get", "1", "--timeout", "1s", "-v"}, 1, "default", std::chrono::seconds(1), false},
           {{"account", "--timeout", "2s", "get", "-c", "prod", "1"}, 0, "prod", std::chrono::seconds(2), false},
           {{"-v", "account", "get", "1", "-vv", "--insecure", "--context=x"}, 3, "x", std::chrono::seconds(5), true},
           {{"account", "get", "--details", "1", "--profiling", "cpu"}, 0, "default", std::chrono::seconds(5), false},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    auto out = f.parser.Parse(c.args);
    ASSERT_FALSE(out.exit_status);
    EXPECT_EQ(out.path, (std::vector<std::string>{"account", "get"}));
    EXPECT_EQ(f.get->id, 1);
    EXPECT_EQ(f.g.verbose.value, c.verbose);
    EXPECT_EQ(f.g.context, c.context);
    EXPECT_EQ(f.g.timeout, c.timeout);
    EXPECT_EQ(f.g.insecure, c.insecure);
  }
}

TEST(CommandTest, UnexpectedWordsAreNamedInTheOrderGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"acount", "list"}, "The following arguments were not expected: acount list"},
           {{"account", "gett", "1"}, "The following arguments were not expected: gett 1"},
           {{"account", "get", "1", "x", "y", "z"}, "The following arguments were not expected: x y z"},
           {{"account", "get", "1", "--nope"}, "The following argument was not expected: --nope"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    testing::internal::CaptureStderr();
    auto out = f.parser.Parse(c.args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.exit_status, std::optional<int>(kParseFailureStatus));
    EXPECT_EQ(err, "corvane-cli: error: " + c.err + "\n");
  }
}

TEST(CommandTest, HelpWrapsAtTheGivenWidth) {
  struct Case {
    std::string text;
    size_t width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"short line\n", 20, "short line\n"},
           {"one two three four five six\n", 12, "one two\nthree four\nfive six\n"},
           // An entry continues under its description.
           {"  --url <url>   Admin API URL, takes precedence\n", 40,
            "  --url <url>   Admin API URL, takes\n                precedence\n"},
           // An entry whose name fills the name column continues under the
           // description column all the same.
           {"  --destination <destination> The destination resource name backing this integration.\n", 80,
            "  --destination <destination> The destination resource name backing this\n"
            "                              integration.\n"},
           // Continuation of an indented paragraph keeps its indentation.
           {"    aaa bbb ccc ddd\n", 12, "    aaa bbb\n    ccc ddd\n"},
           // A word longer than a line is cut.
           {"https://example.com/a/very/long/path\n", 20, "https://example.com/\na/very/long/path\n"},
           // No final newline stays so; blank lines stay.
           {"a b c\n\nd e", 3, "a b\nc\n\nd e"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapHelp(c.text, c.width), c.want);
  }
}

TEST(CommandTest, HelpWidthIsTheTerminalsAtMost80) {
  struct Case {
    const char* columns;
    size_t width;
  };
  // Standard output is not a terminal here.
  for (const Case& c : std::vector<Case>{{nullptr, 80}, {"60", 60}, {"200", 80}, {"5", 20}, {"wide", 80}, {"", 80}}) {
    if (c.columns == nullptr) {
      unsetenv("COLUMNS");
    } else {
      setenv("COLUMNS", c.columns, 1);
    }
    EXPECT_EQ(HelpWidth(), c.width) << (c.columns ? c.columns : "unset");
  }
  unsetenv("COLUMNS");

  Fixture f;
  f.parser.root().Group("settings", std::string(150, 'x'));
  setenv("COLUMNS", "60", 1);
  testing::internal::CaptureStdout();
  f.parser.Parse({"--help"});
  std::string help = testing::internal::GetCapturedStdout();
  unsetenv("COLUMNS");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 60u) << line;
  EXPECT_THAT(help, ::testing::HasSubstr("settings"));
}

TEST(CommandTest, MultiLineErrorsLineUpUnderTheFirst) {
  Fixture f;
  testing::internal::CaptureStderr();
  f.parser.PrintError("NotFound: x\n[detail]\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvane-cli: error: NotFound: x\n"
            "                    [detail]\n");
}

}  // namespace
}  // namespace corvane::lib::cli
