// A value made once and never destroyed, for function-local statics that
// calls on other threads may reach while the process exits.
//
//   const TableDef& Table() {
//     static const base::NoDestructor<TableDef> def(kSpec);
//     return *def;
//   }
//
// A function-local static with a destructor is destroyed by exit (after
// main returns, or at std::exit), in the reverse order of its making, while
// threads the program did not join may still be inside a call that reads
// it. A NoDestructor holds its value in storage of its own and has no
// destructor, so the compiler registers nothing at exit: the value stays
// whole, and any thread it owns keeps serving, to the process's end. The
// value is made where the static is initialised (once, thread-safe, on
// first use), as any function-local static is; what it holds is never
// freed, which is the point.
//
// Use it only for statics (function-local or at namespace scope); a
// NoDestructor on the stack or in a member leaks its value.
#ifndef CORVANE_LIB_BASE_NO_DESTRUCTOR_H_
#define CORVANE_LIB_BASE_NO_DESTRUCTOR_H_

#include <new>
#include <type_traits>
#include <utility>

namespace corvane::lib::base {

template <typename T>
class NoDestructor {
 public:
  // Makes the value from `args`, as `T(args...)` would.
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  // Makes the value from a value of T: `NoDestructor<List> l(List{a, b})`.
  // (A bare braced list can be ambiguous with the deleted copy constructor.)
  explicit NoDestructor(const T& value) { new (storage_) T(value); }
  explicit NoDestructor(T&& value) { new (storage_) T(std::move(value)); }

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  const T& operator*() const { return *get(); }
  T& operator*() { return *get(); }
  const T* operator->() const { return get(); }
  T* operator->() { return get(); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

static_assert(std::is_trivially_destructible_v<NoDestructor<std::pair<int, int>>>);

}  // namespace corvane::lib::base

#endif  // CORVANE_LIB_BASE_NO_DESTRUCTOR_H_
