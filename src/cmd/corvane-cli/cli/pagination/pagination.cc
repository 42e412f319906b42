#include "cmd/corvane-cli/cli/pagination/pagination.h"

namespace corvane::cli::pagination {

namespace {
constexpr int32_t kDefaultPageSize = 100;
constexpr int32_t kMaxPageSize = 100;
}  // namespace

void ListOptions::Declare(lib::cli::Command& cmd) {
  cmd.Flag("page", &page)
      .Short('p')
      .Placeholder("<page>")
      .Help("Page from which to start retrieving next set of items.");
  cmd.Flag("page-size", &page_size)
      .Short('s')
      .Placeholder("<page-size>")
      .Help("Number of items per page. Defaults to 100. Limited to a max of 100.");
}

admin::PageRequest ListOptions::PageRequest() const {
  ::admin::PageRequest request;
  request.set_size(kDefaultPageSize);
  request.set_page(0);
  if (page_size) {
    if (*page_size >= 0) request.set_size(*page_size);
    if (request.size() > kMaxPageSize) request.set_size(kMaxPageSize);
  }
  if (page && *page >= 0) request.set_page(*page);
  return request;
}

std::string Listing::Text() const {
  size_t begin = listing.find_first_not_of('\n');
  if (begin == std::string::npos) return "\n";
  size_t end = listing.find_last_not_of('\n');
  return listing.substr(begin, end - begin + 1) + "\n";
}

lib::errors::Error AppendItem(const google::protobuf::Message& item, Listing& acc) {
  auto line = lib::protojson::PrintCompact(item);
  if (!line) return line.error();
  if (acc.listing.size() + line->size() + 1 > kMaxListingBytes) {
    return lib::errors::New("listing is over the {} byte limit; ask for one page with --page and --page-size",
                            kMaxListingBytes);
  }
  acc.listing += *line;
  acc.listing += '\n';
  return lib::errors::Error();
}

}  // namespace corvane::cli::pagination
