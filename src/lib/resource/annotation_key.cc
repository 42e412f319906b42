#include "lib/resource/annotation_key.h"

#include <memory>
#include <string>

#include "lib/base/no_destructor.h"
#include "lib/resource/resource.h"

// The public description of the annotation-key syntax (a setting of the build).
#ifndef CORVANE_ANNOTATION_KEY_SYNTAX_URL
#define CORVANE_ANNOTATION_KEY_SYNTAX_URL \
  "https://kubernetes.io/docs/concepts/overview/working-with-objects/annotations/#syntax-and-character-set"
#endif

namespace corvane::lib::resource::v1 {

const RE2& AnnotationNameMatcher() {
  static const base::NoDestructor<std::shared_ptr<const RE2>> re(
      MustCompile(R"(^[0-9A-Za-z]([\w-\.]{0,61}[0-9A-Za-z])?$)"));
  return **re;
}

const RE2& AnnotationLabelMatcher() {
  static const base::NoDestructor<std::shared_ptr<const RE2>> re(
      MustCompile(R"(^[0-9A-Za-z]([0-9A-Za-z-]{0,61}[0-9A-Za-z])?$)"));
  return **re;
}

const RE2& RepeatedSeparatorMatcher() {
  static const base::NoDestructor<std::shared_ptr<const RE2>> re(MustCompile(R"(.*[-_\.][-_\.].*)"));
  return **re;
}

const validation::Error& ErrInvalidAnnotationKey() {
  static const base::NoDestructor<validation::Error> err(validation::Error{
      common::FIELD_CODE_MALFORMED,
      std::string("invalid annotation key, annotation key must follow ") + CORVANE_ANNOTATION_KEY_SYNTAX_URL});
  return *err;
}

}  // namespace corvane::lib::resource::v1
