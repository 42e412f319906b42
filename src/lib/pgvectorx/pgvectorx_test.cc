#include "lib/pgvectorx/pgvectorx.h"

#include <limits>

#include <gtest/gtest.h>

namespace corvane::lib::pgvectorx {
namespace {

TEST(NullVectorTest, ScansTextAndWritesItBack) {
  NullVector v;
  ASSERT_FALSE(v.Scan(std::string("[0.5,1,-2]")));
  EXPECT_TRUE(v.Valid);
  EXPECT_EQ(v.Vec, (std::vector<float>{0.5f, 1.0f, -2.0f}));
  EXPECT_EQ(v.Value().data, "[0.5,1,-2]");

  ASSERT_FALSE(v.Scan(std::string("[]")));
  EXPECT_TRUE(v.Valid);
  EXPECT_TRUE(v.Vec.empty());
  EXPECT_EQ(v.Value().data, "[]");

  ASSERT_FALSE(v.Scan(std::vector<std::uint8_t>{'[', '3', ']'}));
  EXPECT_EQ(v.Vec, std::vector<float>{3.0f});

  ASSERT_FALSE(v.Scan(DatabaseValue{}));
  EXPECT_FALSE(v.Valid);
  EXPECT_TRUE(v.Vec.empty());
  EXPECT_TRUE(v.Value().is_null());
}

TEST(NullVectorTest, PlainDecimalShortestDigits) {
  NullVector v{{1.0f, 0.1f, 1e-7f, 123456.0f, -0.25f}, true};
  EXPECT_EQ(v.Value().data, "[1,0.1,0.0000001,123456,-0.25]");
  NullVector back;
  ASSERT_FALSE(back.Scan(v.Value().data));
  EXPECT_EQ(back, v);
}

TEST(NullVectorTest, RefusesWhatIsNotABracketedList) {
  for (const char* bad : {"", "[", "1,2", "[1,2", "1,2]", "(1,2)", "[1,,2]", "[a]", "[1 2]", "[nan]"}) {
    NullVector v{{9.0f}, true};
    Error err = v.Scan(std::string(bad));
    EXPECT_TRUE(err) << bad;
    EXPECT_FALSE(v.Valid) << bad;
  }
  NullVector v{{9.0f}, true};
  Error err = v.Scan(std::int64_t{5});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("unsupported data type: int64"), std::string::npos) << err.Message();
  EXPECT_FALSE(v.Valid);
}

TEST(NullVectorTest, JSONForms) {
  EXPECT_EQ(*NullVector{}.MarshalJSON(), "null");
  EXPECT_EQ(*NullVector({{1.5f, 2.0f}, true}).MarshalJSON(), "[1.5,2]");
  EXPECT_FALSE(NullVector({{std::numeric_limits<float>::infinity()}, true}).MarshalJSON());

  NullVector v;
  ASSERT_FALSE(v.UnmarshalJSON("[1.5,2]"));
  EXPECT_TRUE(v.Valid);
  EXPECT_EQ(v.Vec, (std::vector<float>{1.5f, 2.0f}));
  ASSERT_FALSE(v.UnmarshalJSON("null"));
  EXPECT_FALSE(v.Valid);
  EXPECT_TRUE(v.UnmarshalJSON("[1,\"x\"]"));
  EXPECT_TRUE(v.UnmarshalJSON("{}"));
  EXPECT_TRUE(v.IsZero());
  EXPECT_TRUE(NullVector({{1.0f}, false}).IsZero());
}

}  // namespace
}  // namespace corvane::lib::pgvectorx
