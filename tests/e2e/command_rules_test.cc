// What the parser itself refuses, across the groups: flags and arguments that
// exclude each other, pairs of which one must be given, and required flags
// (a negatable boolean among them). Each refusal exits 80 with the parser's
// text and makes no call; the help of the command shows the rule. Some rules
// count an empty or zero value as not given. The root help's description is
// re-flowed to the width.
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

using ::testing::HasSubstr;
namespace v1 = ::corvane::admin::v1alpha;

// One rule broken by a command line.
struct Broken {
  std::vector<std::string> command;  // the words of the command
  std::vector<std::string> rest;     // its arguments and flags
  std::string err;                   // the parser's message
  std::vector<std::string> help;     // what the command's help shows of the rule
  std::map<std::string, std::string> files = {};
};

constexpr char kCannotWithLabels[] = "Cannot be used with --labels.";
constexpr char kCannotWithClearLabels[] = "Cannot be used with --clear-labels.";
constexpr char kLabelsTogether[] = "--clear-labels and --labels can't be used together";

std::vector<Broken> ExclusivePairs() {
  std::vector<Broken> rows = {
      {{"source", "update", "api"}, {"5", "--clear-labels", "--labels", "1"}, kLabelsTogether,
       {kCannotWithLabels, kCannotWithClearLabels}},
      {{"event-schema", "update"},
       {"nodes/n/eventSchemas/buy", "Buy", "[]", "--labels", "x", "--clear-labels"},
       kLabelsTogether,
       {kCannotWithLabels, kCannotWithClearLabels}},
      {{"alpha", "source", "update", "site"}, {"--name", "n", "--clear-labels", "--labels", "a"}, kLabelsTogether,
       {kCannotWithLabels, kCannotWithClearLabels}},
      {{"alpha", "source", "update", "application"}, {"--name", "n", "--labels", "a", "--clear-labels"},
       kLabelsTogether, {kCannotWithLabels, kCannotWithClearLabels}},
      {{"alpha", "integration", "update"},
       {"nodes/n/integrations/i", "--clear-split-test", "--split-test-split", "0.5"},
       "--clear-split-test and --split-test-split can't be used together",
       {"Remove split test configuration. Cannot be used with --split-test-split or --split-test-variant.",
        "Must be used with --split-test-variant. Cannot be used with --clear-split-test."}},
      {{"alpha", "integration", "update"},
       {"nodes/n/integrations/i", "--split-test-variant", "skip_all", "--clear-split-test"},
       "--clear-split-test and --split-test-variant can't be used together",
       {"Must be used with --split-test-split. Cannot be used with --clear-split-test."}},
      // The command's own check, which the parser runs; the flags' help
      // stays their own.
      {{"alpha", "edge-resolve-insight", "list"},
       {"--start-time", "2026-03-01T00:00:00Z", "-d", "3"},
       "--look-back-days cannot be used with --start-time/--end-time",
       {"Start time. --end-time <end-time> End time. --order-by",
        "(exclusive of today, default: 30). Cannot be used with --start-time/--end-time. --page-size"}},
      {{"alpha", "edge-resolve-insight", "list"},
       {"--look-back-days", "3", "--end-time", "2026-03-01T00:00:00Z"},
       "--look-back-days cannot be used with --start-time/--end-time",
       {}},
      {{"alpha", "source", "abort-ingestions"},
       {"nodes/n/sources/s", "-y", "--ingestion", "i/1", "--all"},
       "--all and --ingestion can't be used together",
       {"Abort every pending ingestion of the source. Cannot be used with --ingestion. Required unless --ingestion "
        "is given.",
        "Repeatable. Cannot be used with --all. Required unless --all is given."}},
      {{"alpha", "source", "abort-ingestions"}, {"nodes/n/sources/s", "-y"}, "--all or --ingestion is required", {}},
      {{"alpha", "audience-estimate", "get"},
       {"nodes/n/audienceEstimates/e", "--operation-name", "operations/op1"},
       "exactly one of <name> or --operation-name must be set",
       // The argument's own text ends before the rule's sentences follow.
       {"ex: nodes/exampleCo/audienceEstimates/<id>. Cannot be used with --operation-name. Required unless "
        "--operation-name is given.",
        "Mutually exclusive with the positional name. Required unless <name> is given."}},
      {{"alpha", "audience-estimate", "get"}, {}, "exactly one of <name> or --operation-name must be set", {}},
      {{"alpha", "source", "batch-update"},
       {"[]", "--csv-file", "s.csv"},
       "cannot specify both requests JSON and CSV file",
       {"Mutually exclusive with --csv-file. Required unless --csv-file is given.",
        "Every row creates a SITE source. Required unless <requests-json> is given."},
       {{"s.csv", "display_name,slug,allowed_http_origins\n"}}},
      {{"alpha", "source", "batch-update"}, {}, "either requests JSON or CSV file must be provided", {}},
      {{"trait-schema", "batch-delete"},
       {"a", "b", "--from-file", "defs.json"},
       "provide either trait keys or --from-file, not both",
       {"Trait keys to delete. Cannot be used with --from-file. Required unless --from-file is given.",
        "their keys are deleted. Cannot be used with <key>. Required unless <key> is given."},
       {{"defs.json", R"([{"key": "age"}])"}}},
      {{"trait-schema", "batch-delete"}, {}, "provide either trait keys or --from-file, not both", {}},
  };
  for (const auto& [flag, clear_flag] : std::vector<std::pair<std::string, std::string>>{
           {"--channel", "--clear-channels"}, {"--country", "--clear-countries"}, {"--keyword", "--clear-keywords"}}) {
    rows.push_back({{"alpha", "ad-product", "update"},
                    {"p1", flag, "x", clear_flag},
                    flag + " and " + clear_flag + " can't be used together",
                    {"Cannot be used with " + clear_flag + ".", "Cannot be used with " + flag + "."}});
  }
  rows.push_back({{"alpha", "ad-product", "update"},
                  {"p1", "--clear-pricing", "--pricing-option", "id=a,model=cpm"},
                  "--pricing-option and --clear-pricing can't be used together",
                  {"Replacement pricing option(s). Repeatable. Cannot be used with --clear-pricing.",
                   "Remove all pricing options. Cannot be used with --pricing-option."}});
  return rows;
}

std::vector<Broken> RequiredFlags() {
  const std::vector<std::string> ad_product = {"--display-name", "Home", "--delivery-type", "guaranteed",
                                               "--line-item-type", "gam_standard", "--ad-server", "s"};
  std::vector<Broken> rows = {
      {{"alpha", "audience", "sales-agent-integrations", "update"},
       {"nodes/n/audiences/a/salesAgentIntegrations/pubmatic", "--cpm-price", "1.5"},
       "--enabled is required",
       {"--[no-]enabled REQUIRED Whether this audience opts in", "--cpm-price <decimal> REQUIRED CPM price"}},
      {{"alpha", "audience", "sales-agent-integrations", "update"},
       {"nodes/n/audiences/a/salesAgentIntegrations/pubmatic", "--no-enabled"},
       "--cpm-price is required",
       {}},
      {{"alpha", "edge-events-enrichment", "update"},
       {},
       "--event is required",
       {"--event <event_type>:<prop1>,<prop2> REQUIRED Selection entry."}},
      {{"alpha", "lookalike-audience-model", "create"},
       {"--traits", "nodes/n/traitSchemas/t"},
       "--seed-audience is required",
       {"--seed-audience <seed-audience> REQUIRED", "--traits <traits> REQUIRED"}},
      {{"alpha", "lookalike-audience-model", "create"}, {"--seed-audience", "nodes/n/audiences/a"},
       "--traits is required", {}},
      {{"alpha", "aws-role", "create"},
       {"--use-case", "source"},
       "--accessible-resource-arn is required",
       {"--accessible-resource-arn <accessible-resource-arn> REQUIRED", "--use-case <use-case> REQUIRED"}},
      {{"alpha", "aws-role", "create"}, {"--accessible-resource-arn", "arn:aws:s3:::b"}, "--use-case is required", {}},
      {{"alpha", "service-key", "create"},
       {"nodes/n/serviceAccounts/s"},
       "--key-type is required",
       {"--key-type <key-type> REQUIRED"}},
      {{"alpha", "identifier-type", "batch-update"},
       {"nodes/n/identifierTypes/cid"},
       "--scope is required",
       {"--scope <scope> REQUIRED"}},
  };
  // Each required flag of ad-product create left out in turn.
  for (size_t i = 0; i < ad_product.size(); i += 2) {
    std::vector<std::string> rest;
    for (size_t j = 0; j < ad_product.size(); j += 2) {
      if (j != i) rest.insert(rest.end(), {ad_product[j], ad_product[j + 1]});
    }
    const std::string flag = ad_product[i];
    rows.push_back({{"alpha", "ad-product", "create"},
                    rest,
                    flag + " is required",
                    {flag + " <" + flag.substr(2) + "> REQUIRED"}});
  }
  return rows;
}

TEST(CommandRulesE2ETest, BrokenRulesExit80BeforeAnyCallAndHelpShowsThem) {
  std::vector<GroupCase> cases;
  for (const std::vector<Broken>& rows : {ExclusivePairs(), RequiredFlags()}) {
    for (const Broken& row : rows) {
      std::vector<std::string> args = row.command;
      args.insert(args.end(), row.rest.begin(), row.rest.end());
      std::string name;
      for (const std::string& a : args) name += (name.empty() ? "" : " ") + a;
      // No script and no expected calls: the node must see nothing.
      cases.push_back({.name = name,
                       .args = std::move(args),
                       .status = 80,
                       .err = "corvane-cli: error: " + row.err + "\n",
                       .files = row.files});
      if (!row.help.empty()) cases.push_back(HelpCase(row.command, row.help));
    }
  }
  RunGroupCases(cases);
}

// Rules that count a flag or argument as given only with a value: an empty
// text, an empty list, false and the zero time are none, so the command runs
// on what the other one gives, or the rule refuses it.
TEST(CommandRulesE2ETest, EmptyAndZeroValuesAreNotGiven) {
  constexpr char kEstimate[] = "nodes/n/audienceEstimates/e";
  constexpr char kOneOf[] = "corvane-cli: error: exactly one of <name> or --operation-name must be set\n";
  constexpr char kNoCriterion[] = "corvane-cli: error: --all or --ingestion is required\n";
  const std::vector<std::string> abort = {"alpha", "source", "abort-ingestions", "nodes/n/sources/s", "-y"};
  auto abort_with = [&abort](std::vector<std::string> more) {
    std::vector<std::string> args = abort;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  RunGroupCases({
      {.name = "an empty estimate name is none",
       .args = {"alpha", "audience-estimate", "get", ""},
       .status = 80,
       .err = kOneOf},
      {.name = "an empty estimate name beside an operation: the operation is read",
       .args = {"alpha", "audience-estimate", "get", "", "--operation-name", "operations/op1"},
       .script = {Returns(V1("GetAudienceEstimateOperation"), std::string("name: \"") + kEstimate + "\"")},
       .sent = {{V1("GetAudienceEstimateOperation"), R"(name: "operations/op1")"}},
       .out = std::nullopt},
      {.name = "an empty operation name beside an estimate: the estimate is read",
       .args = {"alpha", "audience-estimate", "get", kEstimate, "--operation-name", ""},
       .script = {Returns(V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\"")},
       .sent = {{V1("GetAudienceEstimate"), std::string("name: \"") + kEstimate + "\""}},
       .out = std::nullopt},
      {.name = "empty requests JSON is none",
       .args = {"alpha", "source", "batch-update", ""},
       .status = 80,
       .err = "corvane-cli: error: either requests JSON or CSV file must be provided\n"},
      {.name = "empty requests JSON beside a CSV file: the file is uploaded",
       .args = {"alpha", "source", "batch-update", "", "--csv-file", "s.csv"},
       .script = {OnNode([](fakenode::FakeNode& node) {
         node.Push(V0("ClaimUploadUrl"),
                   fakenode::Reply::Of(*FromText("admin.ClaimUploadUrlResponse",
                                                 "temporary_url { url: \"" + node.http_url() +
                                                     "/upload/t1\" } token: \"tok1\"")));
       })},
       .sent = {{V0("ClaimUploadUrl"), R"(media_type: "text/plain")"},
                {V1("BatchUpdateSources"), R"(file_token { token: "tok1" })"}},
       .out = "{}\n",
       .files = {{"s.csv", "display_name,slug,allowed_http_origins\n"}}},
      // Each run that passes the rule sends exactly one criterion.
      {.name = "an empty --ingestion is no criterion", .args = abort_with({"--ingestion", ""}), .status = 80,
       .err = kNoCriterion},
      {.name = "--all=false is no criterion", .args = abort_with({"--all=false"}), .status = 80,
       .err = kNoCriterion},
      {.name = "--all=false beside named ingestions: those are aborted",
       .args = abort_with({"--all=false", "--ingestion", "i/1"}),
       .sent = {{V1("AbortSourceIngestions"), R"(name: "nodes/n/sources/s" ingestions_list { ingestions: "i/1" })"}},
       .out = "{}\n"},
      {.name = "an empty --ingestion beside --all: all are aborted",
       .args = abort_with({"--all", "--ingestion", ""}),
       .sent = {{V1("AbortSourceIngestions"), R"(name: "nodes/n/sources/s" abort_all: true)"}},
       .out = "{}\n"},
      {.name = "the zero start time is no window: the look-back days are used",
       .args = {"alpha", "edge-resolve-insight", "list", "-d", "7", "--start-time", "0001-01-01T00:00:00Z"},
       .sent = {{V1("ListEdgeResolveInsights"), std::nullopt}},
       .out = "{}\n",
       .check =
           [](const GroupRun& run) {
             ASSERT_EQ(run.calls.size(), 1u);
             const auto& query = run.calls[0].Request<v1::ListEdgeResolveInsightsRequest>()->query();
             // Seven local days up to one nanosecond before today (a day
             // may be an hour short or long).
             const int64_t span = query.end_time().seconds() + 1 - query.start_time().seconds();
             EXPECT_EQ(query.end_time().nanos(), 999999999);
             EXPECT_GE(span, 7 * 86400 - 3600);
             EXPECT_LE(span, 7 * 86400 + 3600);
           }},
  });
}

// The lines of the root help's description, up to the usage line.
std::vector<std::string> DescriptionLines(const std::string& help) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line) && !line.starts_with("Usage:");) lines.push_back(line);
  return lines;
}

TEST(CommandRulesE2ETest, RootHelpDescriptionIsReflowedToTheWidth) {
  for (size_t width : {80, 60}) {
    SCOPED_TRACE("width " + std::to_string(width));
    fakenode::CliRunner cli;
    cli.SetEnv("COLUMNS", std::to_string(width));
    auto r = cli.Run({"--help"});
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->status, 0) << r->err;
    const std::vector<std::string> lines = DescriptionLines(r->out);
    ASSERT_GT(lines.size(), 5u);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      EXPECT_LE(line.size(), width) << line;
      // No line ends short of a word the next line of its paragraph starts
      // with.
      if (i + 1 < lines.size() && !line.empty() && !lines[i + 1].empty()) {
        const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
        EXPECT_GT(line.size() + 1 + next_word.size(), width) << line << " | " << lines[i + 1];
      }
      text += (line.empty() ? "\n" : line + " ");
    }
    // The words as written, in order.
    EXPECT_THAT(text, HasSubstr("Corvane YQW administration CLI interface. \ncorvane-cli is a utility to interact "
                                "with an corvane YQW from the command line. Most operation performed from the web "
                                "administration portal can be done with this utility. \nIn order to effectively "
                                "use the CLI, you must first create an account and login. If the CLI interface is "
                                "meant to be use in a scripting layer, consider using a service account with a "
                                "session token. You can find more information by invoking 'corvane-cli login "
                                "--help' or by reading https://docs.corvane.io/cli/usage "));
  }
}

}  // namespace
}  // namespace corvane::tests::e2e
