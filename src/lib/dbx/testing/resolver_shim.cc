// A getaddrinfo for tests, loaded with LD_PRELOAD into a process of their
// own: it writes each lookup of a host name to the file that
// CORVANE_RESOLVER_LOG names, one a line as "name port" (the port text as
// it was passed; a numeric address read with AI_NUMERICHOST is no lookup),
// and answers some names itself: a name under "dead.test"
// does not resolve (EAI_NONAME, without asking the system's resolver, whose
// wait on a dead name is what each lookup would cost), "two.test" has
// the addresses ::1, then 127.0.0.1, "ll.test" the link-local fe80::1 on
// the loopback interface (fe80::1%lo), and "held.test" is 127.0.0.1 once the
// file that CORVANE_RESOLVER_RELEASE names is there: until then its lookup
// waits, as one does on a resolver that does not answer, and it logs
// "held.test released" when it ends. Other names are the system's.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo System() { return reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo")); }

void Log(const char* node, const char* service) {
  const char* path = std::getenv("CORVANE_RESOLVER_LOG");
  if (path == nullptr || node == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", node, service ? service : "");
    std::fclose(f);
  }
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  // A numeric address is read, not looked up.
  if (hints && (hints->ai_flags & AI_NUMERICHOST)) return System()(node, service, hints, res);
  Log(node, service);
  const std::string_view name = node ? node : "";
  if (name.ends_with(".dead.test")) return EAI_NONAME;
  if (name == "held.test") {
    const char* release = std::getenv("CORVANE_RESOLVER_RELEASE");
    while (release != nullptr && access(release, F_OK) != 0) usleep(10 * 1000);
    Log("held.test", "released");
    addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    return System()("127.0.0.1", service, &numeric, res);
  }
  if (name == "ll.test") {
    addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    return System()("fe80::1%lo", service, &numeric, res);
  }
  if (name != "two.test") return System()(node, service, hints, res);
  // The two addresses as the system gives numeric ones, in one list that
  // the system's freeaddrinfo frees.
  addrinfo numeric = hints ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  numeric.ai_family = AF_UNSPEC;
  addrinfo* first = nullptr;
  addrinfo* second = nullptr;
  if (const int rc = System()("::1", service, &numeric, &first); rc != 0) return rc;
  if (const int rc = System()("127.0.0.1", service, &numeric, &second); rc != 0) {
    freeaddrinfo(first);
    return rc;
  }
  addrinfo* last = first;
  while (last->ai_next) last = last->ai_next;
  last->ai_next = second;
  *res = first;
  return 0;
}
