#include "lib/normalize/normalize.h"

#include <gtest/gtest.h>

namespace corvane::lib::normalize {
namespace {

TEST(EmailTest, TrimsAndLowerCases) {
  EXPECT_EQ(Email("  John.Doe@Example.COM\t"), "john.doe@example.com");
  EXPECT_EQ(Email("\u00A0ÉLODIE@exemple.fr\n"), "élodie@exemple.fr");
  EXPECT_EQ(Email("a b@c"), "a b@c");  // inner blanks stay: no validation here
  EXPECT_EQ(Email(""), "");
  EXPECT_EQ(Email(" \t "), "");
}

}  // namespace
}  // namespace corvane::lib::normalize
