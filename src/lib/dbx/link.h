// One link of a relationship holder: a reference from a record to a related
// record that either owns it (shared) or only refers to it (weak).
//
// Records link both ways, so shared references in both directions would
// keep each other alive for ever. The relation operations therefore keep one
// rule: owning links never form a cycle. A loader owns the records it makes
// (they are new, so nothing can reach back to the record that loads them);
// Set and Add own the records they are given unless that would close a cycle
// of owning links, in which case the link is weak; a back link is always
// weak. See docs/DATA-ACCESS.md.
#ifndef CORVANE_LIB_DBX_LINK_H_
#define CORVANE_LIB_DBX_LINK_H_

#include <memory>
#include <utility>

namespace corvane::lib::dbx {

class Link {
 public:
  Link() = default;
  static Link Owning(std::shared_ptr<void> p) {
    Link l;
    l.strong_ = std::move(p);
    return l;
  }
  static Link Weak(const std::shared_ptr<void>& p) {
    Link l;
    l.weak_ = p;
    return l;
  }

  // The linked record, or nothing when there is none or a weakly linked one
  // is gone.
  std::shared_ptr<void> lock() const { return strong_ ? strong_ : weak_.lock(); }
  bool owning() const { return strong_ != nullptr; }
  // The owned record (owning links only).
  void* owned() const { return strong_.get(); }
  // True when the link reaches `p`.
  bool Is(const void* p) const { return p != nullptr && lock().get() == p; }

  void Own(std::shared_ptr<void> p) {
    strong_ = std::move(p);
    weak_.reset();
  }
  void Refer(const std::shared_ptr<void>& p) {
    strong_.reset();
    weak_ = p;
  }
  void Reset() {
    strong_.reset();
    weak_.reset();
  }

 private:
  std::shared_ptr<void> strong_;
  std::weak_ptr<void> weak_;
};

}  // namespace corvane::lib::dbx

#endif  // CORVANE_LIB_DBX_LINK_H_
