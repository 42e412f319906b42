#include "tests/e2e/group_test_harness.h"

#include <fstream>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::tests::e2e {
namespace {

namespace pb = google::protobuf;
using fakenode::CliRunner;
using fakenode::FakeNode;
using fakenode::MessagePtr;

const pb::MethodDescriptor* FindMethod(const std::string& path) {
  std::string name = path.starts_with("/") ? path.substr(1) : path;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name[slash] = '.';
  return pb::DescriptorPool::generated_pool()->FindMethodByName(name);
}

std::string Describe(const pb::Message& m) {
  std::string text;
  pb::TextFormat::PrintToString(m, &text);
  return text.empty() ? "<empty>\n" : text;
}

}  // namespace

std::string V0(std::string_view method) { return "/admin.NodeManager/" + std::string(method); }
std::string V1(std::string_view method) { return "/corvane.admin.v1alpha.NodeManager/" + std::string(method); }

MessagePtr FromText(std::string_view full_name, std::string_view text) {
  const pb::Descriptor* type = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
  if (type == nullptr) {
    ADD_FAILURE() << "unknown message type " << full_name;
    return nullptr;
  }
  std::shared_ptr<pb::Message> message(pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
  if (!pb::TextFormat::ParseFromString(std::string(text), message.get())) {
    ADD_FAILURE() << "text is not a " << full_name << ": " << text;
  }
  return message;
}

Script Returns(std::string method, std::string text) {
  return Script{[method = std::move(method), text = std::move(text)](FakeNode& node) {
    const pb::MethodDescriptor* m = FindMethod(method);
    if (m == nullptr) {
      ADD_FAILURE() << "unknown method " << method;
      return;
    }
    if (MessagePtr reply = FromText(m->output_type()->full_name(), text)) {
      node.Push(method, fakenode::Reply::Of(*reply));
    }
  }};
}

Script Fails(std::string method, grpc::Status status) {
  return Script{[method = std::move(method), status = std::move(status)](FakeNode& node) {
    node.Push(method, fakenode::Reply::Error(status));
  }};
}

Script Pages(std::string method, std::vector<MessagePtr> items) {
  return Script{[method = std::move(method), items = std::move(items)](FakeNode& node) {
    node.ServePages(method, items);
  }};
}

Script OnNode(std::function<void(FakeNode&)> apply) { return Script{std::move(apply)}; }

GroupRun RunAgainst(FakeNode& node, CliRunner& cli, const std::vector<std::string>& args, std::string_view input) {
  return RunAgainst(node, cli, args, fakenode::RunOptions{.stdin_text = input});
}

GroupRun RunAgainst(FakeNode& node, CliRunner& cli, const std::vector<std::string>& args,
                    const fakenode::RunOptions& options) {
  cli.SetEnv("SSL_CERT_FILE", node.cert_file().string());
  std::vector<std::string> argv = {"--url", "https://127.0.0.1:" + std::to_string(node.grpc_port()) + "/api",
                                   "--token", "t", "--skip-version-check"};
  argv.insert(argv.end(), args.begin(), args.end());
  GroupRun run;
  run.started = std::chrono::system_clock::now();
  auto result = cli.Run(argv, options);
  if (!result) {
    ADD_FAILURE() << "cannot run the binary: " << result.error().Message();
    return run;
  }
  run.result = std::move(*result);
  // The program has exited, so its calls are over, but the node may learn of
  // the end of one after the program did: the records are taken once it has.
  if (!node.WaitUntilAllDone()) ADD_FAILURE() << "a call is still open after the run";
  run.calls = node.Calls();
  run.http = node.HttpExchanges();
  return run;
}

void RunGroupCases(const std::vector<GroupCase>& cases) {
  for (const GroupCase& c : cases) {
    SCOPED_TRACE("case \"" + c.name + "\"");
    auto node = FakeNode::Start();
    ASSERT_TRUE(node) << node.error().Message();
    for (const Script& s : c.script) s.apply(**node);
    CliRunner cli;
    for (const auto& [name, content] : c.files) {
      std::ofstream(cli.home() / name, std::ios::binary) << content;
    }
    GroupRun run = RunAgainst(**node, cli, c.args, c.input);

    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    if (c.out) {
      EXPECT_EQ(run.result.out, *c.out);
    }
    if (c.err) {
      EXPECT_EQ(run.result.err, *c.err);
    }

    std::string sent_methods;
    for (const auto& call : run.calls) sent_methods += " " + call.method;
    EXPECT_EQ(run.calls.size(), c.sent.size()) << "calls:" << sent_methods;
    for (size_t i = 0; i < std::min(run.calls.size(), c.sent.size()); ++i) {
      const fakenode::RecordedCall& call = run.calls[i];
      EXPECT_EQ(call.method, c.sent[i].method) << "call " << i;
      if (call.method != c.sent[i].method || !c.sent[i].text) continue;
      if (call.requests.empty()) {
        ADD_FAILURE() << "call " << i << " " << call.method << " sent no request";
        continue;
      }
      const pb::Message& got = *call.requests[0];
      MessagePtr want = FromText(got.GetDescriptor()->full_name(), *c.sent[i].text);
      if (want == nullptr) continue;
      EXPECT_TRUE(pb::util::MessageDifferencer::Equals(got, *want))
          << "call " << i << " " << call.method << "\nsent:\n" << Describe(got) << "expected:\n" << Describe(*want);
    }
    if (c.check) c.check(run);
  }
}

std::string FlatHelp(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

GroupCase HelpCase(std::vector<std::string> args, std::vector<std::string> texts) {
  args.push_back("--help");
  std::string name = "help of";
  for (const std::string& a : args) name += " " + a;
  return GroupCase{.name = std::move(name),
                   .args = std::move(args),
                   .out = std::nullopt,
                   .check = [texts = std::move(texts)](const GroupRun& run) {
                     EXPECT_EQ(run.result.status, 0);
                     const std::string help = FlatHelp(run.result.out);
                     for (const std::string& t : texts) EXPECT_THAT(help, ::testing::HasSubstr(FlatHelp(t)));
                   }};
}

}  // namespace corvane::tests::e2e
