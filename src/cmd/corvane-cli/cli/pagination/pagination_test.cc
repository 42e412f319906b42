#include "cmd/corvane-cli/cli/pagination/pagination.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/v0/labels.pb.h"
#include "lib/cli/command.h"

namespace corvane::cli::pagination {
namespace {

using lib::errors::Error;
using lib::errors::Result;
using ::testing::ElementsAre;

TEST(ListOptionsTest, PageRequestCorrectsOutOfRangeFlags) {
  struct Case {
    std::optional<int32_t> page, page_size;
    int32_t want_page, want_size;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, 0, 100},
                                         {std::nullopt, 250, 0, 100},
                                         {std::nullopt, -5, 0, 100},
                                         {std::nullopt, 0, 0, 0},
                                         {std::nullopt, 42, 0, 42},
                                         {-1, std::nullopt, 0, 100},
                                         {3, std::nullopt, 3, 100},
                                         {7, 10, 7, 10}}) {
    ListOptions options{.page = c.page, .page_size = c.page_size};
    ::admin::PageRequest request = options.PageRequest();
    EXPECT_EQ(request.page(), c.want_page) << c.page.value_or(-99) << " " << c.page_size.value_or(-99);
    EXPECT_EQ(request.size(), c.want_size) << c.page.value_or(-99) << " " << c.page_size.value_or(-99);
  }
}

TEST(ListOptionsTest, FlagsAreDeclaredWithShortNames) {
  struct Record {
    ListOptions options;
    void Declare(lib::cli::Command& cmd) { options.Declare(cmd); }
    Error Run(Record& ran) {
      ran = *this;
      return Error();
    }
  };
  lib::cli::Parser parser("test", "");
  Record& record = parser.root().Leaf<Record, Record>("list", "List");
  auto outcome = parser.Parse({"list", "-p", "3", "--page-size=0"});
  ASSERT_FALSE(outcome.exit_status);
  Record ran;
  ASSERT_FALSE(parser.Run(outcome, ran));
  EXPECT_EQ(ran.options.page, 3);
  EXPECT_EQ(ran.options.page_size, 0);
  EXPECT_TRUE(record.options.Given());
}

admin::Label MakeLabel(int32_t id, std::string name) {
  ::admin::Label label;
  label.set_id(id);
  label.set_name(std::move(name));
  return label;
}

// A node's answers to a label list: one response per page, in order.
struct FakeNode {
  std::vector<::admin::ListLabelsResponse> pages;
  std::vector<::admin::PageRequest> requests;
  Error fail_at_call;  // returned by the call with the index below
  size_t fail_index = SIZE_MAX;

  Result<::admin::ListLabelsResponse> Call(const ::admin::PageRequest& request) {
    requests.push_back(request);
    if (requests.size() - 1 == fail_index) return lib::errors::Fail(fail_at_call);
    if (static_cast<size_t>(request.page()) >= pages.size()) return ::admin::ListLabelsResponse();
    return pages[request.page()];
  }
  std::vector<int32_t> PagesAsked() const {
    std::vector<int32_t> out;
    for (const auto& r : requests) out.push_back(r.page());
    return out;
  }
};

admin::ListLabelsResponse Page(std::vector<::admin::Label> items, std::optional<bool> has_more) {
  ::admin::ListLabelsResponse response;
  for (auto& item : items) *response.add_data() = std::move(item);
  if (has_more) response.mutable_pagination()->set_has_more(*has_more);
  return response;
}

const auto kData = [](const ::admin::ListLabelsResponse& r) -> const auto& { return r.data(); };

Result<Listing> ListAllOf(FakeNode& node) {
  return ListAll(ListOptions().PageRequest(), [&](const ::admin::PageRequest& r) { return node.Call(r); }, kData);
}

TEST(ListAllTest, FollowsHasMoreAndWritesOneLinePerItem) {
  FakeNode node;
  node.pages = {Page({MakeLabel(1, "a"), MakeLabel(2, "b")}, true), Page({MakeLabel(3, "c")}, false),
                Page({MakeLabel(4, "never")}, false)};
  auto listing = ListAllOf(node);
  ASSERT_TRUE(listing) << listing.error().Message();
  EXPECT_EQ(listing->listing,
            "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":\"b\"}\n{\"id\":3,\"name\":\"c\"}\n");
  EXPECT_THAT(node.PagesAsked(), ElementsAre(0, 1));
  for (const auto& r : node.requests) EXPECT_EQ(r.size(), 100);
}

TEST(ListAllTest, StopsWithoutPageInformationOrOnAnEmptyPage) {
  FakeNode no_info;
  no_info.pages = {Page({MakeLabel(1, "a")}, std::nullopt), Page({MakeLabel(2, "b")}, false)};
  ASSERT_TRUE(ListAllOf(no_info));
  EXPECT_THAT(no_info.PagesAsked(), ElementsAre(0));

  // A node that says has_more for ever, with nothing after page 1.
  FakeNode endless;
  endless.pages = {Page({MakeLabel(1, "a")}, true), Page({}, true), Page({}, true)};
  auto listing = ListAllOf(endless);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->listing, "{\"id\":1,\"name\":\"a\"}\n");
  EXPECT_THAT(endless.PagesAsked(), ElementsAre(0, 1));
}

TEST(ListAllTest, AFailedCallEndsTheListWithItsError) {
  FakeNode node;
  node.pages = {Page({MakeLabel(1, "a")}, true), Page({MakeLabel(2, "b")}, true)};
  node.fail_at_call = lib::errors::New("rpc error: code = Unavailable desc = down");
  node.fail_index = 1;
  auto listing = ListAllOf(node);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), node.fail_at_call);
}

// A node that says has_more for ever with a full page each time: the
// listing stops at its bound instead of growing without end.
TEST(ListAllTest, AListingWithoutEndStopsAtItsBound) {
  std::vector<::admin::Label> items;
  for (int32_t i = 0; i < 100; ++i) items.push_back(MakeLabel(i, std::string(64 << 10, 'x')));
  const ::admin::ListLabelsResponse page = Page(items, true);
  int calls = 0;
  auto listing = ListAll(
      ListOptions().PageRequest(),
      [&](const ::admin::PageRequest&) -> Result<::admin::ListLabelsResponse> {
        ++calls;
        return page;
      },
      kData);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().Message(),
            "listing is over the 268435456 byte limit; ask for one page with --page and --page-size");
  // About 6.5 MB a page: it ends at the 41st or 42nd page.
  EXPECT_GE(calls, 41);
  EXPECT_LE(calls, 42);
}

struct Printed {
  std::string out;
  Error Print(std::string_view text) {
    out += text;
    return Error();
  }
};

TEST(RunListTest, WithoutFlagsPrintsTheListingWithOneFinalNewline) {
  FakeNode node;
  node.pages = {Page({MakeLabel(1, "a")}, true), Page({MakeLabel(2, "b")}, false)};
  Printed ctx;
  ASSERT_FALSE(RunList(ctx, ListOptions(), [&](const ::admin::PageRequest& r) { return node.Call(r); }, kData));
  EXPECT_EQ(ctx.out, "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":\"b\"}\n");

  FakeNode empty;
  Printed none;
  ASSERT_FALSE(RunList(none, ListOptions(), [&](const ::admin::PageRequest& r) { return empty.Call(r); }, kData));
  EXPECT_EQ(none.out, "\n");
}

TEST(RunListTest, APageFlagAsksForThatPageAndPrintsTheWholeResponse) {
  FakeNode node;
  node.pages = {Page({}, true), Page({}, true), Page({}, true), Page({MakeLabel(9, "z")}, true)};
  Printed ctx;
  ASSERT_FALSE(
      RunList(ctx, ListOptions{.page = 3, .page_size = std::nullopt}, [&](const ::admin::PageRequest& r) { return node.Call(r); }, kData));
  ASSERT_EQ(node.requests.size(), 1u);
  EXPECT_EQ(node.requests[0].page(), 3);
  EXPECT_EQ(node.requests[0].size(), 100);
  EXPECT_EQ(ctx.out,
            "{\n"
            "  \"data\": [\n"
            "    {\n"
            "      \"id\": 9,\n"
            "      \"name\": \"z\"\n"
            "    }\n"
            "  ],\n"
            "  \"pagination\": {\n"
            "    \"has_more\": true\n"
            "  }\n"
            "}\n");
}

}  // namespace
}  // namespace corvane::cli::pagination
