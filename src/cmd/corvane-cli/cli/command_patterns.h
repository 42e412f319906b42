// The shapes that the leaf commands share: call and print, version-0 lists
// with paging, questions before destructive actions, and word tables.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMAND_PATTERNS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMAND_PATTERNS_H_

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "cmd/corvane-cli/cli/cli_context.h"
#include "cmd/corvane-cli/cli/confirmation/confirmation.h"
#include "cmd/corvane-cli/cli/pagination/pagination.h"
#include "lib/errors/errors.h"
#include "lib/protojson/print.h"

namespace corvane::cli {

// How a command prints the reply of its call.
enum class Output {
  kJson,        // multi-line JSON, set fields only
  kEveryField,  // multi-line JSON with unset fields as zero values, null and []
  kNothing,     // nothing
};

// Prints a message in the given form, followed by a newline.
lib::errors::Error PrintMessage(CliContext& ctx, const google::protobuf::Message& message,
                                Output form = Output::kJson);

// Calls `method` with `request` and prints the reply. An empty reply
// (google.protobuf.Empty) prints nothing unless `print_empty` is set.
template <typename Request, typename Response>
lib::errors::Error CallAndPrint(CliContext& ctx, const client::admin::UnaryMethod<Request, Response>& method,
                                const Request& request, Output form = Output::kJson, bool print_empty = false) {
  Response reply;
  return CallAndPrintInto(ctx, method, request, &reply, form, print_empty);
}

// The call of CallAndPrint with a reply message of the method's reply type.
lib::errors::Error CallAndPrintInto(CliContext& ctx, const client::admin::Rpc& method,
                                    const google::protobuf::MessageLite& request, google::protobuf::Message* reply,
                                    Output form, bool print_empty);

// A version-0 list: with --page or --page-size one call and the whole reply;
// else every page, one JSON line per item. `items` picks the items out of a
// reply (the field's name differs from list to list).
template <typename Method, typename Request, typename Items>
lib::errors::Error ListV0(CliContext& ctx, const pagination::ListOptions& options, Method method,
                          const Request& request, Items&& items) {
  auto call = [&](const ::admin::PageRequest& page) {
    Request paged = request;
    *paged.mutable_pagination() = page;
    return ctx.Call(method, paged);
  };
  return pagination::RunList(ctx, options, call, std::forward<Items>(items));
}

// Prints each message of `items` as one line of single-line JSON, in order,
// for a reply that is not paged; no items print nothing at all.
template <typename Items>
lib::errors::Error PrintLines(CliContext& ctx, const Items& items) {
  std::string out;
  for (const auto& item : items) {
    auto text = lib::protojson::PrintCompact(item);
    if (!text) return text.error();
    out += *text + "\n";
  }
  return ctx.Print(out);
}

// Asks `question` (unless --assume-yes) and runs `action` only on yes; a no
// ends the command without effect and without error.
lib::errors::Error IfConfirmed(const confirmation::Options& options, std::string_view question,
                               const std::function<lib::errors::Error()>& action);

// A fixed table from the names the command line accepts to values.
template <typename Value>
class WordTable {
 public:
  using Entry = std::pair<std::string, Value>;
  WordTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  // The value of `name`, matched exactly, or nullptr.
  const Value* Find(std::string_view name) const {
    for (const Entry& e : entries_) {
      if (e.first == name) return &e.second;
    }
    return nullptr;
  }
  const std::vector<Entry>& entries() const { return entries_; }

  // The names in table order, as the allowed values of a flag.
  std::vector<std::string> Words() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.first);
    return out;
  }

  // The names in table order, joined by `separator`.
  std::string Names(std::string_view separator) const {
    std::string out;
    for (const Entry& e : entries_) {
      if (!out.empty()) out += separator;
      out += e.first;
    }
    return out;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMAND_PATTERNS_H_
