#include "lib/rand/rand.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <type_traits>

#include <fmt/format.h>

namespace corvane::lib::rand {
namespace {

struct Source {
  std::mutex mu;
  std::mt19937_64 gen{std::random_device{}()};
};
// Nothing to destroy at exit: a call on another thread finds it whole.
static_assert(std::is_trivially_destructible_v<Source>);

Source& Process() {
  static Source source;
  return source;
}

uint32_t Int31() {
  Source& s = Process();
  std::lock_guard lock(s.mu);
  return static_cast<uint32_t>(s.gen() >> 33);
}

char Letter() {
  Source& s = Process();
  std::lock_guard lock(s.mu);
  return static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(s.gen));
}

}  // namespace

std::string ShortHex() { return fmt::format("{:08x}", Int31()); }

std::string IDSlug() {
  std::string slug(1, Letter());
  slug += ShortHex().substr(1);
  return slug;
}

}  // namespace corvane::lib::rand
