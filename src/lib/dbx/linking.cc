#include "lib/dbx/linking.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace corvane::lib::dbx::internal {

namespace {

std::size_t HashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

std::size_t TableSize(std::size_t keys) {
  std::size_t size = 16;
  while (size < 2 * keys) size *= 2;
  return size;
}

}  // namespace

KeyIndex::KeyIndex(std::size_t expected) {
  ends_.reserve(expected);
  slots_.assign(TableSize(expected), Slot{0, kNoMatch});
  mask_ = slots_.size() - 1;
}

std::string_view KeyIndex::Text(std::size_t id) const {
  const std::size_t begin = id == 0 ? 0 : ends_[id - 1];
  return std::string_view(texts_).substr(begin, ends_[id] - begin);
}

std::size_t KeyIndex::Probe(std::string_view text, std::size_t hash) const {
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.id == kNoMatch || (s.hash == hash && Text(s.id) == text)) return i;
  }
}

std::size_t KeyIndex::Add(std::string_view text) {
  const std::size_t hash = HashOf(text);
  std::size_t at = Probe(text, hash);
  if (slots_[at].id != kNoMatch) return slots_[at].id;
  if (2 * (ends_.size() + 1) > slots_.size()) {
    Grow();
    at = Probe(text, hash);
  }
  texts_.append(text);
  ends_.push_back(texts_.size());
  slots_[at] = Slot{hash, ends_.size() - 1};
  return ends_.size() - 1;
}

std::size_t KeyIndex::Find(std::string_view text) const { return slots_[Probe(text, HashOf(text))].id; }

void KeyIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(2 * old.size(), Slot{0, kNoMatch});
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == kNoMatch) continue;
    std::size_t i = s.hash & mask_;
    while (slots_[i].id != kNoMatch) i = (i + 1) & mask_;
    slots_[i] = s;
  }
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
