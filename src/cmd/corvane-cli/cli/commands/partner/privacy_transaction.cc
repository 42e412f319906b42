// `partner privacy-transactions` and `partner
// privacy-transactions-daily-summary`: the privacy points a partner lost,
// one by one between two instants or summed per day between two dates.
#include <optional>
#include <string>
#include <string_view>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/partners.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/partner/partner.h"
#include "cmd/corvane-cli/cli/commands/shared/time_arg.h"
#include "lib/timex/duration.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using lib::errors::Result;

constexpr char kDateLayout[] = "2006-01-02";

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Exactly `n` digits at the front of `s`, taken off it.
std::optional<int> TakeDigits(std::string_view& s, size_t n) {
  if (s.size() < n) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return v;
}

// A calendar date "YYYY-MM-DD", nothing around it, the day one that the
// month has. Failures read like the instants' ("parsing time ... as
// \"2006-01-02\": cannot parse ..."), wrapped with "parse date".
Result<::admin::Date> DateFromString(std::string_view text) {
  using lib::timex::internal::QuoteTime;
  const std::string head = "parsing time " + QuoteTime(text);
  auto fail = [](std::string message) {
    return lib::errors::Fail(lib::errors::Wrap(lib::errors::New(std::move(message)), "parse date"));
  };
  auto cannot = [&](std::string_view value, std::string_view elem) {
    return fail(head + " as " + QuoteTime(kDateLayout) + ": cannot parse " + QuoteTime(value) + " as " +
                QuoteTime(elem));
  };
  std::string_view rest = text;
  std::optional<int> year = TakeDigits(rest, 4);
  if (!year) return cannot(rest, "2006");
  if (rest.empty() || rest[0] != '-') return cannot(rest, "-");
  rest.remove_prefix(1);
  std::string_view hold = rest;
  std::optional<int> month = TakeDigits(rest, 2);
  if (!month) return cannot(hold, "01");
  if (*month < 1 || *month > 12) return fail(head + ": month out of range");
  if (rest.empty() || rest[0] != '-') return cannot(rest, "-");
  rest.remove_prefix(1);
  hold = rest;
  std::optional<int> day = TakeDigits(rest, 2);
  if (!day) return cannot(hold, "02");
  if (!rest.empty()) return fail(head + ": extra text: " + QuoteTime(rest));
  if (*day < 1 || *day > DaysIn(*month, *year)) return fail(head + ": day out of range");
  ::admin::Date date;
  date.set_year(*year);
  date.set_month(*month);
  date.set_day(*day);
  return date;
}

google::protobuf::Timestamp ToTimestamp(const lib::timex::Time& t) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(t.unix_seconds);
  ts.set_nanos(t.nanos);
  return ts;
}

struct PrivacyTransactionsCmd {
  pagination::ListOptions list;
  int32_t id = 0;
  TimeArg start_date, end_date;
  void Declare(Command& c) {
    list.Declare(c);
    DeclarePartnerIdArg(c, &id);
    c.Arg("start-date", &start_date)
        .Placeholder("<date>")
        .Help("Start timestamp from which you want the privacy transactions (Format: 2006-01-02T15:04:05Z07:00)");
    c.Arg("end-date", &end_date)
        .Placeholder("<date>")
        .Help("End timestamp till which you want the privacy transactions (Format: 2006-01-02T15:04:05Z07:00)");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListPrivacyTransactionsRequest req;
    req.set_partner_id(id);
    *req.mutable_start_date() = ToTimestamp(start_date.time);
    *req.mutable_end_date() = ToTimestamp(end_date.time);
    return ListV0(ctx, list, rpc::v0::ListPrivacyTransactions, req,
                  [](const auto& r) -> auto& { return r.transactions(); });
  }
};

struct DailySummaryCmd {
  int32_t id = 0;
  std::string start_date, end_date, timezone;
  void Declare(Command& c) {
    DeclarePartnerIdArg(c, &id);
    c.Arg("start-date", &start_date)
        .Placeholder("<date>")
        .Help("Start date from which you want the privacy transactions daily-summary (Format: 2006-01-02)");
    c.Arg("end-date", &end_date)
        .Placeholder("<date>")
        .Help("End date till which you want the privacy transactions daily-summary (Format: 2006-01-02)");
    c.Arg("timezone", &timezone).Help("Timezone of the start and end date (Example: America/Montreal)");
  }
  Error Run(CliContext& ctx) {
    ::admin::PrivacyTransactionsDailySummaryRequest req;
    req.set_partner_id(id);
    req.set_timezone(timezone);
    auto start = DateFromString(start_date);
    if (!start) return start.error();
    auto end = DateFromString(end_date);
    if (!end) return end.error();
    *req.mutable_start_date() = *start;
    *req.mutable_end_date() = *end;
    auto reply = ctx.Call(rpc::v0::PrivacyTransactionsDailySummary, req);
    if (!reply) return reply.error();
    for (const auto& day : reply->transactions_summary_per_day()) {
      if (Error err = PrintOneLine(ctx, day, /*every_field=*/true)) return err;
    }
    return Error();
  }
};

}  // namespace

void DeclarePrivacyTransactions(Command& partner) {
  partner.Leaf<PrivacyTransactionsCmd, CliContext>("privacy-transactions", "List a partner's privacy transactions.");
}

void DeclarePrivacyTransactionsDailySummary(Command& partner) {
  partner.Leaf<DailySummaryCmd, CliContext>("privacy-transactions-daily-summary",
                                            "List a partner's privacy transactions daily summary.");
}

}  // namespace corvane::cli::commands
