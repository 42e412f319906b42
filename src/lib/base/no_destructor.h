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
// Use it for function-local statics only. At namespace scope its
// constructor runs as a dynamic initializer before main, in no fixed order
// across files and not on first use, so it may read another file's static
// before that one is made; a NoDestructor on the stack or in a member leaks
// its value.
#ifndef CORVANE_LIB_BASE_NO_DESTRUCTOR_H_
#define CORVANE_LIB_BASE_NO_DESTRUCTOR_H_

#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane::lib::base {

template <typename T>
class NoDestructor {
 public:
  // Makes the value from `args`, as `T(args...)` would; there is no such
  // constructor for what T cannot be made from.
  template <typename... Args>
    requires std::is_constructible_v<T, Args&&...>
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

// The value `make()` returns, made on the first call from this place (once,
// thread-safe) and never destroyed; each lambda is a place of its own.
//   const Error& ErrNoRows() { return base::MadeOnce([] { return New("no rows in result set"); }); }
// `make` captures nothing: what it captured would count on the first call
// only, and a function pointer or std::function would make every caller
// with the same type one place. Its guard is the compiler's, which a fork
// during the making leaves taken in the child: what a process that forks
// may make meanwhile is a MadeAtFirstUseOf (lib/base/fork.h).
template <typename Make>
  requires std::is_empty_v<Make>
const std::invoke_result_t<Make>& MadeOnce(Make make) {
  static const NoDestructor<std::invoke_result_t<Make>> value(make());
  return *value;
}

// std::string has a destructor; its NoDestructor has none.
static_assert(!std::is_trivially_destructible_v<std::string>);
static_assert(std::is_trivially_destructible_v<NoDestructor<std::string>>);
// A NoDestructor is not copied, and is made only from what its T is made from.
static_assert(!std::is_copy_constructible_v<NoDestructor<std::string>>);
static_assert(!std::is_constructible_v<NoDestructor<std::string>, NoDestructor<std::string>&>);
static_assert(!std::is_constructible_v<NoDestructor<std::string>, double>);
static_assert(std::is_constructible_v<NoDestructor<std::string>>);
static_assert(std::is_constructible_v<NoDestructor<std::string>, const char*>);
static_assert(std::is_constructible_v<NoDestructor<std::string>, std::size_t, char>);
static_assert(std::is_constructible_v<NoDestructor<std::string>, std::string>);

}  // namespace corvane::lib::base

#endif  // CORVANE_LIB_BASE_NO_DESTRUCTOR_H_
