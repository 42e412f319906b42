#include "lib/dbx/linking.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace corvane::lib::dbx::internal {

namespace {

// The first position of each key text of a list, in an open-addressing
// table: one probe sequence of a flat array per lookup, no allocation per
// key.
class FirstIndex {
 public:
  explicit FirstIndex(std::span<const Value> keys) : keys_(keys) {
    std::size_t size = 16;
    while (size < 2 * keys.size()) size *= 2;
    slots_.assign(size, Slot{0, kNoMatch});
    mask_ = size - 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].is_null()) continue;
      const std::size_t h = Hash(keys[i].data);
      Slot& s = slots_[Probe(keys[i].data, h)];
      if (s.position == kNoMatch) s = Slot{h, i};
    }
  }

  std::size_t Get(const Value& key) const {
    if (key.is_null()) return kNoMatch;
    return slots_[Probe(key.data, Hash(key.data))].position;
  }

 private:
  struct Slot {
    std::size_t hash;
    std::size_t position;  // kNoMatch: empty
  };

  static std::size_t Hash(std::string_view text) { return std::hash<std::string_view>()(text); }

  // The slot of the key, or the empty one where it would go.
  std::size_t Probe(std::string_view text, std::size_t h) const {
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.position == kNoMatch || (s.hash == h && keys_[s.position].data == text)) return i;
    }
  }

  std::span<const Value> keys_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

std::vector<std::size_t> FirstMatches(std::span<const Value> from, std::span<const Value> in) {
  const FirstIndex first(in);
  std::vector<std::size_t> out(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) out[i] = first.Get(from[i]);
  return out;
}

void RemoveEachIdentical(std::vector<Link>* list, std::span<const void* const> recs) {
  if (list == nullptr || list->empty() || recs.empty()) return;
  // The positions of each record asked for, as a min-heap. A position stays
  // in its heap after its entry moved on, and is dropped when it comes up:
  // `at[i]` is the record of the entry at i now. An entry's record is read
  // once: no entry is dropped but one of `recs`, which stay alive.
  std::unordered_map<const void*, std::vector<std::size_t>> positions;
  positions.reserve(recs.size());
  for (const void* p : recs) {
    if (p != nullptr) positions.try_emplace(p);
  }
  std::vector<const void*> at(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    at[i] = (*list)[i].lock().get();
    auto it = positions.find(at[i]);
    if (it != positions.end()) it->second.push_back(i);  // ascending: a heap already
  }
  const std::greater<std::size_t> later;
  for (const void* p : recs) {
    auto it = positions.find(p);
    if (it == positions.end()) continue;
    std::vector<std::size_t>& heap = it->second;
    while (!heap.empty() && (heap.front() >= list->size() || at[heap.front()] != p)) {
      std::pop_heap(heap.begin(), heap.end(), later);
      heap.pop_back();
    }
    if (heap.empty()) continue;
    const std::size_t i = heap.front();
    std::pop_heap(heap.begin(), heap.end(), later);
    heap.pop_back();
    const std::size_t last = list->size() - 1;
    if (i != last) {
      (*list)[i] = std::move((*list)[last]);
      at[i] = at[last];
      auto moved = positions.find(at[i]);
      if (moved != positions.end()) {
        moved->second.push_back(i);
        std::push_heap(moved->second.begin(), moved->second.end(), later);
      }
    }
    list->pop_back();
    at.pop_back();
  }
}

}  // namespace corvane::lib::dbx::internal
