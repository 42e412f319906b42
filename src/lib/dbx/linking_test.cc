// The pairing of records in memory against the plain scans it stands for:
// written out here as they were, and run on generated lists (records given
// twice or not listed, weak links that are gone) and on a few cases written
// by hand; and the index of key texts as it grows.
#include "lib/dbx/linking.h"

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::lib::dbx::internal {
namespace {

using ::testing::ElementsAre;

// The scans, as the relation operations made them.
void ScanRemoveIdentical(std::vector<Link>* list, const void* rec) {
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].Is(rec)) {
      if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
      list->pop_back();
      return;
    }
  }
}

template <typename Matches>
void ScanRemoveFirstMatching(std::vector<Link>* list, const Matches& matches) {
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (matches((*list)[i])) {
      if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
      list->pop_back();
      return;
    }
  }
}

// What a list holds: each entry's record (nullptr for one that is gone) and
// whether it owns it.
std::vector<std::pair<const void*, bool>> Entries(const std::vector<Link>& list) {
  std::vector<std::pair<const void*, bool>> out;
  for (const Link& l : list) out.emplace_back(l.lock().get(), l.owning());
  return out;
}

// Past the room it was made with, the index grows and keeps every number:
// texts that share a prefix, the empty text, and each text added twice.
TEST(LinkingTest, KeyIndexKeepsItsNumbersAsItGrows) {
  KeyIndex index(0);
  std::vector<std::string> texts{""};
  for (int i = 0; i < 3000; ++i) texts.push_back("k" + std::to_string(i));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(index.Add(texts[i]), i) << texts[i];
    ASSERT_EQ(index.Add(texts[i / 2]), i / 2) << texts[i / 2];
  }
  EXPECT_EQ(index.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(index.Find(texts[i]), i) << texts[i];
  EXPECT_EQ(index.Find("k3000"), kNoMatch);
  EXPECT_EQ(index.Find("k"), kNoMatch);
}

TEST(LinkingTest, RemoveEachIdenticalByHand) {
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3),
       d = std::make_shared<int>(4);
  auto gone = std::make_shared<int>(5);
  std::vector<Link> base{Link::Owning(a), Link::Weak(b), Link::Owning(c), Link::Weak(gone), Link::Owning(a),
                         Link::Owning(d)};
  gone.reset();
  struct Case {
    const char* name;
    std::vector<const void*> recs;
    std::vector<std::pair<const void*, bool>> want;
  };
  const Case cases[] = {
      // a's first entry goes, d moves into its place.
      {"one", {a.get()}, {{d.get(), true}, {b.get(), false}, {c.get(), true}, {nullptr, false}, {a.get(), true}}},
      // Then a's other entry is the last one: it just goes.
      {"a twice", {a.get(), a.get()}, {{d.get(), true}, {b.get(), false}, {c.get(), true}, {nullptr, false}}},
      {"a three times", {a.get(), a.get(), a.get()},
       {{d.get(), true}, {b.get(), false}, {c.get(), true}, {nullptr, false}}},
      {"the last entry", {d.get()},
       {{a.get(), true}, {b.get(), false}, {c.get(), true}, {nullptr, false}, {a.get(), true}}},
      {"a weak link", {b.get(), c.get()}, {{a.get(), true}, {d.get(), true}, {a.get(), true}, {nullptr, false}}},
      {"nothing listed", {nullptr, &base}, Entries(base)},
      {"all", {d.get(), c.get(), b.get(), a.get(), a.get()}, {{nullptr, false}}},
  };
  for (const Case& cs : cases) {
    std::vector<Link> list = base, scanned = base;
    RemoveEachIdentical(&list, cs.recs);
    for (const void* p : cs.recs) ScanRemoveIdentical(&scanned, p);
    EXPECT_EQ(Entries(list), cs.want) << cs.name;
    EXPECT_EQ(Entries(scanned), cs.want) << cs.name;
  }
}

TEST(LinkingTest, RemoveEachIdenticalAsTheScanOnGeneratedLists) {
  std::mt19937 rng(1070);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::shared_ptr<int>> recs;
    const int n_recs = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n_recs; ++i) recs.push_back(std::make_shared<int>(i));
    std::vector<std::shared_ptr<int>> gone{std::make_shared<int>(-1), std::make_shared<int>(-2)};
    std::vector<Link> list;
    const std::size_t len = rng() % 30;
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned pick = rng() % 8;
      if (pick == 0) {
        list.push_back(Link::Weak(gone[rng() % gone.size()]));
      } else if (pick == 1) {
        list.push_back(Link());
      } else {
        const auto& r = recs[rng() % recs.size()];
        list.push_back(rng() % 2 ? Link::Owning(r) : Link::Weak(r));
      }
    }
    gone.clear();
    // Records to take out: listed ones, repeated ones, and ones not listed.
    std::vector<const void*> out;
    const std::size_t k = rng() % 20;
    for (std::size_t i = 0; i < k; ++i) out.push_back(rng() % 10 ? recs[rng() % recs.size()].get() : nullptr);
    std::vector<Link> scanned = list;
    RemoveEachIdentical(&list, out);
    for (const void* p : out) ScanRemoveIdentical(&scanned, p);
    ASSERT_EQ(Entries(list), Entries(scanned)) << "round " << round;
  }
}

TEST(LinkingTest, RemoveFirstMatchingAsTheScanOnGeneratedLists) {
  std::mt19937 rng(10700);
  for (int round = 0; round < 3000; ++round) {
    // Records whose value is their key; a key of 0 never matches.
    std::vector<std::shared_ptr<int>> recs;
    for (int i = 0; i < 8; ++i) recs.push_back(std::make_shared<int>(static_cast<int>(rng() % 4)));
    std::vector<Link> list;
    const std::size_t len = rng() % 30;
    auto gone = std::make_shared<int>(1);
    for (std::size_t i = 0; i < len; ++i) {
      if (rng() % 6 == 0) {
        list.push_back(Link::Weak(gone));
      } else {
        list.push_back(Link::Weak(recs[rng() % recs.size()]));
      }
    }
    gone.reset();
    const int key = 1 + static_cast<int>(rng() % 3);
    auto matches = [&](const Link& l) {
      auto p = l.lock();
      return p && *static_cast<int*>(p.get()) == key;
    };
    std::vector<Link> scanned = list;
    const std::size_t calls = rng() % 12;
    std::size_t from = 0;
    for (std::size_t i = 0; i < calls; ++i) {
      RemoveFirstMatching(&list, &from, matches);
      ScanRemoveFirstMatching(&scanned, matches);
    }
    ASSERT_EQ(Entries(list), Entries(scanned)) << "round " << round;
  }
}

TEST(LinkingTest, RemoveFirstMatchingByHand) {
  auto one = std::make_shared<int>(1), two = std::make_shared<int>(2), also = std::make_shared<int>(1);
  std::vector<Link> list{Link::Weak(two), Link::Weak(one), Link::Weak(two), Link::Weak(also)};
  auto is_one = [](const Link& l) { return *static_cast<int*>(l.lock().get()) == 1; };
  std::size_t from = 0;
  // `one` goes and `also` takes its place, where the next search starts.
  EXPECT_TRUE(RemoveFirstMatching(&list, &from, is_one));
  EXPECT_EQ(from, 1u);
  EXPECT_THAT(Entries(list), ElementsAre(std::pair<const void*, bool>{two.get(), false},
                                         std::pair<const void*, bool>{also.get(), false},
                                         std::pair<const void*, bool>{two.get(), false}));
  EXPECT_TRUE(RemoveFirstMatching(&list, &from, is_one));
  EXPECT_THAT(Entries(list), ElementsAre(std::pair<const void*, bool>{two.get(), false},
                                         std::pair<const void*, bool>{two.get(), false}));
  EXPECT_FALSE(RemoveFirstMatching(&list, &from, is_one));
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace corvane::lib::dbx::internal
