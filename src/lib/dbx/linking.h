// How the relation operations pair records in memory: a list of records with
// the rows a loader read, and a relationship list with the records taken out
// of it. Each keeps the result of the plain scan it stands for (the first
// match in list order, the last entry moving into the place of one taken
// out), in time linear in the records and rows: a lookup by key text in
// place of a scan of the rows, and the positions of the records taken out in
// place of a scan of the list for each. Internal to the runtime.
#ifndef CORVANE_LIB_DBX_LINKING_H_
#define CORVANE_LIB_DBX_LINKING_H_

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dbx/link.h"

namespace corvane::lib::dbx::internal {

inline constexpr std::size_t kNoMatch = std::numeric_limits<std::size_t>::max();

// The distinct key texts of a list, each numbered in the order it was first
// added (0, 1, ...). The texts are kept side by side in one buffer and the
// table holds numbers only, so that a lookup reads a few nearby bytes and a
// list of keys costs no Value per key.
class KeyIndex {
 public:
  // Room for `expected` distinct texts without growing.
  explicit KeyIndex(std::size_t expected);

  // The number of `text`, numbering it next when it is new.
  std::size_t Add(std::string_view text);
  // The number of `text`, or kNoMatch when it was never added.
  std::size_t Find(std::string_view text) const;
  std::size_t size() const { return ends_.size(); }

 private:
  struct Slot {
    std::size_t hash;
    std::size_t id;  // kNoMatch: empty
  };

  std::string_view Text(std::size_t id) const;
  // The slot of the text, or the empty one where it would go.
  std::size_t Probe(std::string_view text, std::size_t hash) const;
  void Grow();

  std::string texts_;
  std::vector<std::size_t> ends_;  // where each text ends in texts_
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Takes out of `list`, for each of `recs` in turn, the first entry that is
// that record itself: the last entry moves into its place. A record that no
// entry is (or nullptr) takes nothing out; one listed k times takes out up
// to k entries. The caller keeps each of `recs` alive through the call.
void RemoveEachIdentical(std::vector<Link>* list, std::span<const void* const> recs);

// Takes out of `list`, from position `*from` on, the first entry for which
// `matches` holds (the last entry moving into its place), and leaves in
// `*from` the position a next call starts at; false when none holds. The
// calls on one list from 0 take out what as many scans from the front
// would, as long as an entry that does not match never comes to match.
template <typename Matches>
bool RemoveFirstMatching(std::vector<Link>* list, std::size_t* from, const Matches& matches) {
  for (std::size_t i = *from; i < list->size(); ++i) {
    if (!matches((*list)[i])) continue;
    if (i + 1 != list->size()) (*list)[i] = std::move(list->back());
    list->pop_back();
    *from = i;
    return true;
  }
  *from = list->size();
  return false;
}

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_LINKING_H_
