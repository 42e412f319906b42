// OpenSSL's locks held longer where a session's TLS state is freed, for
// tests, loaded with LD_PRELOAD into a process of their own: each write
// lock that OpenSSL takes inside SSL_free (a closed session's, some
// sixteen) is held CORVANE_SSL_FREE_HOLD_US microseconds once taken, before
// OpenSSL goes on with what it guards (none when that is unset). A fork
// that comes while another thread closes a TLS session then mostly lands
// while that thread holds one of them.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {

thread_local int freeing = 0;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void SSL_free(void* ssl) {
  using Free = void (*)(void*);
  static const Free real = Next<Free>("SSL_free");
  ++freeing;
  real(ssl);
  --freeing;
}

extern "C" int CRYPTO_THREAD_write_lock(void* lock) {
  using Lock = int (*)(void*);
  static const Lock real = Next<Lock>("CRYPTO_THREAD_write_lock");
  static const long ns = [] {
    const char* us = std::getenv("CORVANE_SSL_FREE_HOLD_US");
    return us ? std::atol(us) * 1000 : 0L;
  }();
  const int taken = real(lock);
  if (freeing > 0 && ns > 0) {
    const timespec held{ns / 1000000000, ns % 1000000000};
    nanosleep(&held, nullptr);
  }
  return taken;
}
