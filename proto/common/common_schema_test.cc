// Schema checks of the field errors and the country codes.
#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/country.pb.h"
#include "common/errors.pb.h"
#include "lib/protojson/print.h"
#include "lib/prototest/schema_table.h"

namespace {

using corvane::lib::prototest::FieldSample;
using corvane::lib::prototest::FileShape;

TEST(CommonSchema, FilesHaveTheirShape) {
  const std::vector<FileShape> files = {
      {"common/errors.proto", "common", {}, 2, 0, 1, 0, 0},
      {"common/country.proto", "common", {}, 0, 0, 1, 0, 0},
  };
  for (const auto& f : files) corvane::lib::prototest::ExpectFileShape(f);
  const std::vector<FieldSample> fields = {
      {"common.FieldError", "field", 1, 0},
      {"common.FieldError", "description", 2, 1},
      {"common.FieldError", "code", 3, 2},
      {"common.FieldErrorsDetails", "fields", 1, 0},
  };
  for (const auto& f : fields) corvane::lib::prototest::ExpectFieldSample(f);
}

TEST(FieldCode, ValuesInOrder) {
  const char* names[] = {"FIELD_CODE_UNKNOWN",        "FIELD_CODE_ALREADY_EXISTS",
                         "FIELD_CODE_ALREADY_CONSUMED", "FIELD_CODE_NOT_FOUND",
                         "FIELD_CODE_MALFORMED",      "FIELD_CODE_REQUIRED",
                         "FIELD_CODE_UNAVAILABLE",    "FIELD_CODE_EXPIRED",
                         "FIELD_CODE_ARCHIVED",       "FIELD_CODE_UNREACHABLE",
                         "FIELD_CODE_UNAUTHORIZED",   "FIELD_CODE_OUT_OF_BOUND"};
  const auto* code = common::FieldCode_descriptor();
  ASSERT_EQ(code->value_count(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(code->value(i)->name(), names[i]);
    EXPECT_EQ(code->value(i)->number(), i);
  }
}

TEST(FieldCode, UnknownCodeIsNotSentAndUnknownNumbersSurvive) {
  common::FieldError err;
  err.set_field("a.b");
  err.set_code(common::FIELD_CODE_UNKNOWN);
  EXPECT_EQ(err.SerializeAsString(), "\x0a\x03" "a.b");
  common::FieldError back;
  ASSERT_TRUE(back.ParseFromString(err.SerializeAsString()));
  EXPECT_EQ(back.code(), common::FIELD_CODE_UNKNOWN);

  const std::string twelve("\x18\x0c", 2);  // code = 12
  common::FieldError odd;
  ASSERT_TRUE(odd.ParseFromString(twelve));
  EXPECT_EQ(static_cast<int>(odd.code()), 12);
  EXPECT_EQ(odd.SerializeAsString(), twelve);
  const auto json = corvane::lib::protojson::PrintCompact(odd);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json, R"({"code":12})");
}

TEST(FieldErrorsDetails, TravelsPackedInAnAny) {
  common::FieldErrorsDetails details;
  auto* first = details.add_fields();
  first->set_field("name");
  first->set_code(common::FIELD_CODE_REQUIRED);
  details.add_fields()->set_field("url");
  google::protobuf::Any any;
  any.PackFrom(details);
  EXPECT_EQ(any.type_url(), "type.googleapis.com/common.FieldErrorsDetails");
  common::FieldErrorsDetails back;
  ASSERT_TRUE(any.UnpackTo(&back));
  ASSERT_EQ(back.fields_size(), 2);
  EXPECT_EQ(back.fields(0).code(), common::FIELD_CODE_REQUIRED);
  EXPECT_EQ(back.fields(1).field(), "url");
}

TEST(CountryCode, NumberedWithoutGapsInNameOrder) {
  const auto* country = common::CountryCode_descriptor();
  ASSERT_EQ(country->value_count(), 251);
  for (int i = 0; i < country->value_count(); ++i) {
    EXPECT_EQ(country->value(i)->number(), i) << country->value(i)->name();
  }
  // The first code of every row of ten, and the ends.
  const struct {
    const char* code;
    int number;
  } samples[] = {
      {"UNSPECIFIED", 0}, {"UNKNOWN", 1}, {"AF", 2},   {"AX", 3},   {"AR", 12},  {"BY", 22},
      {"BV", 32},   {"CA", 42},   {"CG", 52},   {"DK", 62},  {"SZ", 72},  {"GA", 82},
      {"GU", 92},   {"HK", 102},  {"IT", 112},  {"KW", 122}, {"LU", 132}, {"MR", 142},
      {"MA", 152},  {"NE", 162},  {"PS", 172},  {"QA", 182}, {"PM", 192}, {"SG", 202},
      {"LK", 212},  {"TH", 222},  {"TV", 232},  {"US", 237}, {"VE", 242}, {"ZW", 250},
  };
  for (const auto& s : samples) {
    const auto* v = country->FindValueByName(std::string("COUNTRY_CODE_") + s.code);
    ASSERT_NE(v, nullptr) << s.code;
    EXPECT_EQ(v->number(), s.number) << s.code;
  }
  EXPECT_EQ(country->FindValueByNumber(251), nullptr);
}

}  // namespace
