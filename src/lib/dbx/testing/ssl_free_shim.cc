// OpenSSL's locks held longer where a session's TLS state is freed, for
// tests, loaded with LD_PRELOAD into a process of their own: each lock that
// OpenSSL lets go of inside SSL_free (a closed session's, some sixteen
// write locks) is let go CORVANE_SSL_FREE_HOLD_US microseconds later, none
// when that is unset. A fork that comes while another thread closes a TLS
// session then mostly lands while that thread holds one of them.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {

using Free = void (*)(void*);
using Unlock = int (*)(void*);

thread_local int freeing = 0;

long HoldNanoseconds() {
  static const long held = [] {
    const char* us = std::getenv("CORVANE_SSL_FREE_HOLD_US");
    return us ? std::atol(us) * 1000 : 0L;
  }();
  return held;
}

}  // namespace

extern "C" void SSL_free(void* ssl) {
  static const Free real = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "SSL_free"));
  ++freeing;
  real(ssl);
  --freeing;
}

extern "C" int CRYPTO_THREAD_unlock(void* lock) {
  static const Unlock real = reinterpret_cast<Unlock>(dlsym(RTLD_NEXT, "CRYPTO_THREAD_unlock"));
  if (freeing > 0) {
    if (const long ns = HoldNanoseconds(); ns > 0) {
      const timespec held{ns / 1000000000, ns % 1000000000};
      nanosleep(&held, nullptr);
    }
  }
  return real(lock);
}
