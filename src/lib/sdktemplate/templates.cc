#include "lib/sdktemplate/templates.h"

#include <mutex>

#include "lib/base/no_destructor.h"
#include "lib/sdktemplate/wrapper_template_files.h"

namespace corvane::lib::sdktemplate {
namespace {

constexpr std::string_view kSkeleton = "pub.ts.tmpl";
constexpr std::string_view kFeaturePrefix = "features/";

}  // namespace

std::span<const embed::File> WrapperTemplateFiles() { return EmbeddedWrapperTemplateFiles(); }

const gotemplate::Template& WrapperTemplate() {
  static const base::NoDestructor<gotemplate::Template> set([] {
    gotemplate::Template t(std::string{kSkeleton});
    for (const embed::File& file : WrapperTemplateFiles()) {
      // A feature template is named by its file name, as the skeleton is.
      std::string_view name = file.name;
      if (name.starts_with(kFeaturePrefix)) name.remove_prefix(kFeaturePrefix.size());
      gotemplate::Template member = name == kSkeleton ? t : t.New(std::string(name));
      gotemplate::Must(member.Parse(file.data));
    }
    return t;
  }());
  return *set;
}

errors::Result<std::string> RenderWrapper(const TemplateData& data) {
  return WrapperTemplate().Render(gotemplate::ToValue(data));
}

}  // namespace corvane::lib::sdktemplate
