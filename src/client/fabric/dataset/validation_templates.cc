#include "client/fabric/dataset/validation_templates.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "client/fabric/dataset/validation_template_files.h"
#include "lib/base/no_destructor.h"
#include "lib/bqx/quote.h"
#include "lib/embed/embed.h"

namespace corvane::client::fabric::dataset {
namespace {

namespace embed = corvane::lib::embed;

// Members of the "validateInputDataset" set, the root first.
constexpr std::string_view kSetMembers[] = {
    "validateInputDataset", "parseFunctions",     "parseIdentifier",       "parseDataset",
    "parsedIDCol",          "parsedNeighborCols", "parsedTraitCols",       "parsedEventTypeCol",
    "parsedPropCols",       "parsedTSCol",        "parsedEventIDCol",      "validateNeighborCount",
    "validateTraitCount",   "validatePropCount",  "rejectedRecords",       "parsedDatasetStatsPreAgg",
};

struct Templates {
  gt::Template set{"validateInputDataset"};
  gt::Template parse_functions{"parseFunctions"};
  gt::Template parse_identifier{"parseIdentifier"};
  gt::Template records_stats{"parsedDatasetRecordsStats"};
  gt::Template fields_stats{"parsedDatasetFieldsStats"};
  gt::Template ingest{"ingestParsedDataset"};
};

// The text of templates/<name>.sql, without the trailing white space of the
// file, so that a template included in another ends where its text ends.
std::string_view TemplateText(std::string_view name) {
  std::string path = "templates/" + std::string(name) + ".sql";
  std::optional<std::string_view> text = embed::Find(ValidationTemplateFiles(), path);
  if (!text) {
    std::fprintf(stderr, "dataset: template file %s is not built in\n", path.c_str());
    std::abort();
  }
  size_t end = text->find_last_not_of(" \t\r\n");
  return text->substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// A template of its own set, with the SQL functions.
gt::Template ParseAlone(std::string_view name) {
  gt::Template t{std::string(name)};
  t.Funcs(lib::bqx::SqlTemplateFuncs());
  return gt::Must(t.Parse(TemplateText(name)));
}

Templates ParseTemplates() {
  Templates t;
  t.set.Funcs(lib::bqx::SqlTemplateFuncs());
  for (std::string_view name : kSetMembers) {
    gt::Template member = name == t.set.Name() ? t.set : t.set.New(std::string(name));
    gt::Must(member.Parse(TemplateText(name)));
  }
  t.parse_functions = *t.set.Lookup("parseFunctions");
  t.parse_identifier = *t.set.Lookup("parseIdentifier");
  t.records_stats = ParseAlone("parsedDatasetRecordsStats");
  t.fields_stats = ParseAlone("parsedDatasetFieldsStats");
  t.ingest = ParseAlone("ingestParsedDataset");
  return t;
}

// The parsed templates, made on the first call.
const Templates& T() {
  static const lib::base::NoDestructor<Templates> templates(ParseTemplates());
  return *templates;
}

}  // namespace

void SetUpValidationTemplates() { T(); }

const gt::Template& ValidateInputDatasetTemplate() { return T().set; }
const gt::Template& ParseFunctionsTemplate() { return T().parse_functions; }
const gt::Template& ParseIdentifierTemplate() { return T().parse_identifier; }
const gt::Template& ParsedDatasetRecordsStatsTemplate() { return T().records_stats; }
const gt::Template& ParsedDatasetFieldsStatsTemplate() { return T().fields_stats; }
const gt::Template& IngestParsedDatasetTemplate() { return T().ingest; }

}  // namespace corvane::client::fabric::dataset
