#include "service/admin/internal/exporttables/exporttables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "lib/base/no_destructor.h"
#include "lib/embed/embed.h"
#include "service/admin/internal/exporttables/export_template_files.h"

namespace corvane::service::admin::internal::exporttables {

namespace errors = corvane::lib::errors;
namespace {

namespace gt = corvane::lib::gotemplate;
namespace dataplatform = corvane::lib::dataplatform;
namespace embed = corvane::lib::embed;

enum class Funcs { kNone, kPrefixesInList, kQuoteLiteral };
// Table properties of the CREATE statements: kA for the tables that persist,
// kB for those replaced on every run.
enum class Properties { kNone, kA, kB };

struct Entry {
  std::string_view name;
  Funcs funcs = Funcs::kNone;
  Properties properties = Properties::kNone;
};

// Grouped by destination, then the batching pipeline, then the templates
// that quote texts themselves.
constexpr Entry kEntries[] = {
    {"export_dispatch_table_amazon_dsp_dp"},
    {"export_as_cluster_format_from_cache_table_bucket"},
    {"bucket_tabular_dispatch_table_stats"},
    {"combined_cluster_stats"},
    {"export_dispatch_table_cadent", Funcs::kPrefixesInList},
    {"cadent_dispatch_table_stats", Funcs::kPrefixesInList},
    {"export_dispatch_table_dv360_dp"},
    {"freewheel_dispatch_table_stats"},
    {"export_gam360_dp"},
    {"export_dispatch_table_google_ads"},
    {"export_dispatch_table_index_exchange"},
    {"export_dispatch_table_magnite"},
    {"magnite_dispatch_table_stats"},
    {"magnite_s3_membership"},
    {"magnite_s3_stats"},
    {"export_dispatch_table_meta_ads"},
    {"export_dispatch_table_microsoft_curate_avro"},
    {"microsoft_curate_dispatch_table_stats"},
    {"openx_dispatch_table_stats"},
    {"export_dispatch_table_pubmatic"},
    {"export_dispatch_table_stackadapt_dp"},
    {"export_dispatch_table_tiktok_dp"},
    {"export_dispatch_table_ttd"},
    {"iceberg_create_waitlist", Funcs::kNone, Properties::kA},
    {"iceberg_create_staging", Funcs::kNone, Properties::kB},
    {"iceberg_merge_into_waitlist"},
    {"iceberg_create_dispatch", Funcs::kNone, Properties::kB},
    {"iceberg_create_processed", Funcs::kNone, Properties::kA},
    {"iceberg_dispatch_batch_stats"},
    {"iceberg_delete_dispatch"},
    {"iceberg_upsert_processed"},
    {"iceberg_gc_delete_expired"},
    {"iceberg_gc_delete_orphaned"},
    {"iceberg_gc_waitlist_data_files"},
    {"iceberg_drop_table"},
    {"iceberg_rewrite_all_data_files"},
    {"iceberg_rewrite_manifests"},
    {"iceberg_expire_snapshots"},
    {"iceberg_remove_orphan_files"},
    {"export_metadata_as_json", Funcs::kQuoteLiteral},
    {"export_as_tabular_format_dispatch_table_bucket", Funcs::kQuoteLiteral},
    {"export_taxonomy_table_cadent", Funcs::kQuoteLiteral},
    {"export_dispatch_table_freewheel", Funcs::kQuoteLiteral},
    {"export_taxonomy_table_freewheel", Funcs::kQuoteLiteral},
    {"export_index_exchange_metadata", Funcs::kQuoteLiteral},
    {"export_taxonomy_table_magnite", Funcs::kQuoteLiteral},
    {"magnite_s3_taxonomy", Funcs::kQuoteLiteral},
    {"export_dispatch_table_openx", Funcs::kQuoteLiteral},
};

constexpr std::string_view kPropertiesMarker = "%TABLE_PROPERTIES%";

constexpr std::string_view kPropertiesA =
    "  'write.merge.mode' = 'merge-on-read',\n"
    "  'write.merge.isolation-level' = 'snapshot',\n"
    "  'write.delete.mode' = 'merge-on-read',\n"
    "  'write.delete.isolation-level' = 'snapshot',\n"
    "  'write.metadata.delete-after-commit.enabled' = 'true',\n"
    "  'write.metadata.previous-versions-max' = '25'";
constexpr std::string_view kPropertiesB =
    "  'write.metadata.delete-after-commit.enabled' = 'true',\n"
    "  'write.metadata.previous-versions-max' = '25'";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "exporttables: %s\n", what.c_str());
  std::abort();
}

// The text of templates/<name>.sql without its trailing white space.
std::string TemplateText(const Entry& entry) {
  std::string path = "templates/" + std::string(entry.name) + ".sql";
  std::optional<std::string_view> file = embed::Find(ExportTemplateFiles(), path);
  if (!file) Die("template file " + path + " is not built in");
  std::string text(*file);
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  size_t marker = text.find(kPropertiesMarker);
  if ((marker != std::string::npos) != (entry.properties != Properties::kNone)) {
    Die("template " + std::string(entry.name) + ": table properties do not fit");
  }
  if (marker != std::string::npos) {
    text.replace(marker, kPropertiesMarker.size(), entry.properties == Properties::kA ? kPropertiesA : kPropertiesB);
  }
  return text;
}

gt::FuncMap FuncTable(Funcs funcs) {
  switch (funcs) {
    case Funcs::kPrefixesInList:
      return {{"prefixesInList", gt::MakeFunction([](const std::vector<std::string>& prefixes) {
                 return dataplatform::QuoteLiterals(prefixes);
               })}};
    case Funcs::kQuoteLiteral:
      return {{"quoteLiteral",
               gt::MakeFunction([](const std::string& text) { return dataplatform::QuoteLiteral(text); })}};
    case Funcs::kNone:
      break;
  }
  return {};
}

struct Package {
  std::unique_ptr<const RE2> name_pattern;
  std::unique_ptr<const RE2> value_pattern;
  std::map<std::string, gt::Template, std::less<>> templates;
  // Per template, the texts it names and cannot do without.
  std::map<std::string, std::vector<const RequiredText*>, std::less<>> required;
};

// The required texts whose fields the template text names.
std::vector<const RequiredText*> RequiredBy(std::string_view text) {
  const std::vector<std::string> named = gt::Names(text).fields;
  std::vector<const RequiredText*> out;
  for (const RequiredText& r : RequiredTexts()) {
    for (std::string_view f : r.template_fields) {
      if (std::find(named.begin(), named.end(), f) != named.end()) {
        out.push_back(&r);
        break;
      }
    }
  }
  return out;
}

std::unique_ptr<const RE2> MustCompile(std::string_view pattern) {
  auto re = std::make_unique<const RE2>(pattern);
  if (!re->ok()) Die("pattern " + std::string(pattern) + ": " + re->error());
  return re;
}

Package BuildPackage() {
  Package p;
  p.name_pattern = MustCompile("^[a-z][a-z0-9_]{0,62}$");
  p.value_pattern = MustCompile("^[A-Za-z0-9 ._:@/-]{1,256}$");
  for (const Entry& entry : kEntries) {
    gt::Template t{std::string(entry.name)};
    t.Funcs(FuncTable(entry.funcs));
    const std::string text = TemplateText(entry);
    p.templates.emplace(std::string(entry.name), gt::Must(t.Parse(text)));
    p.required.emplace(std::string(entry.name), RequiredBy(text));
  }
  return p;
}

// The patterns and the parsed templates, made on the first call.
const Package& P() {
  static const lib::base::NoDestructor<Package> package(BuildPackage());
  return *package;
}

dataplatform::StructureField NullableField(std::string name, dataplatform::DataType type) {
  return {std::move(name), std::move(type), true, {}};
}

dataplatform::DataType ArrayOf(dataplatform::DataType element) {
  auto a = std::make_shared<dataplatform::ArrayType>();
  a->element_type = std::move(element);
  a->contains_null = true;
  return a;
}

dataplatform::DataType StructOf(const dataplatform::StructureType& s) {
  return std::make_shared<const dataplatform::StructureType>(s);
}

Schemas BuildSchemas() {
  Schemas s;
  s.id.fields = {NullableField("id", "string"), NullableField("scope", "string")};
  s.trait.fields = {NullableField("key", "string"), NullableField("value", "string")};
  s.typed_trait.fields = {NullableField("name", "string")};
  s.clusters.fields = {
      NullableField("cluster_id", "long"),
      NullableField("ids", ArrayOf(StructOf(s.id))),
      NullableField("sources", ArrayOf("long")),
      NullableField("traits", ArrayOf(StructOf(s.trait))),
      NullableField("typed_traits", StructOf(s.typed_trait)),
      NullableField("status", "string"),
  };
  s.membership.fields = {NullableField("cluster_id", "long"), NullableField("audience", "long")};
  s.metadata.fields = {
      NullableField("audience", "long"),
      NullableField("audience_targeting_key_value", "string"),
      NullableField("audience_name", "string"),
      NullableField("audience_description", "string"),
  };
  s.dispatch.fields = {
      NullableField("identifier", "string"),
      NullableField("segments", ArrayOf("string")),
      NullableField("batch_id", "long"),
  };
  s.batch_id.fields = {NullableField("batch_id", "long")};
  return s;
}

}  // namespace

std::span<const std::string_view> TemplateNames() {
  static constexpr auto kNames = [] {
    std::array<std::string_view, std::size(kEntries)> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = kEntries[i].name;
    return out;
  }();
  return kNames;
}

void SetUpTemplates() { P(); }

const gt::Template* FindTemplate(std::string_view name) {
  const auto& templates = P().templates;
  auto it = templates.find(name);
  return it == templates.end() ? nullptr : &it->second;
}

errors::Result<std::string> Render(std::string_view name, const Params& params) {
  const gt::Template* t = FindTemplate(name);
  if (t == nullptr) return errors::Fail(errors::New("exporttables: unknown template \"{}\"", name));
  for (const RequiredText* r : P().required.find(name)->second) {
    if ((params.*r->member).empty()) return errors::Fail(errors::New("exporttables: {}: must not be empty", r->field));
  }
  auto value = ToTemplateValue(params);
  if (!value) return errors::Fail(value.error());
  return t->Render(*value);
}

const RE2& NamePattern() { return *P().name_pattern; }
const RE2& ValuePattern() { return *P().value_pattern; }

const Schemas& TableSchemas() {
  static const lib::base::NoDestructor<Schemas> schemas(BuildSchemas());
  return *schemas;
}

}  // namespace corvane::service::admin::internal::exporttables
