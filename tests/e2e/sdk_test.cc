// End-to-end tests of `alpha sdk-build`: the local render and bundle against
// a small web SDK package of our own (sdk_testdata/packages), run with the
// real esbuild and the script run under node, and the builds on the node.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/corvane-cli/cli/commands/alpha/sdk_build/bundle.h"
#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRender[] = {"alpha", "sdk-build", "render"};

std::vector<std::string> Render(std::vector<std::string> more) {
  std::vector<std::string> args(std::begin(kRender), std::end(kRender));
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path();
}

// The package directory holding the test web SDK.
std::string Packages() { return (SourceDir() / "tests/e2e/sdk_testdata/packages").string(); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The line of the rendered wrapper that injects the configuration.
std::string Injected(const std::string& json) { return "} = JSON.parse('" + json + "');\n"; }

std::string DefaultJson(const std::string& host) {
  return R"({"host":")" + host +
         R"(","site":"example-site","node":"example-node","timeout":"1000","prebidAnalyticsSample":0.1,)"
         R"("analyticsSample":0.1})";
}

// A file of exactly `size` bytes holding {"HOST":"h"} and blanks.
std::string PaddedConfig(size_t size) {
  std::string head = R"({"HOST":"h")";
  return head + std::string(size - head.size() - 1, ' ') + "}";
}

std::function<void(const GroupRun&)> OutHas(std::vector<std::string> present, std::vector<std::string> absent = {}) {
  return [present, absent](const GroupRun& run) {
    for (const std::string& s : present) EXPECT_THAT(run.result.out, HasSubstr(s));
    for (const std::string& s : absent) EXPECT_THAT(run.result.out, Not(HasSubstr(s)));
  };
}

TEST(SdkBuildRenderE2ETest, TemplateOnly) {
  RunGroupCases({
      {.name = "defaults, the whole page",
       .args = Render({"--template-only"}),
       .out = ReadText(SourceDir() / "tests/e2e/sdk_testdata/default_wrapper.ts")},
      {.name = "a host flag; only the features asked for",
       .args = Render({"--template-only", "--host", "h.example"}),
       .out = std::nullopt,
       .check = OutHas({Injected(DefaultJson("h.example")), "buildRTD("},
                       {"installGPTSecureSignals", "isBot", "setupAB", "initContextual", "checkSourceExists"})},
      {.name = "features asked for by flags",
       .args = Render({"--template-only", "--enable-secure-signals", "--enable-contextual", "--eid-delivery", "ppid",
                       "--geo-routing", "multi-region", "--prebid-global", "myPbjs", "--integration", "web",
                       "--tcfeu-vendor-id", "42"}),
       .out = std::nullopt,
       .check = OutHas({Injected(R"({"host":"edge.example.com","site":"example-site","node":"example-node",)"
                                 R"("integration":"web","timeout":"1000","prebidGlobal":"myPbjs",)"
                                 R"("tcfeuVendorID":"42","prebidAnalyticsSample":0.1,"analyticsSample":0.1})"),
                        "sdk.installGPTSecureSignals();", "initContextual: true,", "mergeIntoPubProvidedId",
                        "getGeoRouting(corvane.countryCode)"},
                       {"buildRTD", "isBot"})},
      {.name = "timeouts: none at 0s, whole milliseconds otherwise",
       .args = Render({"--template-only", "--sdk-timeout", "0s", "--prebid-analytics-sample", "0",
                       "--enable-analytics"}),
       .out = std::nullopt,
       .check = OutHas({Injected(R"({"host":"edge.example.com","site":"example-site","node":"example-node",)"
                                 R"("prebidAnalyticsSample":0,"analyticsSample":0.1})"),
                        "bootstrapPrebidAnalytics("},
                       {"CorvanePrebidAnalyticsV1"})},
      {.name = "1500us is 1 millisecond; an unset prebid sample keeps the prebid analytics part",
       .args = Render({"--template-only", "--sdk-timeout", "1500us", "--enable-analytics"}),
       .out = std::nullopt,
       .check = OutHas({R"("timeout":"1","prebidAnalyticsSample":0.1)", "CorvanePrebidAnalyticsV1"})},
      {.name = "a rate out of range",
       .args = Render({"--template-only", "--prebid-analytics-sample", "1.5"}),
       .status = 1,
       .err = "corvane-cli: error: build template data: invalid prebid analytics sample 1.5, want a rate between 0 "
              "and 1\n"},
      {.name = "modes are checked",
       .args = Render({"--template-only", "--eid-delivery", "RTD"}),
       .status = 1,
       .err = "corvane-cli: error: invalid eid_delivery \"RTD\", want one of none, rtd, ppid\n"},
      {.name = "a bad timeout",
       .args = Render({"--template-only", "--from-file", "c.json"}),
       .status = 1,
       .err = "corvane-cli: error: parse timeout: time: invalid duration \"soon\"\n",
       .files = {{"c.json", R"({"host":"h","timeout":"soon"})"}}},
  });
}

TEST(SdkBuildRenderE2ETest, ConfigurationFile) {
  RunGroupCases({
      {.name = "a file of exactly 1 MiB is read; keys match in any case",
       .args = Render({"--template-only", "--from-file", "big.json"}),
       .out = std::nullopt,
       .files = {{"big.json", PaddedConfig(1048576)}},
       .check = OutHas({Injected(R"({"host":"h","site":"","node":"","prebidAnalyticsSample":0.1,)"
                                 R"("analyticsSample":0.1})"),
                        "buildRTD("})},
      {.name = "one byte more is refused",
       .args = Render({"--template-only", "--from-file", "big.json"}),
       .status = 1,
       .err = "corvane-cli: error: config file big.json is 1048577 bytes, over the 1048576 byte limit\n",
       .files = {{"big.json", PaddedConfig(1048577)}}},
      {.name = "an unknown key",
       .args = Render({"--template-only", "--from-file", "c.json"}),
       .status = 1,
       .err = "corvane-cli: error: parse config file: json: unknown field \"hots\"\n",
       .files = {{"c.json", R"({"hots":"h"})"}}},
      {.name = "null",
       .args = Render({"--template-only", "--from-file", "c.json"}),
       .status = 1,
       .err = "corvane-cli: error: config file c.json holds no JSON object\n",
       .files = {{"c.json", "null"}}},
      {.name = "a second object",
       .args = Render({"--template-only", "--from-file", "c.json"}),
       .status = 1,
       .err = "corvane-cli: error: config file c.json has trailing content after the JSON object\n",
       .files = {{"c.json", "{\"host\":\"h\"}\n{}"}}},
      {.name = "the file alone: flags are not used, a missing site is empty, modes default",
       .args = Render({"--template-only", "--from-file", "c.json", "--site", "flag-site", "--node", "flag-node",
                       "--enable-bot-detection"}),
       .out = std::nullopt,
       .files = {{"c.json", "{\"host\":\"h\",\"node\":\"it's \\\\ \\\"n\\\"\",\"timeout\":\"2s\"}\n  \n"}},
       .check = OutHas({Injected(R"({"host":"h","site":"","node":"it\u0027s \u005c\u005c \u005c"n\u005c"",)"
                                 R"("timeout":"2000","prebidAnalyticsSample":0.1,"analyticsSample":0.1})"),
                        "buildRTD("},
                       {"flag-site", "isBot"})},
      {.name = "a file that does not exist is refused by the parser",
       .args = Render({"--template-only", "--from-file", "missing.json"}),
       .status = 80,
       .err = std::nullopt},
      {.name = "a path under ~ is read from the home folder",
       .args = Render({"--template-only", "--from-file", "~/c.json"}),
       .out = std::nullopt,
       .files = {{"c.json", R"({"host":"h"})"}},
       .check = OutHas({"buildRTD("})},
      {.name = "a directory is no regular file",
       .args = Render({"--template-only", "--from-file", "."}),
       .status = 1,
       .err = "corvane-cli: error: config file . is not a regular file\n"},
  });
}

// Runs the script under node with a bare window and returns what the SDK
// stand-in recorded, as JSON, and the version and site it ended up with.
std::string RunScript(const std::string& script, const fs::path& dir) {
  fs::path file = dir / "page.js";
  std::ofstream(file, std::ios::binary)
      << "globalThis.window = globalThis;\nglobalThis.addEventListener = () => {};\n"
      << script
      << "\n;setTimeout(() => console.log(JSON.stringify({version: window.corvane.instance.wrapperVersion, site: "
         "window.corvane.instance.options.site, node: window.corvane.instance.options.node, host: "
         "window.corvane.instance.options.host, record: globalThis.__corvaneRecord})), 0);\n";
  auto run = cli::commands::RunProgram(lib::context::Background(), {"node", file.string()});
  EXPECT_TRUE(run) << run.error().Message();
  if (!run) return "";
  EXPECT_EQ(run->status, 0) << run->err;
  return run->out;
}

TEST(SdkBuildRenderE2ETest, BundlesAgainstThePackage) {
  const std::string kTip =
      "Tip: use --template-only to see the rendered TypeScript before bundling and minification.\n\n";
  fs::path scratch = fs::temp_directory_path() / ("sdk-e2e-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "project" / "node_modules");
  fs::create_directories(scratch / "empty");
  const std::string project = (scratch / "project").string();
  const std::string empty = (scratch / "empty").string();
  RunGroupCases({
      {.name = "a minified script holding the installed version",
       .args = Render({"--node-modules", Packages(), "--site", "it's \\ a \"site\"", "--enable-gam-reporting"}),
       .out = std::nullopt,
       .err = kTip,
       .check =
           [&](const GroupRun& run) {
             const std::string& js = run.result.out;
             EXPECT_TRUE(js.starts_with("(()=>{")) << js.substr(0, 40);
             EXPECT_THAT(js, Not(HasSubstr("\n  ")));  // minified
             EXPECT_THAT(js, HasSubstr("9.8.7-test"));
             EXPECT_EQ(RunScript(js, scratch),
                       R"({"version":"9.8.7-test","site":"it's \\ a \"site\"","node":"example-node",)"
                       R"("host":"edge.example.com","record":["try-identify loaded","persistFlagsFromURL )"
                       R"(corvaneResolveTD","SkipTargetingForBots","new CorvaneSDK example-node","buildRTD true",)"
                       R"("SDK initialized","TargetingOncePerSession","refreshStaleUid2sFromCache it's \\ a \"site\"",)"
                       R"("setGAMSignalEnrichment {\"control\":false,\"enriched\":false}"]})"
                       "\n");
           }},
      {.name = "a given version may hold anything; every feature bundles",
       .args = Render({"--node-modules", Packages(), "--sdk-wrapper-version", "1\"2\\3\x01",
                       "--enable-secure-signals", "--enable-bot-detection", "--enable-analytics", "--enable-split-test",
                       "--enable-source-check", "--enable-contextual", "--geo-routing", "multi-region",
                       "--eid-delivery", "ppid"}),
       .out = std::nullopt,
       .err = kTip,
       .check =
           [&](const GroupRun& run) {
             EXPECT_THAT(RunScript(run.result.out, scratch),
                         HasSubstr(R"({"version":"1\"2\\3\u0001","site":"example-site")"));
           }},
      {.name = "without --node-modules",
       .args = Render({}),
       .status = 1,
       .err = "corvane-cli: error: --node-modules is required to bundle; pass the node_modules directory holding "
              "@corvane/web-sdk, or use --template-only\n"},
      {.name = "a configuration error comes before the package directory",
       .args = Render({"--geo-routing", "global"}),
       .status = 1,
       .err = "corvane-cli: error: invalid geo_routing \"global\", want one of regional, multi-region\n"},
      {.name = "a project root instead of its package directory",
       .args = Render({"--node-modules", project}),
       .status = 1,
       .err = "corvane-cli: error: " + project + " holds no @corvane/web-sdk; pass " + project +
              "/node_modules instead\n"},
      {.name = "a folder without the package",
       .args = Render({"--node-modules", empty + "/"}),
       .status = 1,
       .err = "corvane-cli: error: read " + empty + "/@corvane/web-sdk/package.json: open " + empty +
              "/@corvane/web-sdk/package.json: no such file or directory\n"},
  });
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// Copies the test package into `dir` and applies `change` to the copy.
std::string PackageCopy(const fs::path& dir, const std::function<void(const fs::path& sdk)>& change) {
  fs::create_directories(dir);
  fs::copy(Packages(), dir, fs::copy_options::recursive);
  change(dir / "@corvane" / "web-sdk");
  return dir.string();
}

TEST(SdkBuildRenderE2ETest, BundlerFailuresAndTheVersionField) {
  fs::path scratch = fs::temp_directory_path() / ("sdk-e2e-fail-" + std::to_string(::getpid()));
  std::string unresolved = PackageCopy(scratch / "unresolved", [](const fs::path& sdk) {
    fs::remove(sdk / "lib/dist/addons/commands.js");
    fs::remove(sdk / "lib/dist/core/identify-tokenize.js");
  });
  auto with_metadata = [&](const std::string& name, const std::string& metadata) {
    return PackageCopy(scratch / name, [&](const fs::path& sdk) {
      std::ofstream(sdk / "package.json", std::ios::binary) << metadata;
    });
  };
  std::string bare_v = with_metadata("bare-v", R"({"main":"lib/dist/index.js","Version":"v"})");
  std::string no_version = with_metadata("no-version", R"({"main":"lib/dist/index.js"})");
  std::string bad_json = with_metadata("bad-json", R"({"version": 7})");
  std::string endless = PackageCopy(scratch / "endless", [](const fs::path& sdk) {
    fs::remove(sdk / "package.json");
    fs::create_symlink("/dev/zero", sdk / "package.json");
  });
  RunGroupCases({
      {.name = "every unresolved import, joined",
       .args = Render({"--node-modules", unresolved}),
       .status = 1,
       .err = "corvane-cli: error: esbuild failed: Could not resolve "
              "\"@corvane/web-sdk/lib/dist/addons/commands\"; Could not resolve "
              "\"@corvane/web-sdk/lib/dist/core/identify-tokenize\"\n"},
      {.name = "a version that is the letter v alone",
       .args = Render({"--node-modules", bare_v}),
       .status = 1,
       .err = "corvane-cli: error: " + bare_v + "/@corvane/web-sdk/package.json has no version field\n"},
      {.name = "no version at all",
       .args = Render({"--node-modules", no_version}),
       .status = 1,
       .err = "corvane-cli: error: " + no_version + "/@corvane/web-sdk/package.json has no version field\n"},
      {.name = "a version that is no text",
       .args = Render({"--node-modules", bad_json}),
       .status = 1,
       .err = "corvane-cli: error: parse " + bad_json +
              "/@corvane/web-sdk/package.json: json: cannot unmarshal number into field \"version\" of type "
              "string\n"},
      {.name = "a metadata file without end",
       .args = Render({"--node-modules", endless}),
       .status = 1,
       .err = "corvane-cli: error: read " + endless + "/@corvane/web-sdk/package.json: package file " + endless +
              "/@corvane/web-sdk/package.json is over the 1048576 byte limit\n",
       .check = [](const GroupRun& run) { EXPECT_LT(run.result.max_rss_kib, 100 * 1024); }},
  });

  // Nothing is left in the temporary directory, after success or failure.
  fs::path tmp = scratch / "tmp";
  fs::create_directories(tmp);
  auto node = fakenode::FakeNode::Start();
  ASSERT_TRUE(node) << node.error().Message();
  fakenode::CliRunner cli;
  cli.SetEnv("TMPDIR", tmp.string());
  GroupRun ok = RunAgainst(**node, cli, Render({"--node-modules", Packages()}));
  EXPECT_EQ(ok.result.status, 0) << ok.result.err;
  GroupRun failed = RunAgainst(**node, cli, Render({"--node-modules", unresolved}));
  EXPECT_EQ(failed.result.status, 1);
  EXPECT_TRUE(fs::is_empty(tmp));
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

TEST(SdkBuildE2ETest, HelpTexts) {
  RunGroupCases({
      HelpCase({"alpha", "sdk-build"},
           {"SDK build commands.", "Create a new SDK build.", "Render a bundle config locally without publishing it.",
            "Get a specific SDK build.", "List SDK builds for an integration.", "Promote an SDK build to primary."}),
      HelpCase({"alpha", "sdk-build", "render"},
           {"--sdk-timeout <sdk-timeout>=1s", "Timeout for SDK operations.", "--prebid-global pbjs",
            "The Prebid global variable name.", "--enable-secure-signals", "--enable-bot-detection",
            "--enable-analytics", "Verify the source is provisioned before targeting.",
            "Fetch contextual segments for the page.",
            "Hold a share of visitors back from enrichment to measure uplift.",
            "Set the signal-enrichment reporting key-value in GAM.",
            "Share of auctions reported to prebid analytics (0 to 1, 0 turns it off). Unset takes the default rate.",
            "Share of auctions reported to product analytics (0 to 1, 0 turns it off). Unset takes the default rate.",
            "How resolved identifiers reach Prebid bidders (none, rtd or ppid).",
            "Geo routing strategy (regional or multi-region).", "Edge host.",
            "--site <site>=example-site", "Site slug. A published build always uses \"default\".",
            "--node <node>=example-node", "Node slug.", "Integration slug.", "TCF EU vendor ID.", "TCF CA vendor ID.",
            "Show rendered TypeScript instead of compiled JS.",
            "Path to the node_modules directory holding @corvane/web-sdk. Required unless --template-only.",
            "Path to a bundle config JSON. Overrides the flags."}),
      HelpCase({"alpha", "sdk-build", "create"},
           {"Parent integration resource name. ex: nodes/my-node/integrations/00000000-0000-0000-0000-000000000000",
            "Publish as the primary (unversioned) file.", "Wait for the build to complete.",
            "Path to a bundle config JSON. Overrides the config flags; parent, host and --is-primary stay on the "
            "command line.",
            "Write an example JSON config file to the given path and exit.", "-f,--force",
            "Overwrite the config file if it already exists (used with --config).", "--sdk-timeout"}),
      HelpCase({"alpha", "sdk-build", "get"},
           {"SDK build resource name. ex: "
            "nodes/my-node/integrations/00000000-0000-0000-0000-000000000000/sdkBuilds/20260409-abc123"}),
      HelpCase({"alpha", "sdk-build", "list"},
           {"Maximum number of SDK builds to return.", "Token from a previous list call to fetch the next page.",
            "--order-by create_time desc",
            "Sort order. Supported fields: create_time, update_time, status. Append ' desc' for descending."}),
      HelpCase({"alpha", "sdk-build", "promote"}, {"Wait for the promoted build to be re-published."}),
      {.name = "the group is hidden from the help of alpha",
       .args = {"alpha", "--help"},
       .out = std::nullopt,
       .check =
           [](const GroupRun& run) {
             EXPECT_THAT(run.result.out, HasSubstr("Integration commands."));
             EXPECT_THAT(run.result.out, Not(HasSubstr("sdk-build")));
           }},
  });
}

// A build as the node answers it.
std::string Build(const std::string& status) {
  return R"(name: "nodes/n/integrations/i/sdkBuilds/b1" status: )" + status + R"( version: "20260409-abc")";
}

std::string BuildJson(const std::string& status) {
  return "{\n  \"name\": \"nodes/n/integrations/i/sdkBuilds/b1\",\n  \"status\": \"" + status +
         "\",\n  \"version\": \"20260409-abc\"\n}\n";
}

constexpr char kWaiting[] = "Waiting for build nodes/n/integrations/i/sdkBuilds/b1 ...\n";
constexpr char kGetB1[] = R"(name: "nodes/n/integrations/i/sdkBuilds/b1")";

TEST(SdkBuildE2ETest, Commands) {
  const std::string parent = "nodes/n/integrations/i";
  RunGroupCases({
      {.name = "create from flags",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--sdk-timeout", "1500ms", "--enable-analytics",
                "--prebid-analytics-sample", "0", "--is-primary", "--geo-routing", "multi-region", "--eid-delivery",
                "none", "--prebid-global", "pb"},
       .script = {Returns(V1("CreateSDKBuild"), Build("PENDING"))},
       .sent = {{V1("CreateSDKBuild"),
                 R"(parent: "nodes/n/integrations/i" sdk_build { config { host: "edge.h" timeout { seconds: 1 )"
                 R"(nanos: 500000000 } prebid_global: "pb" enable_analytics: true is_primary: true )"
                 R"(geo_routing: MULTI_REGION eid_delivery: NONE prebid_analytics_sample: 0 } })"}},
       .out = BuildJson("PENDING")},
      {.name = "create: 0s sends no timeout; modes default",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--sdk-timeout", "0s"},
       .sent = {{V1("CreateSDKBuild"), R"(parent: "nodes/n/integrations/i" sdk_build { config { host: "edge.h" )"
                                       R"(geo_routing: REGIONAL eid_delivery: RTD } })"}},
       .out = "{}\n"},
      {.name = "create from a file: its host; server-supplied keys are named and not sent",
       .args = {"alpha", "sdk-build", "create", parent, "ignored.host", "--from-file", "c.json", "--is-primary",
                "--enable-secure-signals"},
       .sent = {{V1("CreateSDKBuild"),
                 R"(parent: "nodes/n/integrations/i" sdk_build { config { host: "file.host" timeout { seconds: 2 } )"
                 R"(is_primary: true geo_routing: REGIONAL eid_delivery: PPID analytics_sample: 0.5 } })"}},
       .out = "{}\n",
       .err = "Ignoring node, site: the server supplies them when it builds the bundle.\n",
       .files = {{"c.json", R"({"host":"file.host","site":"s","node":"n","timeout":"2s","eid_delivery":"ppid",)"
                            R"("analytics_sample":0.5})"}}},
      {.name = "create from a file without a host",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--from-file", "c.json"},
       .status = 1,
       .err = "corvane-cli: error: host is required (as an argument or in --from-file)\n",
       .files = {{"c.json", R"({"site":"s"})"}}},
      {.name = "create without a parent",
       .args = {"alpha", "sdk-build", "create"},
       .status = 1,
       .err = "corvane-cli: error: parent is required\n"},
      {.name = "create with a bad timeout",
       .args = {"alpha", "sdk-build", "create", parent, "--from-file", "c.json"},
       .status = 1,
       .err = "corvane-cli: error: parse timeout: time: unknown unit \"x\" in duration \"1x\"\n",
       .files = {{"c.json", R"({"host":"h","timeout":"1x"})"}}},
      {.name = "create --wait on a build already published prints it once",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--wait"},
       .script = {Returns(V1("CreateSDKBuild"), Build("PENDING")), Returns(V1("GetSDKBuild"), Build("PUBLISHED"))},
       .sent = {{V1("CreateSDKBuild"), std::nullopt}, {V1("GetSDKBuild"), kGetB1}},
       .out = BuildJson("PUBLISHED"),
       .err = kWaiting,
       .check =
           [](const GroupRun& run) {
             // The status call ends with the wait, not with --timeout.
             ASSERT_EQ(run.calls.size(), 2u);
             EXPECT_TRUE(run.calls[0].deadline.has_value());
             ASSERT_TRUE(run.calls[1].deadline.has_value());
             auto left = *run.calls[1].deadline - std::chrono::system_clock::now();
             EXPECT_GT(left, std::chrono::seconds(500));
             EXPECT_LE(left, std::chrono::seconds(605));  // the transport rounds deadlines up a little
           }},
      {.name = "a build that is still building is asked again",
       .args = {"alpha", "sdk-build", "promote", "nodes/n/integrations/i/sdkBuilds/b1", "--wait"},
       .script = {Returns(V1("PromoteSDKBuild"), Build("PENDING")), Returns(V1("GetSDKBuild"), Build("BUILDING")),
                  Returns(V1("GetSDKBuild"), Build("PUBLISHED"))},
       .sent = {{V1("PromoteSDKBuild"), kGetB1}, {V1("GetSDKBuild"), kGetB1}, {V1("GetSDKBuild"), kGetB1}},
       .out = BuildJson("PUBLISHED"),
       .err = kWaiting},
      {.name = "a failed build is printed, then fails the command",
       .args = {"alpha", "sdk-build", "promote", "nodes/n/integrations/i/sdkBuilds/b1", "--wait"},
       .script = {Returns(V1("PromoteSDKBuild"), Build("PENDING")), Returns(V1("GetSDKBuild"), Build("FAILED"))},
       .sent = {{V1("PromoteSDKBuild"), kGetB1}, {V1("GetSDKBuild"), kGetB1}},
       .out = BuildJson("FAILED"),
       .status = 1,
       .err = std::string(kWaiting) + "corvane-cli: error: SDK build failed\n"},
      {.name = "a cancelled build",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--wait"},
       .script = {Returns(V1("CreateSDKBuild"), Build("PENDING")), Returns(V1("GetSDKBuild"), Build("CANCELLED"))},
       .sent = {{V1("CreateSDKBuild"), std::nullopt}, {V1("GetSDKBuild"), kGetB1}},
       .out = BuildJson("CANCELLED"),
       .status = 1,
       .err = std::string(kWaiting) + "corvane-cli: error: SDK build was cancelled\n"},
      {.name = "a failed status call ends the wait",
       .args = {"alpha", "sdk-build", "create", parent, "edge.h", "--wait"},
       .script = {Returns(V1("CreateSDKBuild"), Build("PENDING")),
                  Fails(V1("GetSDKBuild"), grpc::Status(grpc::StatusCode::NOT_FOUND, "gone"))},
       .sent = {{V1("CreateSDKBuild"), std::nullopt}, {V1("GetSDKBuild"), kGetB1}},
       .status = 1,
       .err = std::string(kWaiting) + "corvane-cli: error: NotFound: gone\n"},
      {.name = "promote without waiting",
       .args = {"alpha", "sdk-build", "promote", "nodes/n/integrations/i/sdkBuilds/b1"},
       .script = {Returns(V1("PromoteSDKBuild"), Build("PENDING"))},
       .sent = {{V1("PromoteSDKBuild"), kGetB1}},
       .out = BuildJson("PENDING")},
      {.name = "get",
       .args = {"alpha", "sdk-build", "get", "nodes/n/integrations/i/sdkBuilds/b1"},
       .script = {Returns(V1("GetSDKBuild"), Build("PUBLISHED"))},
       .sent = {{V1("GetSDKBuild"), kGetB1}},
       .out = BuildJson("PUBLISHED")},
      {.name = "list",
       .args = {"alpha", "sdk-build", "list", parent, "--page-size", "2", "--order-by", "create_time desc"},
       .script = {Returns(V1("ListSDKBuilds"), R"(next_page_token: "p2" total_size: 3)")},
       .sent = {{V1("ListSDKBuilds"), R"(parent: "nodes/n/integrations/i" page_size: 2 order_by: "create_time desc")"}},
       .out = "{\n  \"next_page_token\": \"p2\",\n  \"total_size\": 3\n}\n"},
  });
}

TEST(SdkBuildE2ETest, ExampleConfig) {
  const std::string kExample = ReadText(SourceDir() / "tests/e2e/sdk_testdata/example_config.json");
  RunGroupCases({
      {.name = "only the example is written, whatever else is given",
       .args = {"alpha", "sdk-build", "create", "--config", "ex.json", "--from-file", "c.json", "--eid-delivery", "x"},
       .out = "Wrote example config to ex.json\n",
       .files = {{"c.json", "not json"}}},
      {.name = "an existing path needs --force",
       .args = {"alpha", "sdk-build", "create", "--config", "ex.json"},
       .status = 1,
       .err = "corvane-cli: error: file ex.json already exists, use --force to overwrite\n",
       .files = {{"ex.json", "mine"}}},
      {.name = "a file that cannot be created",
       .args = {"alpha", "sdk-build", "create", "--config", "no/such/dir.json"},
       .status = 1,
       .err = "corvane-cli: error: create config file: open no/such/dir.json: no such file or directory\n"},
      {.name = "--force overwrites",
       .args = {"alpha", "sdk-build", "create", "--config", "ex.json", "-f"},
       .out = "Wrote example config to ex.json\n",
       .files = {{"ex.json", "mine"}}},
  });
  // The file's content, and what the two refusals leave.
  auto node = fakenode::FakeNode::Start();
  ASSERT_TRUE(node) << node.error().Message();
  fakenode::CliRunner cli;
  std::ofstream(cli.home() / "kept.json") << "mine";
  GroupRun refused = RunAgainst(**node, cli, {"alpha", "sdk-build", "create", "--config", "kept.json"});
  EXPECT_EQ(refused.result.status, 1);
  EXPECT_EQ(ReadText(cli.home() / "kept.json"), "mine");
  GroupRun written = RunAgainst(**node, cli, {"alpha", "sdk-build", "create", "--config", "new.json"});
  EXPECT_EQ(written.result.status, 0) << written.result.err;
  EXPECT_EQ(ReadText(cli.home() / "new.json"), kExample);
  GroupRun forced = RunAgainst(**node, cli, {"alpha", "sdk-build", "create", "--config", "kept.json", "--force"});
  EXPECT_EQ(forced.result.status, 0) << forced.result.err;
  EXPECT_EQ(ReadText(cli.home() / "kept.json"), kExample);
}

}  // namespace
}  // namespace corvane::tests::e2e
