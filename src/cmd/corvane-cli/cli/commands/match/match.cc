// `match`: match clean rooms through the version-0 API. A match pairs an
// audience of this node (or one kept in an S3 bucket or a Snowflake table)
// with a partner over chosen identifier kinds, once or on a schedule, and
// may carry traits to the partner under new names after a yes.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/empty.pb.h>

#include "admin/v0/insights.pb.h"
#include "admin/v0/match_kinds.pb.h"
#include "admin/v0/match_results.pb.h"
#include "admin/v0/matches.pb.h"
#include "admin/v0/node_manager.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/match/group.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"
#include "cmd/corvane-cli/cli/id_kind_flags.h"
#include "cmd/corvane-cli/cli/sort_fields.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::cli::KeyValues;
using lib::errors::Error;
using lib::errors::Result;

constexpr char kMatchIdHelp[] = "ID of the match.";
// Where the trait-transfer question sends the user to read more.
constexpr char kTraitTransferPage[] = "https://docs.corvane.io/matches/trait-transfer";

const WordTable<::admin::MatchState>& StateWords() {
  static const WordTable<::admin::MatchState> table = {
      {"active", ::admin::MATCH_STATE_ACTIVE},   {"done", ::admin::MATCH_STATE_DONE},
      {"errored", ::admin::MATCH_STATE_ERRORED}, {"pending", ::admin::MATCH_STATE_PENDING},
      {"archived", ::admin::MATCH_STATE_ARCHIVED},
  };
  return table;
}

const WordTable<::admin::MatchKind>& KindWords() {
  static const WordTable<::admin::MatchKind> table = {
      {"send", ::admin::MATCH_KIND_SEND},
      {"receive", ::admin::MATCH_KIND_RECEIVE},
  };
  return table;
}

struct ListCmd {
  pagination::ListOptions list;
  std::string order_by;
  std::vector<std::string> state, kind;
  std::optional<bool> trait_transfer;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("order-by", &order_by)
        .Default("created_at")
        .Help("Sort by name, create time, or match state. Comma separated list of fields. Possible values: [name, "
              "created_at, updated_at, state, partner_name]. Default order is ascending. To show descending order "
              "add '-' at the beginning of the selection, e.g.'-name'.");
    c.Flag("state", &state).Placeholder("<match-state>").Help(
        "Filter matches by state. Possible values: [active, done, pending, archived].");
    c.Flag("kind", &kind).Placeholder("<match-kind>").Help("Filter matches by kind. Possible values: [send, receive].");
    c.Flag("trait-transfer", &trait_transfer).Help("Include or exclude trait transfer matches from list.");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListMatchesRequest req;
    ::admin::MatchFilters* filters = req.mutable_filters();
    for (const std::string& word : state) {
      const auto* value = StateWords().Find(word);
      if (value == nullptr) return lib::errors::New("unknown match state");
      filters->add_states(*value);
    }
    for (const std::string& word : kind) {
      const auto* value = KindWords().Find(word);
      if (value == nullptr) return lib::errors::New("unknown match kind");
      filters->add_kinds(*value);
    }
    if (trait_transfer) {
      filters->add_types(*trait_transfer ? ::admin::MATCH_TYPE_IDENTIFIER_WITH_TRAITS : ::admin::MATCH_TYPE_IDENTIFIER);
    }
    if (!order_by.empty()) {
      for (auto& field : SortFields(order_by)) *req.add_sorts() = std::move(field);
    }
    return ListV0(ctx, list, rpc::v0::ListMatches, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

// The one-id leaves; an empty reply prints "{}".
template <typename Request, const auto& kMethod>
struct ByIdCmd {
  int32_t match_id = 0;
  void Declare(Command& c) { c.Arg("match-id", &match_id).Help(kMatchIdHelp); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_id(match_id);
    return CallAndPrint(ctx, kMethod, req, Output::kJson, /*print_empty=*/true);
  }
};

struct InsightsCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help(kMatchIdHelp); }
  Error Run(CliContext& ctx) {
    ::admin::GetMatchInsightsRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetMatchInsights, req);
  }
};

struct HistoryCmd {
  pagination::ListOptions list;
  int32_t match_id = 0;
  void Declare(Command& c) {
    list.Declare(c);
    c.Arg("match-id", &match_id).Help(kMatchIdHelp);
  }
  Error Run(CliContext& ctx) {
    ::admin::ListMatchResultsRequest req;
    req.set_match_id(match_id);
    return ListV0(ctx, list, rpc::v0::ListMatchResults, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

// Reads one word from one line of `in`: blanks before and after it are
// skipped; no word, a second word or the end of input fails. A word past
// confirmation::kMaxAnswerBytes is returned as far as it was read (and so
// refused).
Result<std::string> ReadWord(std::FILE* in) {
  auto fail = [](const char* why) {
    return lib::errors::Fail(lib::errors::Wrap(lib::errors::New(why), "read line"));
  };
  auto blank = [](int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; };
  int ch = std::fgetc(in);
  while (blank(ch)) ch = std::fgetc(in);
  if (ch == EOF) return fail("EOF");
  if (ch == '\n') return fail("unexpected newline");
  std::string word;
  while (ch != EOF && ch != '\n' && !blank(ch)) {
    word.push_back(static_cast<char>(ch));
    if (word.size() > confirmation::kMaxAnswerBytes) return word;
    ch = std::fgetc(in);
  }
  while (blank(ch)) ch = std::fgetc(in);
  if (ch != EOF && ch != '\n') return fail("expected newline");
  return word;
}

constexpr char kCreateHelp[] =
    "creating a match with corvane-cli requires a match name, a partner id\n"
    "and a source audience id. These can be found in the YQW UI or with the \"partner\n"
    "list\" and \"audience list\" commands in corvane-cli.\n\n"
    "Matches have a refresh schedule which is the frequency at which match attempts are\n"
    "run. The refresh schedule can be set with the \"--refresh-schedule\" flag. The\n"
    "options are \"now\", \"once\", \"daily\" or \"weekly\". The start (and end for \"daily\" and \"weekly\") can\n"
    "be passed with flags.\n\n"
    "# Creating a match that runs now\n\n"
    "All of the following are equivalent:\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id>\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency now\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once\n\n"
    "# Creating a match that runs once at a specified date and time\n\n"
    "All of the following are equivalent:\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --start-at <start date/time>\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once --start-at <start "
    "date/time>\n\n"
    "# Creating a match that runs daily, weekly within a specified date and time range\n\n"
    "To set the start time to the current date and time:\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency <weekly or daily> "
    "--end-at <end date/time>\n\n"
    "To specify a different start time:\n\n"
    "\t$ corvane-cli match create <name> <partner-id> <src-audience-id> --refresh-frequency once --start-at <start "
    "date/time> --end-at <end date/time>\n";

google::protobuf::Timestamp ToTimestamp(const lib::timex::Time& t) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(t.unix_seconds);
  ts.set_nanos(t.nanos);
  return ts;
}

std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

struct CreateCmd {
  std::string name, description;
  int32_t partner_id = 0, src_audience_id = 0;
  KeyValues rename_map;
  bool auto_confirm = false;
  std::vector<IDKindFlag> id_kind_prefixes;
  std::string refresh_frequency;
  std::optional<TimeArg> start_at, end_at;
  std::string s3_bucket, snowflake_table_name;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Name of the match.");
    c.Flag("description", &description).Help("Additional information related to the match.");
    c.Arg("partner-id", &partner_id).Help("ID of the partner.");
    c.Arg("audience-id", &src_audience_id).Help("ID of the audience.");
    c.Flag("trait-transfer-rename-map", &rename_map)
        .Help("A map of trait transfer renames, it is a list of ';' separated <key>=<value>, where <key> is the "
              "original name of the trait, <value> is the value received at the receiver side.");
    c.Flag("trait-transfer-auto-confirm", &auto_confirm)
        .Help("Auto-confirm trait transfer operations. This option is only needed if traits are transferred with "
              "the match operaton.");
    c.Flag("id-kind-prefixes", &id_kind_prefixes)
        .Help("Comma separated list of identifier types to use for matching. Possible values: [email, idfa, gaid, "
              "ipv4, ipv6, tifa, rida, afai, phone, netid, postal_code, id5, utiq]. Defaults to all matchable types.");
    c.Flag("refresh-frequency", &refresh_frequency)
        .Default("now")
        .Enum({"now", "once", "daily", "weekly"})
        .Placeholder("<now/once/daily/weekly>")
        .Help("Refresh frequency (now, once, daily, weekly). Defaults to now.");
    c.Flag("start-at", &start_at)
        .Placeholder("<start date/time>")
        .Help("Exact timestamp at which matching will begin. (ISO 8601 Format: 2006-01-02T15:04:05+07:00).");
    c.Flag("end-at", &end_at)
        .Placeholder("<end date/time>")
        .Help("Exact timestamp at which the match refresh schedule will end. (ISO 8601 Format: "
              "2006-01-02T15:04:05+07:00).");
    c.Flag("s3-bucket", &s3_bucket).Help("S3 bucket uri for the AWS source audience.");
    c.Flag("snowflake-table-name", &snowflake_table_name)
        .Help("Fully qualified Snowflake table name for the Snowflake source audience. eg. "
              "'database_name.schema_name.table_name'");
    c.ExtraHelp(kCreateHelp);
  }

  // Asks before traits leave the node; true to go on.
  Result<bool> ConfirmTraitTransfer(CliContext& ctx) const {
    if (rename_map.entries.empty() || auto_confirm) return true;
    if (Error err = ctx.Print(std::string("\nAre you sure you want to perform a trait transfer match?\n") +
                              "For more information please read this: " + kTraitTransferPage +
                              "\nEnter \"yes\" to confirm: ")) {
      return lib::errors::Fail(err);
    }
    auto word = ReadWord(stdin);
    if (!word) return lib::errors::Fail(word.error());
    return *word == "yes";
  }

  Error SetSchedule(::admin::Match& match) const {
    const google::protobuf::Timestamp now = ToTimestamp(
        lib::timex::Time::FromTimePoint(std::chrono::system_clock::now()));
    const google::protobuf::Timestamp start = start_at ? ToTimestamp(start_at->time) : now;
    const std::string word = lib::unicode::ToLower(refresh_frequency);
    if (word == "now") {
      *match.mutable_once()->mutable_at() = now;
    } else if (word == "once") {
      *match.mutable_once()->mutable_at() = start;
    } else if (word == "daily" || word == "weekly") {
      if (!end_at) return lib::errors::New("must specify <end-at> for \"{}\" match", word);
      if (word == "daily") {
        *match.mutable_daily()->mutable_start_at() = start;
        *match.mutable_daily()->mutable_end_at() = ToTimestamp(end_at->time);
      } else {
        *match.mutable_weekly()->mutable_start_at() = start;
        *match.mutable_weekly()->mutable_end_at() = ToTimestamp(end_at->time);
      }
    } else {
      return lib::errors::New(
          "<refresh-frequency> must be one of \"now\", \"once\", \"daily\", \"weekly\" but got \"{}\"",
          refresh_frequency);
    }
    return Error();
  }

  Error Run(CliContext& ctx) {
    auto go_on = ConfirmTraitTransfer(ctx);
    if (!go_on) return go_on.error();
    if (!*go_on) return Error();
    ::admin::CreateMatchBatchRequest req;
    ::admin::Match* match = req.add_matches();
    match->set_name(name);
    match->set_description(description);
    match->mutable_partner()->set_id(partner_id);
    match->mutable_src_audience()->set_id(src_audience_id);
    for (::fabric::IdKind kind : IdKindFlagsToProto(id_kind_prefixes, /*matchable_only=*/true)) {
      match->add_identifiers_filter(kind);
    }
    match->mutable_trait_transfer_rename_map()->insert(rename_map.entries.begin(), rename_map.entries.end());
    if (Error err = SetSchedule(*match)) return err;
    if (!s3_bucket.empty() || !snowflake_table_name.empty()) {
      match->mutable_adhoc();
      if (!s3_bucket.empty()) match->mutable_source_audience()->mutable_aws()->set_bucket(s3_bucket);
      if (!snowflake_table_name.empty()) {
        std::vector<std::string> parts = SplitDots(snowflake_table_name);
        if (parts.size() != 3) return lib::errors::New("invalid snowflake table name: {}", snowflake_table_name);
        ::admin::Match::SourceAudience source;
        auto* snowflake = source.mutable_snowflake();
        snowflake->set_database(parts[0]);
        snowflake->set_schema(parts[1]);
        snowflake->set_table(parts[2]);
        *match->mutable_source_audience() = std::move(source);
      }
    }
    auto reply = ctx.Call(rpc::v0::CreateMatchBatch, req);
    if (!reply) return reply.error();
    for (const ::admin::Match& created : reply->matches()) {
      const auto& annotations = created.source_audience().annotations();
      if (annotations.empty()) {
        if (Error err = PrintMessage(ctx, created)) return err;
        continue;
      }
      auto it = annotations.find("create_match");
      if (it != annotations.end()) {
        if (Error err = ctx.Print(it->second + "\n")) return err;
      }
    }
    return Error();
  }
};

}  // namespace

void DeclareMatch(Command& root) {
  Command& group = root.Group("match", "Match clean room commands");
  group.Leaf<ListCmd, CliContext>("list", "List all match clean rooms.");
  group.Leaf<ByIdCmd<::admin::GetMatchRequest, rpc::v0::GetMatch>, CliContext>(
      "get", "Get a specified match clean room.");
  group.Leaf<CreateCmd, CliContext>("create", "Create a match clean room with an existing YQW partner.");
  group.Leaf<ByIdCmd<::admin::RunMatchRequest, rpc::v0::RunMatch>, CliContext>(
      "run", "Run a match clean room request with an existing YQW partner.");
  group.Leaf<InsightsCmd, CliContext>("insights", "Get insights for a specified match clean room.");
  group.Leaf<HistoryCmd, CliContext>("history", "List the history results of the specified match clean room.");
  group.Leaf<ByIdCmd<::admin::PauseMatchRequest, rpc::v0::PauseMatch>, CliContext>(
      "pause", "Pause a scheduled outgoing match clean room.");
  group.Leaf<ByIdCmd<::admin::ResumeMatchRequest, rpc::v0::ResumeMatch>, CliContext>(
      "resume", "Resume a paused match clean room.");
  group.Leaf<ByIdCmd<::admin::LockMatchRequest, rpc::v0::LockMatch>, CliContext>(
      "lock", "Lock an incoming match clean room.");
  group.Leaf<ByIdCmd<::admin::UnlockMatchRequest, rpc::v0::UnlockMatch>, CliContext>(
      "unlock", "Unlock a locked match clean room.");
  group.Leaf<ByIdCmd<::admin::ArchiveMatchRequest, rpc::v0::ArchiveMatch>, CliContext>(
      "archive", "Archive a match clean room.");
}

}  // namespace corvane::cli::commands
