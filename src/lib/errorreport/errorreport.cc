#include "lib/errorreport/errorreport.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <utility>

#include "lib/base/no_destructor.h"

namespace corvane::lib::errorreport {
namespace {

struct Process {
  std::mutex mu;
  std::shared_ptr<const Hook> hook;  // guarded by mu
};

Process& TheProcess() {
  static base::NoDestructor<Process> process;
  return *process;
}

// `n` random bytes as 2n lower-case hex digits, from a generator of the
// calling thread's (seeded at its first use).
std::string RandomHex(size_t n) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  uint64_t bits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % 8 == 0) bits = gen();
    auto b = static_cast<unsigned>(bits & 0xff);
    bits >>= 8;
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 0xf];
  }
  return out;
}

}  // namespace

void Scope::CaptureError(const errors::Error& err) const {
  if (err && hook_ != nullptr) (*hook_)(err);
}

Scope CurrentScope() {
  Process& p = TheProcess();
  std::lock_guard lock(p.mu);
  return Scope(p.hook);
}

Hook SetHook(Hook hook) {
  auto next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  Process& p = TheProcess();
  std::shared_ptr<const Hook> previous;
  {
    std::lock_guard lock(p.mu);
    previous = std::exchange(p.hook, std::move(next));
  }
  return previous != nullptr ? *previous : Hook();
}

Span Span::Start() {
  Span span;
  span.trace_id_ = RandomHex(16);
  span.span_id_ = RandomHex(8);
  return span;
}

std::string Span::TraceHeader() const { return trace_id_ + "-" + span_id_ + "-0"; }

}  // namespace corvane::lib::errorreport
