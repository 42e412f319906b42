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

int first_made = 0;
const std::string& First() {
  return MadeOnce([] {
    ++first_made;
    return std::string("first");
  });
}
const std::string& Second() { return MadeOnce([] { return std::string("second"); }); }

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

TEST(MadeOnceTest, MakesOneValuePerPlaceOnFirstCall) {
  EXPECT_EQ(first_made, 0);
  const std::string& first = First();
  EXPECT_EQ(first, "first");
  EXPECT_EQ(&First(), &first);
  EXPECT_EQ(first_made, 1);
  EXPECT_EQ(Second(), "second");
  EXPECT_NE(&Second(), &first);
}

}  // namespace
}  // namespace corvane::lib::base
