// Table-driven end-to-end tests of command groups: each case runs the real
// corvane-cli binary once against a fresh fake node and checks what the node
// received and what the command printed.
//
//   RunGroupCases({
//       {.name = "get",
//        .args = {"account", "get", "42"},
//        .script = {Returns(V0("GetAccount"), R"(id: 42 name: "ann")")},
//        .sent = {{V0("GetAccount"), "id: 42 view: ACCOUNT_VIEW_BASIC"}},
//        .out = "{\n  \"id\": 42,\n  \"name\": \"ann\"\n}\n"},
//   });
//
// Replies and expected requests are written in protobuf text format and
// typed by the method. The expected requests are every call the node saw,
// in order: a case that expects none checks that nothing was sent.
#ifndef CORVANE_TESTS_E2E_GROUP_TEST_HARNESS_H_
#define CORVANE_TESTS_E2E_GROUP_TEST_HARNESS_H_

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>
#include <grpcpp/support/status.h>

#include "tests/fakenode/fake_node.h"
#include "tests/fakenode/run_cli.h"

namespace corvane::tests::e2e {

// Full method paths of the version-0 and version-1 admin services.
std::string V0(std::string_view method);
std::string V1(std::string_view method);

// Something the fake node is told before the run.
struct Script {
  std::function<void(fakenode::FakeNode&)> apply;
};

// One reply of `method`: its response type in text format.
Script Returns(std::string method, std::string text);
// One failed call of `method`.
Script Fails(std::string method, grpc::Status status);
// A version-0 list served page by page (see FakeNode::ServePages).
Script Pages(std::string method, std::vector<fakenode::MessagePtr> items);
// Anything else, done on the node directly.
Script OnNode(std::function<void(fakenode::FakeNode&)> apply);

// A request the node must have received.
struct Sent {
  std::string method;
  // The request in text format, compared as a message; none checks only the
  // method (for requests a `check` looks at itself).
  std::optional<std::string> text;
};

// What one run produced, for checks beyond the table's.
struct GroupRun {
  // Just before the program started: a call's deadline, counted from the
  // call's start, lies at least its timeout past this, however slow the run.
  std::chrono::system_clock::time_point started;
  fakenode::CliResult result;
  std::vector<fakenode::RecordedCall> calls;
  std::vector<fakenode::HttpExchange> http;
};

struct GroupCase {
  std::string name;
  std::vector<std::string> args;  // after the connection flags
  std::vector<Script> script = {};
  std::vector<Sent> sent = {};    // every call, in order
  // Standard output and error, exactly; none leaves them to `check`.
  std::optional<std::string> out = "";
  int status = 0;
  std::optional<std::string> err = "";
  std::string input = {};  // standard input
  // Files made in the command's working directory before the run: name, content.
  std::map<std::string, std::string> files = {};
  std::function<void(const GroupRun&)> check = nullptr;
};

// Runs `args` with the connection flags of a node: its URL, the token "t"
// and no version check; the node's certificate is trusted through the
// environment, so verification stays on. The calls are recorded once the
// node has seen each of them end.
GroupRun RunAgainst(fakenode::FakeNode& node, fakenode::CliRunner& cli, const std::vector<std::string>& args,
                    std::string_view input = {});
// The same with the runner's options (standard input held open, a signal).
GroupRun RunAgainst(fakenode::FakeNode& node, fakenode::CliRunner& cli, const std::vector<std::string>& args,
                    const fakenode::RunOptions& options);

// Runs each case against a fresh node and a fresh home, and reports every
// difference under the case's name.
void RunGroupCases(const std::vector<GroupCase>& cases);

// A case that runs `args` with "--help" and expects each of `texts` in the
// help. Help is wrapped at the terminal's width, so texts are compared
// without their blanks and line breaks.
GroupCase HelpCase(std::vector<std::string> args, std::vector<std::string> texts);

// `text` without blanks and line breaks.
std::string FlatHelp(std::string_view text);

// `text` with every run of blanks and line breaks made one blank, so that
// help texts compare whatever the width they were wrapped to.
std::string CollapseBlanks(std::string_view text);

// A message of the type `full_name` from text format; a text that does not
// parse fails the test.
fakenode::MessagePtr FromText(std::string_view full_name, std::string_view text);

}  // namespace corvane::tests::e2e

#endif  // CORVANE_TESTS_E2E_GROUP_TEST_HARNESS_H_
