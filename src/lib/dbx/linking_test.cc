// The pairing of records in memory against the plain scans it stands for:
// written out here as they were, and run on generated lists (duplicate keys
// and records, NULL and unmatched keys, weak links that are gone) and on a
// few cases written by hand.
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
std::vector<std::size_t> ScanFirstMatches(const std::vector<Value>& from, const std::vector<Value>& in) {
  std::vector<std::size_t> out;
  for (const Value& f : from) {
    std::size_t found = kNoMatch;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (!f.is_null() && !in[i].is_null() && f.data == in[i].data) {
        found = i;
        break;
      }
    }
    out.push_back(found);
  }
  return out;
}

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

Value Key(const char* k) { return k ? Value::Text(k) : Value::Null(); }

std::vector<Value> Keys(std::initializer_list<const char*> ks) {
  std::vector<Value> out;
  for (const char* k : ks) out.push_back(Key(k));
  return out;
}

TEST(LinkingTest, FirstMatchesByHand) {
  struct Case {
    const char* name;
    std::vector<Value> from, in;
    std::vector<std::size_t> want;
  };
  const std::size_t no = kNoMatch;
  const Case cases[] = {
      {"each its own", Keys({"a", "b", "c"}), Keys({"c", "a", "b"}), {1, 2, 0}},
      {"the first of equal keys", Keys({"a", "b"}), Keys({"b", "a", "a", "b"}), {1, 0}},
      {"a key asked twice", Keys({"a", "a", "b"}), Keys({"a", "b"}), {0, 0, 1}},
      {"unmatched on either side", Keys({"a", "x"}), Keys({"y", "a", "z"}), {1, no}},
      {"NULL matches nothing, not even NULL", Keys({nullptr, "a"}), Keys({nullptr, "a"}), {no, 1}},
      {"the empty text is a key", Keys({"", "a"}), Keys({"a", ""}), {1, 0}},
      {"no rows", Keys({"a"}), {}, {no}},
      {"no records", {}, Keys({"a"}), {}},
      // Keys compare by their text: a bytea key and a text key of the same
      // bytes are one key, as the scans had it.
      {"text and binary", {Value::Binary("k")}, {Value::Text("k")}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstMatches(c.from, c.in), c.want) << c.name;
    EXPECT_EQ(ScanFirstMatches(c.from, c.in), c.want) << c.name;
  }
}

TEST(LinkingTest, FirstMatchesAsTheScanOnGeneratedKeys) {
  std::mt19937 rng(107);
  for (int round = 0; round < 2000; ++round) {
    // Few distinct keys, so that duplicates and misses are common.
    const int distinct = 1 + static_cast<int>(rng() % 12);
    auto gen = [&](std::size_t n) {
      std::vector<Value> v;
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned k = rng() % static_cast<unsigned>(distinct + 1);
        v.push_back(k == 0 ? Value::Null() : Value::Text("k" + std::to_string(k)));
      }
      return v;
    };
    const std::vector<Value> from = gen(rng() % 40), in = gen(rng() % 40);
    ASSERT_EQ(FirstMatches(from, in), ScanFirstMatches(from, in)) << "round " << round;
  }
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
