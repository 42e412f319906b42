// Upload of a local file to a signed address, as the node hands them out for
// source files, assets and dimension tables.
#ifndef CORVANE_LIB_UPLOAD_UPLOAD_H_
#define CORVANE_LIB_UPLOAD_UPLOAD_H_

#include <chrono>
#include <cstdint>
#include <istream>
#include <string_view>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::upload {

// How long an upload may go without a byte moving either way before it fails.
inline constexpr std::chrono::milliseconds kStallTimeout = std::chrono::minutes(2);

// The most bytes of a failure's answer that are read and shown.
inline constexpr size_t kMaxErrorBody = 8192;

// PUTs `size` bytes read from `source` to `url` with the given content type.
// The address itself authorises the upload: no other header and no
// credentials are sent, and certificates are always verified. There is no
// deadline (large files take long): `dial_timeout` bounds connecting (TCP
// keep-alive at twice that), `stall` bounds a time without progress
// ("client.Do: PUT \"<url>\": no data moved for 2m0s"), and the end of `ctx`
// (an interrupt) stops the upload. Only status 200 is success; any other
// status fails with "didn't get a 200 response (<code>): <body>", the body cut
// after kMaxErrorBody bytes (then followed by " [cut]"). Nothing is retried.
errors::Error Upload(const context::Context& ctx, std::istream& source, int64_t size, std::string_view content_type,
                     std::string_view url, std::chrono::nanoseconds dial_timeout,
                     std::chrono::milliseconds stall = kStallTimeout);

}  // namespace corvane::lib::upload

#endif  // CORVANE_LIB_UPLOAD_UPLOAD_H_
