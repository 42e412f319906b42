// The fixed values of a package (error values, compiled patterns, name
// templates, metric handles), made on first use and only read afterwards.
//
//   struct Values { errors::Error not_found = errors::New("not found"); };
//   constinit setup::Slot<Values> values("jobs", setup::MakeDefault<Values>);
//   const errors::Error& ErrNotFound() { return values.Get().not_found; }
//
// A run pays only for the packages it touches: nothing is made at start-up.
// The first `Get` runs the builder exactly once, also when several threads
// ask at the same time (the others wait for it); later calls read the made
// values without a lock. A builder that fails ends the program, as a fixed
// table that cannot be made is a programming error. The values live until
// the process ends.
#ifndef CORVANE_LIB_SETUP_SLOT_H_
#define CORVANE_LIB_SETUP_SLOT_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "lib/errors/errors.h"

namespace corvane::lib::setup {

// A builder that default-constructs the values.
template <typename T>
std::unique_ptr<const T> MakeDefault() {
  return std::make_unique<const T>();
}

template <typename T>
class Slot {
 public:
  using Builder = std::unique_ptr<const T> (*)();

  // Constant-initialised: a slot is no start-up code of its own.
  constexpr Slot(const char* package, Builder build) : package_(package), build_(build) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // The values, made by the builder on the first call.
  const T& Get() const {
    if (const T* v = value_.load(std::memory_order_acquire)) return *v;
    return Make();
  }

 private:
  const T& Make() const {
    std::call_once(once_, [this] {
      std::unique_ptr<const T> v = build_();
      if (v == nullptr) errors::Panic(errors::New(std::string(package_) + ": its fixed values could not be made"));
      value_.store(v.release(), std::memory_order_release);  // lives until the process ends
    });
    return *value_.load(std::memory_order_acquire);
  }

  const char* package_;
  Builder build_;
  mutable std::once_flag once_;
  mutable std::atomic<const T*> value_{nullptr};
};

}  // namespace corvane::lib::setup

#endif  // CORVANE_LIB_SETUP_SLOT_H_
