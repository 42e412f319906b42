#include "lib/idtype/sql_library.h"

#include <memory>

#include "lib/base/no_destructor.h"
#include "lib/bqx/bqx.h"
#include "lib/bqx/quote.h"
#include "lib/embed/embed.h"
#include "lib/idtype/sql_templates.h"

namespace corvane::lib::idtype {
namespace {

using gotemplate::MakeFunction;
using gotemplate::Value;

ParseQueryFn LabelledQuery(std::string_view function, std::string_view prefix, std::string_view label) {
  std::string head = std::string(function) + "(" + bqx::QuoteLiteral(prefix) + ", ";
  std::string tail = ", " + bqx::QuoteLiteral(label) + ")";
  return [head, tail](std::string_view column) { return head + std::string(column) + tail; };
}

}  // namespace

ParseQueryFn Sha256Query(std::string_view prefix, std::string_view label) {
  return LabelledQuery("parse_sha256", prefix, label);
}
ParseQueryFn MaidQuery(std::string_view prefix, std::string_view label) {
  return LabelledQuery("parse_maid", prefix, label);
}
ParseQueryFn UuidQuery(std::string_view prefix, std::string_view label) {
  return LabelledQuery("parse_uuid", prefix, label);
}
ParseQueryFn QzyQuery(std::string_view prefix, std::string_view label) {
  return LabelledQuery("parse_qzy", prefix, label);
}

ParseQueryFn ValueQuery(std::string_view function) {
  return [f = std::string(function)](std::string_view column) { return f + "(" + std::string(column) + ")"; };
}

ParseQueryFn CustomQuery(std::string_view prefix) {
  std::string head = "STRUCT(get_id(" + bqx::QuoteLiteral(prefix) + ", ";
  return [head](std::string_view column) {
    return head + std::string(column) + ") AS id, CAST(NULL AS STRING) AS error)";
  };
}

void SetUpSqlTemplates() { ParseIdentifierFunctionsTemplate(); }

const gotemplate::Template& ParseIdentifierFunctionsTemplate() {
  static const base::NoDestructor<gotemplate::Template> parsed([] {
    std::string_view text = *embed::Find(SqlTemplateFiles(), "sql/parse_identifier_functions.sql");
    gotemplate::Template t("parseIdentifierFunctions");
    t.Funcs(bqx::SqlTemplateFuncs());
    return gotemplate::Must(t.Parse(text));
  }());
  return *parsed;
}

Value SqlKindsValue(std::span<const SqlKind> kinds) {
  gotemplate::List out;
  for (const SqlKind& k : kinds) {
    gotemplate::Record r("idtype.IdentifierType");
    r.Set("Prefix", k.prefix).Set("Label", k.label);
    r.SetMethod("ParseQuery", MakeFunction([q = k.parse_query](const std::string& column) { return q(column); }));
    out.push_back(gotemplate::MakeRecord(std::move(r)));
  }
  return Value(std::move(out));
}

errors::Result<std::string> RenderParseIdentifierFunctions(const SqlLibraryParams& params,
                                                           std::span<const SqlKind> kinds) {
  gotemplate::List lens;
  for (int len : params.ipv6_prefix_lens) lens.emplace_back(len);
  gotemplate::Record data("idtype.sqlTemplateParams");
  data.Set("KindSeparator", params.kind_separator)
      .Set("MinIDLength", params.min_id_length)
      .Set("MaxIDLength", params.max_id_length)
      .Set("MaxPrefixLength", params.max_prefix_length)
      .Set("RawEmailPattern", params.raw_email_pattern)
      .Set("RawPhonePattern", params.raw_phone_pattern)
      .Set("RawUUIDPattern", params.raw_uuid_pattern)
      .Set("Ipv6PrefixLens", std::move(lens))
      .Set("Registry", SqlKindsValue(kinds));
  return ParseIdentifierFunctionsTemplate().Render(gotemplate::MakeRecord(std::move(data)));
}

Value SqlRegistryValue(std::vector<SqlKind> kinds) {
  auto shared = std::make_shared<const std::vector<SqlKind>>(std::move(kinds));
  auto call = [](std::string function) {
    return MakeFunction([function](const std::string& column) { return function + "(" + column + ")"; });
  };
  gotemplate::Record r("*idtype.Registry");
  r.SetMethod("InferIDQuery", call("infer_id"));
  r.SetMethod("InferEmailQuery", call("infer_email"));
  r.SetMethod("InferPhoneQuery", call("infer_phone"));
  r.SetMethod("ParseQuery",
              MakeFunction([shared](const std::string& prefix, const std::string& column) -> errors::Result<std::string> {
                for (const SqlKind& k : *shared) {
                  if (k.prefix == prefix) return k.parse_query(column);
                }
                return std::unexpected(errors::New(fmt::format("unknown kind '{}'", prefix)));
              }));
  return gotemplate::MakeRecord(std::move(r));
}

}  // namespace corvane::lib::idtype
