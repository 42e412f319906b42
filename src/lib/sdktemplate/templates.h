// The wrapper templates built into the program: the skeleton "pub.ts.tmpl"
// and the feature files "features/*.ts.tmpl", one template set named
// "pub.ts.tmpl". The set is parsed on first use, once, by whichever thread
// comes first; a template that does not parse ends the process. Afterwards it
// is read-only and may be executed from several threads.
#ifndef CORVANE_LIB_SDKTEMPLATE_TEMPLATES_H_
#define CORVANE_LIB_SDKTEMPLATE_TEMPLATES_H_

#include <span>
#include <string>

#include "lib/embed/embed.h"
#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"
#include "lib/sdktemplate/template_data.h"

namespace corvane::lib::sdktemplate {

// The embedded template files, the skeleton first.
std::span<const embed::File> WrapperTemplateFiles();

// The parsed set, under the name "pub.ts.tmpl".
const gotemplate::Template& WrapperTemplate();

// Executes the set with `data`: the TypeScript of the wrapper.
errors::Result<std::string> RenderWrapper(const TemplateData& data);

}  // namespace corvane::lib::sdktemplate

#endif  // CORVANE_LIB_SDKTEMPLATE_TEMPLATES_H_
