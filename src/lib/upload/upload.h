// Upload of a local file to a signed address, as the node hands them out for
// source files, assets and dimension tables.
#ifndef CORVANE_LIB_UPLOAD_UPLOAD_H_
#define CORVANE_LIB_UPLOAD_UPLOAD_H_

#include <chrono>
#include <cstdint>
#include <istream>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::upload {

// PUTs `size` bytes read from `source` to `url` with the given content type.
// The address itself authorises the upload: no other header and no
// credentials are sent, and certificates are always verified. There is no
// deadline; `dial_timeout` bounds connecting (TCP keep-alive at twice that).
// Only status 200 is success; any other status fails with "didn't get a 200
// response (<code>): <body>". Nothing is retried.
errors::Error Upload(std::istream& source, int64_t size, std::string_view content_type, std::string_view url,
                     std::chrono::nanoseconds dial_timeout);

}  // namespace corvane::lib::upload

#endif  // CORVANE_LIB_UPLOAD_UPLOAD_H_
