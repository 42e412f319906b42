// The fixed error values of the small packages: their texts, their identity,
// and the cancellation that a closed request still is.
#include <gtest/gtest.h>

#include "lib/abort/abort.h"
#include "lib/capability/capability.h"
#include "lib/context/context.h"
#include "lib/oauthx/oauthx.h"

namespace corvane::lib {
namespace {

TEST(FixedErrorsTest, TextsAndIdentity) {
  struct Case {
    const errors::Error& (*value)();
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {oauthx::ErrTokenNotYetAvailable, "token not yet available"},
           {oauthx::ErrTokenSourceNotFound, "token source not found"},
           {abort::ErrAbortedByUser, "operation aborted by user"},
           {abort::ErrClientClosedRequest, "client closed request: context canceled"},
           {capability::ErrUnknownCapability, "unknown capability"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value().Message(), c.text);
    EXPECT_TRUE(c.value() == c.value());  // made once
    errors::Error wrapped = errors::Wrap(c.value(), "step");
    EXPECT_TRUE(errors::Is(wrapped, c.value()));
    EXPECT_EQ(errors::GetCode(wrapped), errors::Code::kUnknown);
    EXPECT_FALSE(errors::StackTrace(c.value()).empty());
  }
}

TEST(FixedErrorsTest, AClosedRequestIsACancellation) {
  EXPECT_TRUE(errors::Is(abort::ErrClientClosedRequest(), context::ErrCanceled()));
  EXPECT_FALSE(errors::Is(abort::ErrAbortedByUser(), context::ErrCanceled()));
}

}  // namespace
}  // namespace corvane::lib
