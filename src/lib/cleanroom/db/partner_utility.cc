#include "lib/cleanroom/db/partner_utility.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <re2/re2.h>

#include "lib/base/no_destructor.h"
#include "lib/cleanroom/db/db.h"
#include "lib/cleanroom/db/partner_template_files.h"
#include "lib/embed/embed.h"
#include "lib/snowflake/snowflake.h"

namespace corvane::lib::cleanroom::db {
namespace {

namespace gt = corvane::lib::gotemplate;

constexpr std::string_view kSeparator = "\n---- statement ----\n";

// The query the node runs for one match attempt; match_run fills in the
// four placeholders.
constexpr std::string_view kMatchQuery =
    "SELECT node_profiles.id\n"
    "FROM @yqw_partner_source_source_schema_profiles AS node_profiles\n"
    "WHERE node_profiles.id IN (\n"
    "  SELECT partner_profiles.identifier\n"
    "  FROM @snowflake_partner_source_source_schema_profiles AS partner_profiles\n"
    "  WHERE partner_profiles.match_id = '@match_id'\n"
    ")\n"
    "AND EXISTS (\n"
    "  SELECT 1\n"
    "  FROM @yqw_partner_source_information_schema_tables\n"
    "  WHERE table_schema = 'SOURCE_SCHEMA' AND table_name = 'PROFILES' AND table_type = 'BASE TABLE'\n"
    ")";

// Shared by the JavaScript procedures. Object names are built from their
// arguments, so those must be plain names.
constexpr std::string_view kJsHelpers =
    "function run(sql, binds) {\n"
    "  return snowflake.createStatement({sqlText: sql, binds: binds}).execute();\n"
    "}\n"
    "function scalar(sql, binds) {\n"
    "  var rs = run(sql, binds);\n"
    "  return rs.next() ? rs.getColumnValue(1) : null;\n"
    "}\n"
    "function checkName(v) {\n"
    "  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+$/.test(v)) {\n"
    "    throw new Error('invalid name: ' + v);\n"
    "  }\n"
    "  return v;\n"
    "}\n"
    "function checkPath(v) {\n"
    "  if (typeof v !== 'string' || !/^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$/.test(v)) {\n"
    "    throw new Error('invalid name: ' + v);\n"
    "  }\n"
    "  return v;\n"
    "}\n"
    "function fail(code, message) {\n"
    "  var err = new Error(message);\n"
    "  err.code = code;\n"
    "  throw err;\n"
    "}";

// Writes one CSV object holding 1 under the node's mailbox for the
// partnership.
constexpr std::string_view kJsSignal =
    "function signal(path) {\n"
    "  run(\"copy into '{{.MailBoxBucketPrefix}}/{{.PartnerSlug}}/\" + path + \"' from (select 1) \" +\n"
    "      'storage_integration = {{.StorageIntegration}} ' +\n"
    "      'file_format = (type = csv compression = none) single = true overwrite = true', []);\n"
    "}";

// The partnership's names in the Snowflake Scripting procedures.
constexpr std::string_view kSqlDeclare =
    "declare\n"
    "  account varchar;\n"
    "  locator varchar;\n"
    "  partner_base varchar;\n"
    "  node_base varchar;\n"
    "  invalid_name exception (-20001, 'invalid partnership slug');";
constexpr std::string_view kSqlNames =
    "  if (not regexp_like(:partnership_slug, '[A-Za-z0-9_]+')) then\n"
    "    raise invalid_name;\n"
    "  end if;\n"
    "  select current_account() into :account;\n"
    "  select coalesce((select yqw_account_locator_id from {{.DatabaseName}}.public.yqw_partners\n"
    "                   where partnership_slug = :partnership_slug limit 1), 'dummy') into :locator;\n"
    "  partner_base := 'snowflake_partner_' || partnership_slug || '_' || account || '_' || locator;\n"
    "  node_base := 'yqw_partner_' || partnership_slug || '_' || account || '_' || locator;";

constexpr std::string_view kPartnerBase =
    "snowflake_partner_{{.PartnerSlug}}_{{.SnowflakePartnerAccountLocatorID}}_{{.YqwAccountLocatorID}}";
constexpr std::string_view kNodeBase =
    "yqw_partner_{{.PartnerSlug}}_{{.SnowflakePartnerAccountLocatorID}}_{{.YqwAccountLocatorID}}";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "cleanroom/db: %s\n", what.c_str());
  std::abort();
}

// A JavaScript string literal of the text.
std::string JsString(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "'";
}

// parse_email and parse_phone: an id that is already a digest passes; any
// other is hashed.
std::string DigestFunction(std::string_view name, std::string_view prefix) {
  const std::string p = std::string(prefix) + ":";
  return "create or replace function {{.DatabaseName}}.internal_schema." + std::string(name) +
         "(id varchar)\n"
         "returns varchar\n"
         "as\n"
         "$$\n"
         "  case\n"
         "    when length(replace(id, '" + p + "', '')) = 64\n"
         "      and try_hex_decode_binary(replace(id, '" + p + "', '')) is not null\n"
         "      then '" + p + "' || replace(id, '" + p + "', '')\n"
         "    else '" + p + "' || sha2(replace(trim(id), '" + p + "', ''), 256)\n"
         "  end\n"
         "$$";
}

void ReplaceAll(std::string& text, std::string_view marker, std::string_view with) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + with.size())) {
    text.replace(at, marker.size(), with);
  }
}

// The statements of templates/partner/<file>, markers filled in, each parsed
// as its own template named "<list>_<n>".
std::vector<gt::Template> ParseList(std::string_view file, std::string_view list) {
  std::string path = "templates/partner/" + std::string(file);
  std::optional<std::string_view> data = embed::Find(PartnerTemplateFiles(), path);
  if (!data) Die("template file " + path + " is not built in");
  std::string text(*data);
  ReplaceAll(text, "%JS_HELPERS%", kJsHelpers);
  ReplaceAll(text, "%JS_SIGNAL%", kJsSignal);
  ReplaceAll(text, "%SQL_DECLARE%", kSqlDeclare);
  ReplaceAll(text, "%SQL_NAMES%", kSqlNames);
  ReplaceAll(text, "%PARTNER_BASE%", kPartnerBase);
  ReplaceAll(text, "%NODE_BASE%", kNodeBase);
  ReplaceAll(text, "%VERSION%", snowflake::QuoteLiteral(kPartnerUtilityVersion));
  ReplaceAll(text, "%HELP_TEXT%",
             snowflake::QuoteLiteral("Visit our documentation guide: " + std::string(kPartnerUtilityGuideURL)));
  ReplaceAll(text, "%MATCH_QUERY%", JsString(kMatchQuery));
  ReplaceAll(text, "%PARSE_EMAIL%", DigestFunction("parse_email", "e"));
  ReplaceAll(text, "%PARSE_PHONE%", DigestFunction("parse_phone", "p"));
  ReplaceAll(text, "%MATCHABLE_ID_CONDITIONS%", AllMatchableIDConditions(idtype::DefaultRegistry()));
  std::string marker;
  if (RE2::PartialMatch(text, "(%[A-Z][A-Z_]*%)", &marker)) Die(path + ": unknown marker " + marker);

  std::vector<gt::Template> out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(kSeparator, start);
    std::string_view statement(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    gt::Template t(std::string(list) + "_" + std::to_string(out.size() + 1));
    t.Funcs(SnowflakeFuncs());
    out.push_back(MustParse(t, statement));
    if (end == std::string::npos) break;
    start = end + kSeparator.size();
  }
  return out;
}

struct Lists {
  Lists()
      : install(ParseList("install_script.sql", "install_script")),
        nightly(ParseList("nightly_statements.sql", "nightly_statements")),
        connection(ParseList("connection_statements.sql", "connection_statements")) {
    connection.insert(connection.end(), nightly.begin(), nightly.end());
  }

  std::vector<gt::Template> install;
  std::vector<gt::Template> nightly;
  std::vector<gt::Template> connection;  // its own statements, then the nightly ones
};

const Lists& L() {
  static const base::NoDestructor<Lists> lists;
  return *lists;
}

// A plain Snowflake name: it stands unquoted in statements and procedure
// bodies.
const RE2& PlainNamePattern() {
  static const base::NoDestructor<RE2> pattern("^[A-Za-z_][A-Za-z0-9_]*$");
  return *pattern;
}
// A part of a partnership's object names.
const RE2& NamePartPattern() {
  static const base::NoDestructor<RE2> pattern("^[A-Za-z0-9_]+$");
  return *pattern;
}
// A storage address: scheme, "://" and plain path characters.
const RE2& MailboxPattern() {
  static const base::NoDestructor<RE2> pattern("^[a-z][a-z0-9]*://[A-Za-z0-9._/-]+$");
  return *pattern;
}

errors::Error Check(std::string_view field, const std::string& value, const RE2& pattern, std::string_view what) {
  if (!RE2::FullMatch(value, pattern)) return errors::New("partner utility: {}: {}", field, what);
  return {};
}

errors::Result<std::vector<std::string>> RenderAll(std::span<const gt::Template> list, const gt::Value& value) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const gt::Template& t : list) {
    auto sql = t.Render(value);
    if (!sql) return errors::Fail(sql.error());
    out.push_back(std::move(*sql));
  }
  return out;
}

errors::Result<gt::Value> ConnectionValue(const ConnectionParams& p) {
  struct Field {
    std::string_view name;
    const std::string* value;
    const RE2& pattern;
    std::string_view what;
  };
  const Field fields[] = {
      {"partner slug", &p.partner_slug, NamePartPattern(), "must hold only letters, digits and underscores"},
      {"partner account locator", &p.snowflake_partner_account_locator_id, NamePartPattern(),
       "must hold only letters, digits and underscores"},
      {"node account locator", &p.yqw_account_locator_id, NamePartPattern(),
       "must hold only letters, digits and underscores"},
      {"cleanroom role", &p.corvane_snowflake_cleanroom_role, PlainNamePattern(), "invalid name"},
      {"mailbox", &p.mail_box_bucket_prefix, MailboxPattern(), "invalid storage address"},
      {"storage integration", &p.storage_integration, PlainNamePattern(), "invalid name"},
  };
  for (const Field& f : fields) {
    if (auto err = Check(f.name, *f.value, f.pattern, f.what)) return errors::Fail(err);
  }
  return gt::MakeRecord(gt::Record("db.ConnectionParams")
                            .Set("PartnerSlug", p.partner_slug)
                            .Set("SnowflakePartnerAccountLocatorID", p.snowflake_partner_account_locator_id)
                            .Set("YqwAccountLocatorID", p.yqw_account_locator_id)
                            .Set("CorvaneSnowflakeCleanroomRole", p.corvane_snowflake_cleanroom_role)
                            .Set("MailBoxBucketPrefix", p.mail_box_bucket_prefix)
                            .Set("StorageIntegration", p.storage_integration));
}

}  // namespace

gt::FuncMap SnowflakeFuncs() {
  return {{"quoteLiteral", gt::MakeFunction([](const std::string& s) { return snowflake::QuoteLiteral(s); })}};
}

std::string AllMatchableIDConditions(const idtype::Registry& registry) {
  std::string out;
  for (const idtype::IdentifierType& kind : registry.All()) {
    if (!kind.Matchable()) continue;
    if (!out.empty()) out += " OR ";
    out += "STARTSWITH(id, " + snowflake::QuoteLiteral(kind.Prefix() + ":") + ")";
  }
  return out;
}

std::span<const gt::Template> InstallScript() { return L().install; }
std::span<const gt::Template> ConnectionStatements() { return L().connection; }
std::span<const gt::Template> NightlyStatements() { return L().nightly; }

errors::Result<std::vector<std::string>> RenderInstallScript(const InstallParams& p) {
  if (auto err = Check("database name", p.database_name, PlainNamePattern(), "invalid name")) {
    return errors::Fail(err);
  }
  return RenderAll(InstallScript(), gt::MakeRecord(gt::Record("db.InstallParams").Set("DatabaseName", p.database_name)));
}

errors::Result<std::vector<std::string>> RenderConnectionStatements(const ConnectionParams& p) {
  auto value = ConnectionValue(p);
  if (!value) return errors::Fail(value.error());
  return RenderAll(ConnectionStatements(), *value);
}

errors::Result<std::vector<std::string>> RenderNightlyStatements(const ConnectionParams& p) {
  auto value = ConnectionValue(p);
  if (!value) return errors::Fail(value.error());
  return RenderAll(NightlyStatements(), *value);
}

}  // namespace corvane::lib::cleanroom::db
