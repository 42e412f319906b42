// Paging of the version-0 list commands.
//
// A list command embeds ListOptions. With --page or --page-size it asks for
// that one page and prints the whole response; without, it fetches every
// page and prints one compact JSON object per item and line (RunList).
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_PAGINATION_PAGINATION_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_PAGINATION_PAGINATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <google/protobuf/message.h>

#include "admin/v0/common.pb.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/protojson/print.h"

namespace corvane::cli::pagination {

// The paging flags; absent differs from 0.
struct ListOptions {
  std::optional<int32_t> page;
  std::optional<int32_t> page_size;

  // Declares --page/-p and --page-size/-s on a list command.
  void Declare(lib::cli::Command& cmd);

  // Whether either flag was given.
  bool Given() const { return page.has_value() || page_size.has_value(); }

  // Size 100 and page 0, changed by the flags: a page size of 0 or more is
  // taken and capped at 100, a page of 0 or more is taken; negative values
  // are ignored.
  ::admin::PageRequest PageRequest() const;
};

// The most a listing holds: pages of a node that never stops answering has
// more end there, far beyond any node's real listing.
inline constexpr size_t kMaxListingBytes = size_t{256} << 20;

// The listing accumulator: one line of JSON per item added so far.
struct Listing {
  std::string listing;

  // The listing without leading and trailing newlines, then one newline.
  std::string Text() const;
};

// Appends one item to the listing as single-line JSON; past kMaxListingBytes
// fails with "listing is over the <max> byte limit; ask for one page with
// --page and --page-size".
lib::errors::Error AppendItem(const google::protobuf::Message& item, Listing& acc);

// Appends every item of one page (any range of messages) to the listing.
template <typename Items>
lib::errors::Error AddPageToListing(const Items& items, Listing& acc) {
  for (const auto& item : items) {
    if (lib::errors::Error err = AppendItem(item, acc)) return err;
  }
  return lib::errors::Error();
}

// Fetches every page of a version-0 list, starting with `first` and adding 1
// to the page each time, and returns the listing.
//
// `call` makes one request for a page request and returns a
// Result<Response>; `items` picks the repeated items out of a Response. The
// loop goes on while the response's `pagination` says has_more. A page with
// no items ends it too: paging is by offset, so the pages after an empty one
// are empty as well, and a node that kept answering has_more would otherwise
// be asked forever.
template <typename Call, typename Items>
lib::errors::Result<Listing> ListAll(const ::admin::PageRequest& first, Call&& call, Items&& items) {
  Listing acc;
  ::admin::PageRequest request = first;
  while (true) {
    auto response = call(static_cast<const ::admin::PageRequest&>(request));
    if (!response) return lib::errors::Fail(response.error());
    const auto& page = items(*response);
    if (lib::errors::Error err = AddPageToListing(page, acc)) return lib::errors::Fail(err);
    if (!response->has_pagination() || !response->pagination().has_more() || page.empty()) break;
    request.set_page(request.page() + 1);
  }
  return acc;
}

// Runs a version-0 list command and prints its result through ctx.Print:
// with paging flags the one response as multi-line JSON, else every item of
// every page as a JSON line.
template <typename Ctx, typename Call, typename Items>
lib::errors::Error RunList(Ctx& ctx, const ListOptions& options, Call&& call, Items&& items) {
  if (options.Given()) {
    auto response = call(options.PageRequest());
    if (!response) return response.error();
    auto text = lib::protojson::Print(*response);
    if (!text) return text.error();
    return ctx.Print(*text + "\n");
  }
  auto listing = ListAll(options.PageRequest(), std::forward<Call>(call), std::forward<Items>(items));
  if (!listing) return listing.error();
  return ctx.Print(listing->Text());
}

}  // namespace corvane::cli::pagination

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_PAGINATION_PAGINATION_H_
