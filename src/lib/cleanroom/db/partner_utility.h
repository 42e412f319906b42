// The Snowflake side of clean rooms with Snowflake partners.
//
// The installation script (43 statements) sets up the partner utility in a
// partner's own account: a database with the procedures partner_connect,
// partner_disconnect, partner_list, match_create, match_list, match_run,
// match_get_results, match_create_and_run, grant_permission,
// cleanup_profiles, version and help, the identifier-parsing functions and a
// nightly clean-up task. The connection statements (34) are what the node
// runs in its own account for one partnership: mounting the partner's
// shares, watching its match tables with streams and signalling match
// activity to the node's storage bucket; their last 7 (the nightly
// statements) also exist by themselves.
//
// Every element of a list is a statement template, rendered and run in
// order. The lists are parsed once, on first use.
//
// Outside texts never change what a statement does: the parameters are
// checked when rendered (database, role and integration names are plain
// Snowflake names; the slug and account locators, from which object names
// are built, hold only letters, digits and underscores; the mailbox is a
// storage address of plain characters), and the procedures check their own
// arguments the same way, pass values as bound arguments, compare slugs and
// match ids exactly and read source tables through IDENTIFIER().
#ifndef CORVANE_LIB_CLEANROOM_DB_PARTNER_UTILITY_H_
#define CORVANE_LIB_CLEANROOM_DB_PARTNER_UTILITY_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"
#include "lib/gotemplate/value.h"
#include "lib/idtype/idtype.h"

namespace corvane::lib::cleanroom::db {

// The version the installation script records.
inline constexpr std::string_view kPartnerUtilityVersion = "v1.0";
// Where help() sends the partner.
inline constexpr std::string_view kPartnerUtilityGuideURL = "https://docs.corvane.io/cleanrooms/snowflake-partner-utility";

struct InstallParams {
  std::string database_name;  // DatabaseName
};

struct ConnectionParams {
  std::string partner_slug;                          // PartnerSlug
  std::string snowflake_partner_account_locator_id;  // SnowflakePartnerAccountLocatorID
  std::string yqw_account_locator_id;                // YqwAccountLocatorID
  std::string corvane_snowflake_cleanroom_role;      // CorvaneSnowflakeCleanroomRole
  std::string mail_box_bucket_prefix;                // MailBoxBucketPrefix, e.g. "gcs://bucket/mailbox"
  std::string storage_integration;                   // StorageIntegration
};

// The statement templates of each list, in order (parsed on first use).
std::span<const gotemplate::Template> InstallScript();        // 43
std::span<const gotemplate::Template> ConnectionStatements();  // 34: 27 of their own, then the nightly ones
std::span<const gotemplate::Template> NightlyStatements();     // 7

// The statements of each list rendered with checked parameters; a refused
// parameter fails with "partner utility: <field>: <reason>".
errors::Result<std::vector<std::string>> RenderInstallScript(const InstallParams& p);
errors::Result<std::vector<std::string>> RenderConnectionStatements(const ConnectionParams& p);
errors::Result<std::vector<std::string>> RenderNightlyStatements(const ConnectionParams& p);

// The function table for Snowflake statements: quoteLiteral, Snowflake's
// string literal.
gotemplate::FuncMap SnowflakeFuncs();

// The condition of parse_id that an identifier starts with the prefix of a
// matchable kind: STARTSWITH(id, '<prefix>:') for each matchable kind of the
// registry, in registry order, joined with " OR ".
std::string AllMatchableIDConditions(const idtype::Registry& registry);

}  // namespace corvane::lib::cleanroom::db

#endif  // CORVANE_LIB_CLEANROOM_DB_PARTNER_UTILITY_H_
