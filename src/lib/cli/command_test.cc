#include "lib/cli/command.h"

#include <cstdlib>
#include <map>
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
           // A usage line continues under the program's name.
           {"Usage: corvane-cli a b <key> <type> <name>\n", 30,
            "Usage: corvane-cli a b <key>\n       <type> <name>\n"},
           // A word longer than a line is never cut, at a hyphen or
           // anywhere else: it overflows the line, alone.
           {"https://example.com/a/very/long/path\n", 20, "https://example.com/a/very/long/path\n"},
           {"see https://example.com/connectors/snowflake-oauth now\n", 20,
            "see\nhttps://example.com/connectors/snowflake-oauth\nnow\n"},
           {"  --id <id>   ex: nodes/exampleCo/connectors/my-connector.\n", 30,
            "  --id <id>   ex:\n              nodes/exampleCo/connectors/my-connector.\n"},
           {"  nodes/exampleCo/connectors/my-connector. x\n", 20, "  nodes/exampleCo/connectors/my-connector.\n  x\n"},
           // A word that does not fit at the description column but fits
           // under the entry's name goes there, on a line of its own.
           {"  --identifiers-filter <idenfiers-filter>\n"
            "                              Filter identifiers by type. Options are: "
            "email,phone,gaid,idfa,rida,tifa,cid,cid1,...,cid19.\n",
            80,
            "  --identifiers-filter <idenfiers-filter>\n"
            "                              Filter identifiers by type. Options are:\n"
            "  email,phone,gaid,idfa,rida,tifa,cid,cid1,...,cid19.\n"},
           {"  <name> REQUIRED             Fully qualified name, ex: "
            "operations/exampleCo/longrunningOperations/estimate-cluster-insights-async or its ID.\n",
            80,
            "  <name> REQUIRED             Fully qualified name, ex:\n"
            "  operations/exampleCo/longrunningOperations/estimate-cluster-insights-async\n"
            "                              or its ID.\n"},
           {"                              nodes/my-node/integrations/00000000-0000-0000-0000-000000000000\n", 80,
            "  nodes/my-node/integrations/00000000-0000-0000-0000-000000000000\n"},
           // Where the description column leaves less than half the width,
           // a description on its own line starts under the entry's name,
           // as its continuation lines do.
           {"  --pricing-option <pricing-option>\n"
            "                              Replacement pricing option(s). Repeatable. Cannot be used with "
            "--clear-pricing.\n",
            40,
            "  --pricing-option <pricing-option>\n"
            "  Replacement pricing option(s).\n"
            "  Repeatable. Cannot be used with\n"
            "  --clear-pricing.\n"},
           {"  --display-name <display-name>\n                              The new display name.\n", 20,
            "  --display-name\n  <display-name>\n  The new display\n  name.\n"},
           // A word longer than the line under the entry's name overflows
           // it, whole.
           {"                              ex: nodes/node1/accounts/account1/keys/key1\n", 40,
            "  ex:\n  nodes/node1/accounts/account1/keys/key1\n"},
           // A description line that begins with a tab or a blank stands as
           // it is.
           {"  --where <expr>              Filter, as in:\n"
            "                              \tkind = 'list' and delimiter = ',' // both must hold, or none is kept\n"
            "                                 or  kind = 'int' and column = 'age' // when the schema holds a number\n",
            80,
            "  --where <expr>              Filter, as in:\n"
            "                              \tkind = 'list' and delimiter = ',' // both must hold, or none is kept\n"
            "                                 or  kind = 'int' and column = 'age' // when the schema holds a number\n"},
           // No final newline stays so; blank lines stay.
           {"a b c\n\nd e", 3, "a b\nc\n\nd e"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapHelp(c.text, c.width), c.want);
  }
}

TEST(CommandTest, HelpReflowsProseAndKeepsWhatIsLaidOutByHand) {
  struct Case {
    std::string text;
    size_t width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           // The lines of a paragraph are joined, then broken at the width.
           {"one two three\nfour\nfive six\n", 15, "one two three\nfour five six\n"},
           {"one two\nthree\n\nfour\n", 80, "one two three\n\nfour\n"},
           // Blanks inside a line stay; those at a break go.
           {"a  b\nc  \nd", 80, "a  b c d"},
           // Indented lines, list items, example commands and headings stay
           // as they are, and end the paragraph before them.
           {"Examples:\n\t$ cli a\n  # note\nmore\ntext\n", 80, "Examples:\n\t$ cli a\n  # note\nmore text\n"},
           {"# Usage\n$ cli create x\n- (and exprs...)\n* item\nSee\nthis.\n", 80,
            "# Usage\n$ cli create x\n- (and exprs...)\n* item\nSee this.\n"},
           {"json like so:\n{\n\t\"kind\": \"list\",\n}\nor\n[1]\n", 80, "json like so:\n{\n\t\"kind\": \"list\",\n}\nor\n[1]\n"},
           // Preformatted lines, those that begin with a tab or a blank,
           // stay as they are however wide: not joined, not broken, tabs
           // kept. One inside a paragraph ends the paragraph there.
           {"CREATE integration\n\ttype=oauth\n\toauth_redirect_uri='https://x.io/admin/connectors/snowflake-oauth' "
            "// It is important\nOnce it is\ncreated, run\n",
            30,
            "CREATE integration\n\ttype=oauth\n\toauth_redirect_uri='https://x.io/admin/connectors/snowflake-oauth' "
            "// It is important\nOnce it is created, run\n"},
           {"Examples:\n  $ cli list --origin-slug my-site --eid-source example.com --view ROWS\n", 40,
            "Examples:\n  $ cli list --origin-slug my-site --eid-source example.com --view ROWS\n"},
           // Blank-led lines after a list item are the item's own layout.
           {"- first item of the list\n  its second line, laid out by hand\n- next\n", 20,
            "- first item of the\nlist\n  its second line, laid out by hand\n- next\n"},
           // A word longer than a line overflows it.
           {"Run 'SELECT SYSTEM$SHOW_OAUTH_CLIENT_SECRETS($name);' on a sheet\n", 20,
            "Run 'SELECT\nSYSTEM$SHOW_OAUTH_CLIENT_SECRETS($name);'\non a sheet\n"},
           // Lines laid out by hand that are not preformatted are broken at
           // blanks but not joined.
           {"$ cli audience create 'Owners' '(and (audience 1) (source 2))'\nnext\n", 40,
            "$ cli audience create 'Owners' '(and\n(audience 1) (source 2))'\nnext\n"},
           // No line is left with a word the line before could have taken.
           {"is a utility to interact with\nthis\nutility.\n", 20, "is a utility to\ninteract with this\nutility.\n"},
           {"\nfirst\n", 80, "\nfirst\n"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReflowHelp(c.text, c.width), c.want);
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
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word ";
  f.parser.root().Group("settings", words);
  setenv("COLUMNS", "60", 1);
  testing::internal::CaptureStdout();
  f.parser.Parse({"--help"});
  std::string help = testing::internal::GetCapturedStdout();
  unsetenv("COLUMNS");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 60u) << line;
  EXPECT_THAT(help, ::testing::HasSubstr("settings"));
}

// The further help of a command as printed: its prose re-flowed to the width,
// its preformatted lines whole, past the width too; the entries wrapped.
TEST(CommandTest, HelpPrintsPreformattedLinesWhole) {
  Parser p{"corvane-cli", "test"};
  const std::string uri = "\toauth_redirect_uri='https://<node-id>.yqw.corvane.io/admin/connectors/snowflake-oauth'";
  p.root()
      .Group("connector", "Connector commands")
      .ExtraHelp("Example security integration, to create\nonce:\n" + uri + "\n\trole = x\nThen run it.\n");
  setenv("COLUMNS", "40", 1);
  testing::internal::CaptureStdout();
  p.Parse({"connector", "--help"});
  std::string help = testing::internal::GetCapturedStdout();
  unsetenv("COLUMNS");
  EXPECT_THAT(help, ::testing::EndsWith("\n\nExample security integration, to create\nonce:\n" + uri +
                                        "\n\trole = x\nThen run it.\n\n"));
  EXPECT_THAT(help, ::testing::HasSubstr("\n  -h,--help                   Show\n  context-sensitive help.\n"));
}

// A command with the rules the layer declares: required flags (a negatable
// boolean among them), exclusive pairs of flags and of an argument and a
// flag, and a pair of which one must be given.
struct RulesCmd {
  std::optional<std::string> name;
  std::optional<std::string> operation;
  bool enabled = false;
  std::string price;
  bool all = false;
  std::vector<std::string> ids;
  bool clear_labels = false;
  std::optional<std::string> labels;
  void Declare(Command& c) {
    c.Arg("name", &name).Optional().Help("Resource name.");
    c.Flag("operation", &operation).Help("Operation name. Mutually exclusive with the positional name.");
    c.Flag("enabled", &enabled).Negatable().Required().Help("Whether it is on.");
    c.Flag("price", &price).Required().Placeholder("<decimal>").Help("Price.");
    c.Flag("all", &all).Help("Every one.");
    c.Flag("id", &ids).Help("One of them.");
    c.Flag("clear-labels", &clear_labels).Help("Remove all labels.");
    c.Flag("labels", &labels).Help("Labels.");
    c.Exclusive({"name", "operation"}, "exactly one of <name> or --operation must be set");
    c.RequireOne({"name", "operation"}, "exactly one of <name> or --operation must be set");
    c.Exclusive({"all", "id"});
    c.RequireOne({"all", "id"});
    c.Exclusive({"clear-labels", "labels"});
  }
  errors::Error Run(Ctx& ctx) {
    ctx.ran.push_back("rules");
    return errors::Error();
  }
};

// A tree of one leaf "r" whose record is T, and one command line parsed on
// it: the outcome and what the parser printed.
template <typename T>
struct OneLeaf {
  Parser parser{"corvane-cli", "test"};
  T& cmd = parser.root().Leaf<T, Ctx>("r", "Rules.");
  ParseOutcome out;
  std::string err;

  explicit OneLeaf(const std::vector<std::string>& args) {
    testing::internal::CaptureStderr();
    out = parser.Parse(args);
    err = testing::internal::GetCapturedStderr();
  }

  // Checks the outcome: accepted when `want_err` is empty, else a parse
  // failure with that message. Returns whether it was accepted.
  bool Expect(const std::string& want_err) const {
    if (want_err.empty()) {
      EXPECT_FALSE(out.exit_status) << err;
      EXPECT_NE(out.leaf, nullptr);
      return true;
    }
    EXPECT_EQ(out.exit_status, std::optional<int>(kParseFailureStatus));
    EXPECT_EQ(out.leaf, nullptr);
    EXPECT_EQ(err, "corvane-cli: error: " + want_err + "\n");
    return false;
  }
};

TEST(CommandTest, RulesOverSeveralFlagsAreParseFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: the command line is accepted
  };
  const std::vector<std::string> ok = {"r", "n1", "--enabled", "--price", "1.5", "--all"};
  auto with = [&ok](std::vector<std::string> more) {
    std::vector<std::string> args = ok;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  for (const Case& c : std::vector<Case>{
           {ok, ""},
           {{"r", "--operation", "op", "--no-enabled", "--price", "1", "--id", "a,b"}, ""},
           {with({"--labels", "x"}), ""},
           {with({"--clear-labels"}), ""},
           {with({"--clear-labels", "--labels", ""}), "--clear-labels and --labels can't be used together"},
           {with({"--labels=x", "--clear-labels"}), "--clear-labels and --labels can't be used together"},
           {with({"--id", "a"}), "--all and --id can't be used together"},
           {{"r", "n1", "--enabled", "--price", "1"}, "--all or --id is required"},
           {with({"--operation", "op"}), "exactly one of <name> or --operation must be set"},
           {{"r", "--enabled", "--price", "1", "--all"}, "exactly one of <name> or --operation must be set"},
           {{"r", "n1", "--price", "1", "--all"}, "--enabled is required"},
           {{"r", "n1", "--no-enabled", "--all"}, "--price is required"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    OneLeaf<RulesCmd> run(c.args);
    // Nothing is converted once a rule is broken.
    if (!run.Expect(c.err)) {
      EXPECT_FALSE(run.cmd.labels);
    }
  }

  Parser p{"corvane-cli", "test"};
  RulesCmd& cmd = p.root().Leaf<RulesCmd, Ctx>("r", "Rules.");
  ASSERT_FALSE(p.Parse({"r", "n1", "--no-enabled", "--price", "2", "--enabled", "--all"}).exit_status);
  EXPECT_TRUE(cmd.enabled);  // the last one given
}

// Rules whose members are given only with a value: a text, a list, a
// boolean, a number and a duration.
struct ReadingsCmd {
  std::string name;
  std::optional<std::string> operation;
  bool all = false;
  std::vector<std::string> ids;
  std::optional<int64_t> days;
  Duration since{};
  void Declare(Command& c) {
    c.Arg("name", &name).Optional().Help("ex: a/<id>");
    c.Flag("operation", &operation).Help("Operation name");
    c.Flag("all", &all);
    c.Flag("id", &ids);
    c.Flag("days", &days);
    c.Flag("since", &since);
    c.Exclusive({"name", "operation"}, {}, Given::kNonEmpty);
    c.RequireOne({"name", "operation"}, {}, Given::kNonEmpty);
    c.Exclusive({"all", "id"}, {}, Given::kNonZero);
    c.Exclusive({"days", "since"}, {}, Given::kNonZero);
  }
  errors::Error Run(Ctx&) { return errors::Error(); }
};

TEST(CommandTest, RulesReadGivenAsTheyDeclare) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: the command line is accepted
  };
  for (const Case& c : std::vector<Case>{
           {{"r", "n"}, ""},
           {{"r", ""}, "<name> or --operation is required"},
           {{"r", "", "--operation", "op"}, ""},
           {{"r", "n", "--operation", ""}, ""},
           {{"r", "n", "--operation="}, ""},
           {{"r", "n", "--operation", "op"}, "<name> and --operation can't be used together"},
           {{"r", "n", "--all=false", "--id", "a"}, ""},
           {{"r", "n", "--all", "--id", ""}, ""},
           {{"r", "n", "--all", "--id", "a"}, "--all and --id can't be used together"},
           {{"r", "n", "--days", "0", "--since", "1s"}, ""},
           {{"r", "n", "--days", "2", "--since", "0s"}, ""},
           {{"r", "n", "--days", "2", "--since", "1s"}, "--days and --since can't be used together"},
           // A value that does not convert is a value.
           {{"r", "n", "--days", "x", "--since", "1s"}, "--days and --since can't be used together"},
           // An empty value after "=" is a value a boolean refuses, and the
           // refusal names the flag.
           {{"r", "n", "--all="}, "--all: bool value must be true, 1, yes, false, 0 or no but got \"\""},
           // What the command line gave is escaped.
           {{"r", "n", "--days", "7\x1b[2J"}, "--days: expected a valid int64 but got \"7\\x1b[2J\""},
           {{"r", "n", "--nope\a"}, "The following argument was not expected: --nope\\a"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    OneLeaf<ReadingsCmd> run(c.args);
    // Reading a rule converts nothing into the record.
    if (!run.Expect(c.err) && run.err.find("can't be used together") != std::string::npos) {
      EXPECT_FALSE(run.cmd.days);
    }
  }
}

// A record's own checks, which the parser runs once the fields are set, and
// a switch whose negation has a name of its own.
struct CheckedCmd {
  std::optional<int64_t> days;
  std::optional<bool> on;
  void Declare(Command& c) {
    c.Flag("days", &days);
    c.Flag("enable-x", &on).Negatable("disable-x").Help("Enable X.");
  }
  errors::Error Validate() {
    if (days && *days < 1) return errors::New("--days must be at least 1");
    return errors::Error();
  }
  errors::Error Run(Ctx& ctx) {
    ctx.ran.push_back("checked");
    return errors::Error();
  }
};

TEST(CommandTest, ValidateAndNamedNegations) {
  struct Case {
    std::vector<std::string> args;
    std::string err;             // empty: the command line is accepted
    std::optional<bool> on = {};  // the switch, when accepted
  };
  for (const Case& c : std::vector<Case>{
           {{"r", "--days", "2"}, ""},
           {{"r", "--days", "0"}, "--days must be at least 1"},
           {{"r", "--enable-x"}, "", true},
           {{"r", "--disable-x"}, "", false},
           {{"r", "--enable-x=false"}, "", false},
           {{"r", "--enable-x", "--disable-x"}, "", false},  // the last one given
           {{"r", "--disable-x", "--enable-x"}, "", true},
           {{"r", "--no-enable-x"}, "The following argument was not expected: --no-enable-x"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    OneLeaf<CheckedCmd> run(c.args);
    if (run.Expect(c.err)) {
      EXPECT_EQ(run.cmd.on, c.on);
    }
  }

  Parser p{"corvane-cli", "test"};
  p.root().Leaf<CheckedCmd, Ctx>("r", "Checked.");
  testing::internal::CaptureStdout();
  auto out = p.Parse({"r", "--help"});
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_THAT(help, ::testing::HasSubstr("--enable-x,--disable-x"));
  EXPECT_THAT(help, ::testing::Not(::testing::HasSubstr("[no-]")));
}

// `text` with every run of blanks and line breaks made one blank.
std::string Collapse(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

TEST(CommandTest, HelpShowsTheRules) {
  Parser p{"corvane-cli", "test"};
  p.root().Leaf<RulesCmd, Ctx>("r", "Rules.");
  testing::internal::CaptureStdout();
  p.Parse({"r", "--help"});
  std::string help = Collapse(testing::internal::GetCapturedStdout());
  for (const char* want : {
           "Usage: corvane-cli r [OPTIONS] [<name>] ",
           " <name> Resource name. Cannot be used with --operation. Required unless --operation is given. ",
           // A help that names the exclusion itself gets no second note.
           " --operation <operation> Operation name. Mutually exclusive with the positional name. Required unless "
           "<name> is given. ",
           " --[no-]enabled REQUIRED Whether it is on. ",
           " --price <decimal> REQUIRED Price. ",
           " --all Every one. Cannot be used with --id. Required unless --id is given. ",
           " --clear-labels Remove all labels. Cannot be used with --labels. ",
           " --labels <labels> Labels. Cannot be used with --clear-labels. ",
       }) {
    EXPECT_THAT(help, ::testing::HasSubstr(want));
  }

  // A text without a final period ends before the rule's sentences.
  Parser readings{"corvane-cli", "test"};
  readings.root().Leaf<ReadingsCmd, Ctx>("r", "Rules.");
  testing::internal::CaptureStdout();
  readings.Parse({"r", "--help"});
  help = Collapse(testing::internal::GetCapturedStdout());
  EXPECT_THAT(help, ::testing::HasSubstr(
                        " <name> ex: a/<id>. Cannot be used with --operation. Required unless --operation is given. "));
  EXPECT_THAT(help, ::testing::HasSubstr(" --operation <operation> Operation name. Cannot be used with <name>. "
                                         "Required unless <name> is given. "));
  EXPECT_THAT(help, ::testing::HasSubstr(" --all Cannot be used with --id. "));
}

struct ValuesCmd {
  std::vector<std::string> events;
  std::vector<std::string> kinds;
  KeyValues renames;
  std::string first, second;
  void Declare(Command& c) {
    c.Arg("key", &first).Help("The schema.");
    c.Arg("property", &second).Placeholder("<key>").Help("The property.");
    c.Flag("event", &events).KeepCommas();
    c.Flag("kind", &kinds).KeepCommas().Enum({"a,b", "c"});
    c.Flag("rename", &renames);
  }
  errors::Error Run(Ctx&) { return errors::Error(); }
};

TEST(CommandTest, ListFlagsKeepingCommasAndMapFlags) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> events;
    std::map<std::string, std::string> renames;
  };
  for (const Case& c : std::vector<Case>{
           {{"v", "s", "p"}, {}, {}},
           {{"v", "s", "p", "--event", "view:url,title", "--event", "", "--event", "click"},
            {"view:url,title", "", "click"},
            {}},
           {{"v", "s", "p", "--rename", "a=b;c=d,e;;", "--rename", "a=x=y"}, {}, {{"a", "x=y"}, {"c", "d,e"}}},
           {{"v", "s", "p", "--rename", ""}, {}, {}},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parser p{"corvane-cli", "test"};
    ValuesCmd& cmd = p.root().Leaf<ValuesCmd, Ctx>("v", "Values.");
    ASSERT_FALSE(p.Parse(c.args).exit_status);
    EXPECT_EQ(cmd.events, c.events);
    EXPECT_EQ(cmd.renames.entries, c.renames);
  }

  struct Bad {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Bad& c : std::vector<Bad>{
           {{"v", "s", "p", "--rename", "a=b;oops"}, "--rename: expected <key>=<value> but got \"oops\""},
           {{"v", "s", "p", "--kind", "a"}, "--kind must be one of \"a,b\",\"c\" but got \"a\""},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parser p{"corvane-cli", "test"};
    p.root().Leaf<ValuesCmd, Ctx>("v", "Values.");
    testing::internal::CaptureStderr();
    auto out = p.Parse(c.args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane-cli: error: " + c.err + "\n");
    EXPECT_EQ(out.exit_status, std::optional<int>(kParseFailureStatus));
  }

  // Arguments show their placeholders; two may share one.
  Parser p{"corvane-cli", "test"};
  p.root().Leaf<ValuesCmd, Ctx>("v", "Values.");
  testing::internal::CaptureStdout();
  p.Parse({"v", "--help"});
  std::string help = Collapse(testing::internal::GetCapturedStdout());
  EXPECT_THAT(help, ::testing::HasSubstr("Usage: corvane-cli v [OPTIONS] <key> <key> "));
  EXPECT_THAT(help, ::testing::HasSubstr(" <key> REQUIRED The schema. <key> REQUIRED The property. "));
}

TEST(CommandTest, HiddenLeavesRunButAreLeftOutOfHelp) {
  Parser p{"corvane-cli", "test"};
  Command& account = p.root().Group("account", "Account commands");
  account.Leaf<GetCmd, Ctx>("get", "Get an Account.");
  account.HiddenLeaf<ActivateCmd, Ctx>("activate", "Activate Accounts.");
  testing::internal::CaptureStdout();
  p.Parse({"account", "--help"});
  std::string help = testing::internal::GetCapturedStdout();
  EXPECT_THAT(help, ::testing::HasSubstr("get"));
  EXPECT_THAT(help, ::testing::Not(::testing::HasSubstr("activate")));

  Parser q{"corvane-cli", "test"};
  Command& group = q.root().Group("account", "Account commands");
  ActivateCmd& activate = group.HiddenLeaf<ActivateCmd, Ctx>("activate", "Activate Accounts.");
  auto out = q.Parse({"account", "activate", "1", "2"});
  ASSERT_FALSE(out.exit_status);
  EXPECT_EQ(activate.ids, (std::vector<int32_t>{1, 2}));
}

// A tree declared eagerly or lazily: root flags, a group of two leaves, a
// root leaf between groups, a hidden group and one declaration of two
// groups. `declared` records which declarations ran.
struct TreeRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> path;
  std::string ran;
  Globals g;
};

void DeclareAccount(Command& root) {
  Command& account = root.Group("account", "Account commands");
  account.Leaf<GetCmd, Ctx>("get", "Get an Account.");
  account.Leaf<ActivateCmd, Ctx>("activate", "Activate Accounts.");
}

void DeclarePair(Command& root) {
  root.Group("pair-a", "First of a pair").Leaf<RenameCmd, Ctx>("rename", "Rename.");
  root.Group("pair-b", "Second of a pair").ExtraHelp("Long help of pair-b.").Leaf<GetCmd, Ctx>("get", "Get.");
}

void DeclareSecret(Command& root) {
  root.Group("secret", "Secret commands").Hidden().Leaf<GetCmd, Ctx>("get", "Get.");
}

TreeRun ParseTree(bool lazy, const std::vector<std::string>& args, std::vector<std::string>* declared) {
  TreeRun r;
  Parser parser{"corvane-cli", "test"};
  Command& root = parser.root();
  root.Flag("verbose", &r.g.verbose).Short('v');
  root.Flag("context", &r.g.context).Short('c').Default("default");
  root.Flag("timeout", &r.g.timeout).Default("5s");
  root.Flag("insecure", &r.g.insecure).Hidden();
  root.Flag("profiling", &r.g.profiling).Hidden();
  auto declare = [&](std::vector<std::string> names, void (*fn)(Command&)) {
    auto counted = [declared, names, fn](Command& c) {
      if (declared) declared->push_back(names.front());
      fn(c);
    };
    if (lazy) {
      root.Lazy(names, counted);
    } else {
      counted(root);
    }
  };
  declare({"account"}, DeclareAccount);
  root.Leaf<GetCmd, Ctx>("version", "Print version");
  declare({"pair-a", "pair-b"}, DeclarePair);
  declare({"secret"}, DeclareSecret);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ParseOutcome outcome = parser.Parse(args);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  r.status = outcome.exit_status.value_or(-1);
  r.path = outcome.path;
  return r;
}

TEST(CommandTest, LazyDeclarationsChangeNothingButWhatIsDeclared) {
  struct Case {
    std::vector<std::string> args;
    // The declarations that run; "*" for all of them.
    std::string declared;
  };
  for (const Case& c : std::vector<Case>{
           // The path the words take, past the global flags and their values
           // in every form.
           {{"account", "get", "1"}, "account"},
           {{"-c", "prod", "--timeout=2s", "-vv", "--insecure", "account", "get", "1", "-v"}, "account"},
           {{"-vc", "prod", "--profiling", "cpu", "account", "activate", "1", "2"}, "account"},
           {{"-cprod", "--context", "", "pair-b", "get", "7"}, "pair-a"},
           {{"pair-a", "rename", "x", "y", "--timeout", "1s"}, "pair-a"},
           {{"secret", "get", "3"}, "secret"},
           {{"version", "5"}, ""},
           {{"--timeout", "1s", "version", "1"}, ""},
           {{"account", "get", "1", "--bogus"}, "account"},
           {{"account", "gett", "1"}, "account"},
           {{"account", "get"}, "account"},
           {{"account"}, "account"},
           // Help, words that name no command, words that could be read as a
           // command not declared, anything else unsure: everything.
           {{"--help"}, "*"},
           {{"account", "--help"}, "*"},
           {{"account", "get", "-h"}, "*"},
           {{"-vh"}, "*"},
           {{}, "*"},
           {{"-v"}, "*"},
           {{"acount", "list"}, "*"},
           {{"--bogus", "account", "get", "1"}, "*"},
           {{"-x", "account", "get", "1"}, "*"},
           {{"account", "get", "1", "pair-a"}, "*"},
           {{"version", "secret"}, "*"},
           {{"-c", "secret", "version", "1"}, "*"},
           {{"--timeout", "account", "version", "1"}, "*"},
           {{"account", "get", "--", "1"}, "*"},
           {{"--timeout"}, "*"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> declared;
    TreeRun eager = ParseTree(false, c.args, nullptr);
    TreeRun lazy = ParseTree(true, c.args, &declared);
    EXPECT_EQ(lazy.status, eager.status);
    EXPECT_EQ(lazy.out, eager.out);
    EXPECT_EQ(lazy.err, eager.err);
    EXPECT_EQ(lazy.path, eager.path);
    EXPECT_EQ(lazy.g.verbose.value, eager.g.verbose.value);
    EXPECT_EQ(lazy.g.context, eager.g.context);
    EXPECT_EQ(lazy.g.timeout, eager.g.timeout);
    std::string ran;
    for (const std::string& name : declared) ran += (ran.empty() ? "" : " ") + name;
    EXPECT_EQ(ran, c.declared == "*" ? "account pair-a secret" : c.declared);
  }
  // Help keeps the order of declaration, lazy or not.
  TreeRun help = ParseTree(true, {"--help"}, nullptr);
  EXPECT_THAT(help.out, ::testing::HasSubstr("Subcommands:\n"
                                             "  account                     Account commands\n"
                                             "  version                     Print version\n"
                                             "  pair-a                      First of a pair\n"
                                             "  pair-b                      Second of a pair\n"));
}

TEST(CommandTest, LazyDeclarationMustMakeWhatItNames) {
  auto misdeclared = [] {
    Parser p{"corvane-cli", "test"};
    p.root().Lazy({"account", "extra"}, DeclareAccount);
    p.Parse({"account", "get", "1"});
  };
  EXPECT_DEATH(misdeclared(), "command corvane-cli: declared account where account extra were announced");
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
