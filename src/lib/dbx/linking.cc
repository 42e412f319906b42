#include "lib/dbx/linking.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace corvane::lib::dbx::internal {

std::vector<std::size_t> FirstMatches(std::span<const Value> from, std::span<const Value> in) {
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!in[i].is_null()) first.try_emplace(in[i].data, i);
  }
  std::vector<std::size_t> out(from.size(), kNoMatch);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i].is_null()) continue;
    auto it = first.find(from[i].data);
    if (it != first.end()) out[i] = it->second;
  }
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
