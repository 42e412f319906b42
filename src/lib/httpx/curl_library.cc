#include "lib/httpx/curl_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "lib/base/no_destructor.h"

namespace corvane::lib::httpx {
namespace {

// The library's ABI name; the one the headers were installed with.
constexpr char kLibcurl[] = "libcurl.so.4";

errors::Result<const CurlLibrary*> Open() {
  void* handle = dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return errors::Fail(errors::New("load {}: {}", kLibcurl, dlerror()));
  static CurlLibrary lib;
  std::string missing;
  auto bind = [handle, &missing](auto& fn, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
  };
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_perform, "curl_easy_perform");
  bind(lib.easy_getinfo, "curl_easy_getinfo");
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  bind(lib.url, "curl_url");
  bind(lib.url_set, "curl_url_set");
  bind(lib.url_get, "curl_url_get");
  bind(lib.url_cleanup, "curl_url_cleanup");
  bind(lib.url_strerror, "curl_url_strerror");
  bind(lib.free, "curl_free");
  decltype(&::curl_global_init) global_init = nullptr;
  bind(global_init, "curl_global_init");
  if (!missing.empty()) return errors::Fail(errors::New("load {}: no function {}", kLibcurl, missing));
  global_init(CURL_GLOBAL_DEFAULT);
  return &lib;
}

}  // namespace

errors::Result<const CurlLibrary*> Curl() {
  static const base::NoDestructor<errors::Result<const CurlLibrary*>> lib(Open());
  return *lib;
}

}  // namespace corvane::lib::httpx
