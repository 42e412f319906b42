#include "dataplatform/client/label_validation.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane::dataplatform::client {
namespace {

TEST(LabelValidationTest, OnlyTheTrueTextsOfABooleanEnableIt) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"1", true},     {"t", true},      {"T", true},      {"TRUE", true},  {"true", true},
      {"True", true},  {"0", false},     {"f", false},     {"F", false},    {"FALSE", false},
      {"false", false}, {"False", false}, {"", false},      {"yes", false},  {"on", false},
      {" true", false}, {"true ", false}, {"tRUE", false},  {"11", false},   {"y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLabelValidation(c.text), c.want) << '"' << c.text << '"';
  }
}

// Restores the variable as it was before the test.
class EnvGuard {
 public:
  EnvGuard() {
    if (const char* v = std::getenv(kLabelValidationEnvVar)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) {
      setenv(kLabelValidationEnvVar, saved_->c_str(), 1);
    } else {
      unsetenv(kLabelValidationEnvVar);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(LabelValidationTest, SetUpReadsTheEnvironment) {
  EnvGuard guard;
  unsetenv(kLabelValidationEnvVar);
  EXPECT_FALSE(ReadLabelValidationFromEnv());
  SetUpLabelValidation();
  EXPECT_FALSE(LabelValidationEnabled());

  setenv(kLabelValidationEnvVar, "true", 1);
  SetUpLabelValidation();
  EXPECT_TRUE(LabelValidationEnabled());

  setenv(kLabelValidationEnvVar, "", 1);
  EXPECT_FALSE(ReadLabelValidationFromEnv());
  SetUpLabelValidation();
  EXPECT_FALSE(LabelValidationEnabled());

  setenv(kLabelValidationEnvVar, "1", 1);
  EXPECT_TRUE(ReadLabelValidationFromEnv());
  setenv(kLabelValidationEnvVar, "on", 1);
  EXPECT_FALSE(ReadLabelValidationFromEnv());
}

}  // namespace
}  // namespace corvane::dataplatform::client
