// The fixture of the tests of calls through the method descriptors: a fake
// node on 127.0.0.1 and the clients of one channel to it. The tests of the
// version-0 and version-1 services are apart (method_test.cc,
// method_v1_test.cc), so that the first does not parse the version-1 messages.
#ifndef CLIENT_ADMIN_METHOD_TEST_FIXTURE_H_
#define CLIENT_ADMIN_METHOD_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "client/admin/call.h"
#include "lib/context/context.h"
#include "tests/fakenode/fake_node.h"

namespace corvane::client::admin {

class MethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = tests::fakenode::FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    clients_ = std::make_unique<ServiceClients>(node_->NewChannel());
  }

  std::unique_ptr<tests::fakenode::FakeNode> node_;
  std::unique_ptr<ServiceClients> clients_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

// A set-up's scope, which counts how many are alive.
struct CountedScope {
  explicit CountedScope(int* live) : live(live) { ++*live; }
  CountedScope(CountedScope&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
  ~CountedScope() {
    if (live != nullptr) --*live;
  }
  int* live;
};

}  // namespace corvane::client::admin

#endif  // CLIENT_ADMIN_METHOD_TEST_FIXTURE_H_
