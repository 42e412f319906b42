// The values a package builds once at start-up, in its set-up function, and
// only reads afterwards. The program's start-up list calls the set-up
// functions in order; reading a slot before its package was set up, or setting
// a package up twice, is a programming error and ends the program.
#ifndef CORVANE_LIB_SETUP_SLOT_H_
#define CORVANE_LIB_SETUP_SLOT_H_

#include <memory>
#include <string>

#include "lib/errors/errors.h"

namespace corvane::lib::setup {

template <typename T>
class Slot {
 public:
  // Constant-initialised: a slot is no start-up code of its own.
  explicit constexpr Slot(const char* package) : package_(package) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Stores the package's values; called once, by the package's set-up.
  void Set(std::unique_ptr<const T> value) {
    if (value_ != nullptr) errors::Panic(errors::New(std::string(package_) + ": set up twice"));
    value_ = value.release();  // lives until the process ends
  }

  const T& Get() const {
    if (value_ == nullptr) {
      errors::Panic(errors::New(std::string(package_) + ": used before its set-up"));
    }
    return *value_;
  }

  bool ready() const { return value_ != nullptr; }

 private:
  const char* package_;
  const T* value_ = nullptr;
};

}  // namespace corvane::lib::setup

#endif  // CORVANE_LIB_SETUP_SLOT_H_
