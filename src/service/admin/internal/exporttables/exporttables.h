// The Spark SQL of the audience-export pipeline over Iceberg tables: the
// batching pipeline (waitlist, staging, dispatch and processed tables, their
// clean-up and maintenance), one dispatch export per ad destination, the
// dispatch statistics and the taxonomy and metadata exports.
//
// Each template is its own set, named after the template, with the function
// table it needs: prefixesInList (a list of texts quoted and joined by ", ")
// or quoteLiteral (one text as a Spark string literal). All 48 are parsed
// once, on first use, by a thread-safe set-up; a template that does not parse
// ends the process. Afterwards they may be rendered from any thread.
//
//   Params p;
//   p.dispatch_table = "exports.dispatch_42";
//   auto sql = Render("export_dispatch_table_pubmatic", p);
#ifndef CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_EXPORTTABLES_H_
#define CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_EXPORTTABLES_H_

#include <span>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "lib/dataplatform/dataplatform.h"
#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"
#include "service/admin/internal/exporttables/params.h"

namespace corvane::service::admin::internal::exporttables {

// The names of the templates, in the order they are parsed.
std::span<const std::string_view> TemplateNames();

// Parses every template once; later calls return at once.
void SetUpTemplates();

// The template of that name (parsed on first use), or nullptr.
const lib::gotemplate::Template* FindTemplate(std::string_view name);

// Renders the named template with the checked parameters. Fails with
// "exporttables: unknown template \"<name>\"", with
// "exporttables: <field>: must not be empty" for the first required text
// (RequiredTexts()) that the template names and the parameters leave empty,
// with the first refused parameter (see params.h), or with the engine's
// error.
lib::errors::Result<std::string> Render(std::string_view name, const Params& params);

// Patterns of the file export: a column name, "^[a-z][a-z0-9_]{0,62}$", and
// a metadata value, "^[A-Za-z0-9 ._:@/-]{1,256}$".
const RE2& NamePattern();
const RE2& ValuePattern();

// The formats of the tables the templates read and write, in the Spark
// schema form; every field is nullable with empty metadata.
struct Schemas {
  lib::dataplatform::StructureType id;           // {id, scope}
  lib::dataplatform::StructureType trait;        // {key, value}
  lib::dataplatform::StructureType typed_trait;  // {name}
  lib::dataplatform::StructureType clusters;     // cluster_id, ids, sources, traits, typed_traits, status
  lib::dataplatform::StructureType membership;   // cluster_id, audience
  lib::dataplatform::StructureType metadata;     // audience, audience_targeting_key_value, audience_name,
                                                 // audience_description
  lib::dataplatform::StructureType dispatch;     // identifier, segments, batch_id
  lib::dataplatform::StructureType batch_id;     // batch_id
};
const Schemas& TableSchemas();

}  // namespace corvane::service::admin::internal::exporttables

#endif  // CORVANE_SERVICE_ADMIN_INTERNAL_EXPORTTABLES_EXPORTTABLES_H_
