#include "lib/upload/upload.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "lib/httpx/http.h"

namespace corvane::lib::upload {
namespace {

// A malformed address fails before anything is sent.
errors::Error CheckURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return errors::New("parse \"{}\": {}", url, curl_url_strerror(rc));
  return errors::Error();
}

}  // namespace

errors::Error Upload(const context::Context& ctx, std::istream& source, int64_t size, std::string_view content_type,
                     std::string_view url, std::chrono::nanoseconds dial_timeout, std::chrono::milliseconds stall) {
  httpx::Request request;
  request.method = "PUT";
  request.url = std::string(url);
  if (errors::Error err = CheckURL(request.url)) return errors::Wrap(err, "http.NewRequestWithContext");
  request.headers = {{"Content-Type", std::string(content_type)}};
  request.content_length = size;
  request.body_reader = [&source](char* buf, size_t len) -> size_t {
    source.read(buf, static_cast<std::streamsize>(len));
    return static_cast<size_t>(source.gcount());
  };
  if (dial_timeout > std::chrono::nanoseconds::zero()) {
    request.connect_timeout = std::max(std::chrono::milliseconds(1),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(dial_timeout));
  }
  request.stall_timeout = stall;
  // A failure's answer is read for its text only: a peer that sends without
  // end must not fill the memory.
  request.max_body = kMaxErrorBody;
  auto response = httpx::Do(ctx, request);
  if (!response) return errors::Wrap(response.error(), "client.Do");
  if (response->status != 200) {
    return errors::New("didn't get a 200 response ({}): {}{}", response->status, response->body,
                       response->truncated ? " [cut]" : "");
  }
  return errors::Error();
}

}  // namespace corvane::lib::upload
