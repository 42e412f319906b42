// libcurl, opened when first used. Most runs of the program make no HTTP
// request, and libcurl brings some thirty libraries of its own (TLS, LDAP,
// Kerberos, SSH, IDN ...): loading them at every start cost about as much as
// the rest of a short command's start. So the program does not link libcurl;
// it opens it here, the first time it needs it.
#ifndef CORVANE_LIB_HTTPX_CURL_LIBRARY_H_
#define CORVANE_LIB_HTTPX_CURL_LIBRARY_H_

#include <curl/curl.h>

#include "lib/errors/errors.h"

namespace corvane::lib::httpx {

// The functions of libcurl the program calls.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// libcurl, opened and globally initialised on the first call; an error when
// it cannot be opened or lacks one of the functions.
errors::Result<const CurlLibrary*> Curl();

}  // namespace corvane::lib::httpx

#endif  // CORVANE_LIB_HTTPX_CURL_LIBRARY_H_
