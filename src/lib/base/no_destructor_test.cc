#include "lib/base/no_destructor.h"

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::base {
namespace {

struct Counted {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() { ++*destroyed; }
  int* destroyed;
};

TEST(NoDestructorTest, HoldsItsValueAndNeverDestroysIt) {
  static_assert(std::is_trivially_destructible_v<NoDestructor<std::string>>);
  static_assert(std::is_trivially_destructible_v<NoDestructor<std::vector<std::string>>>);
  int destroyed = 0;
  {
    NoDestructor<Counted> c(&destroyed);
    EXPECT_EQ(c->destroyed, &destroyed);
  }
  EXPECT_EQ(destroyed, 0);
}

TEST(NoDestructorTest, MakesItsValueFromArgumentsOrAValue) {
  static const NoDestructor<std::string> repeated(3, 'x');
  static const NoDestructor<std::vector<std::string>> listed(std::vector<std::string>{"a", "b"});
  static const NoDestructor<std::string> copied(std::string("copied"));
  EXPECT_EQ(*repeated, "xxx");
  EXPECT_EQ(*listed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(copied->size(), 6u);
  NoDestructor<std::string> mutable_value("a");
  mutable_value->append("b");
  EXPECT_EQ(*mutable_value, "ab");
}

}  // namespace
}  // namespace corvane::lib::base
