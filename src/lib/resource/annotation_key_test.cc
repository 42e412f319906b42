#include "lib/resource/annotation_key.h"

#include <gtest/gtest.h>

namespace corvane::lib::resource::v1 {
namespace {

TEST(AnnotationKeyTest, Patterns) {
  struct Case {
    std::string key;
    bool name;
    bool label;
    bool repeated_separator;
  };
  const std::string max63 = "a" + std::string(61, 'b') + "c";
  for (const Case& c : std::vector<Case>{
           {"a", true, true, false},
           {"app.example_io-x", true, false, false},
           {"my-label", true, true, false},
           {"a--b", true, true, true},
           {"a._b", true, false, true},
           {"-a", false, false, false},
           {"a.", false, false, false},
           {"a b", false, false, false},
           {"a/b", false, false, false},
           {"a\n", false, false, false},
           {max63, true, true, false},
           {max63 + "d", false, false, false},
           {"", false, false, false},
       }) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(RE2::PartialMatch(c.key, AnnotationNameMatcher()), c.name);
    EXPECT_EQ(RE2::PartialMatch(c.key, AnnotationLabelMatcher()), c.label);
    EXPECT_EQ(RE2::PartialMatch(c.key, RepeatedSeparatorMatcher()), c.repeated_separator);
  }
}

TEST(AnnotationKeyTest, ErrorIsAMalformedField) {
  const validation::Error& err = ErrInvalidAnnotationKey();
  EXPECT_EQ(err.code, common::FIELD_CODE_MALFORMED);
  EXPECT_EQ(err.description,
            "invalid annotation key, annotation key must follow "
            "https://kubernetes.io/docs/concepts/overview/working-with-objects/annotations/#syntax-and-character-set");
  EXPECT_EQ(&err, &ErrInvalidAnnotationKey());
}

}  // namespace
}  // namespace corvane::lib::resource::v1
