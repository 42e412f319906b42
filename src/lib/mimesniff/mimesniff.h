// Content-type detection of uploaded files by the WHATWG MIME Sniffing rules
// for resources of unknown type, with the type table that web servers use,
// and the media-type parsing that keeps the bare type.
#ifndef CORVANE_LIB_MIMESNIFF_MIMESNIFF_H_
#define CORVANE_LIB_MIMESNIFF_MIMESNIFF_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::mimesniff {

// At most this many leading bytes are considered.
inline constexpr size_t kSniffLength = 512;

// The content type of `data` (only its first kSniffLength bytes count), such
// as "text/plain; charset=utf-8" or "image/png"; "application/octet-stream"
// when no rule matches.
std::string DetectContentType(std::string_view data);

// The media type of a Content-Type value without its parameters, lower-cased:
// "Text/Plain; charset=utf-8" gives "text/plain". Fails with "mime: ..." when
// the value is not a type/subtype pair of tokens.
errors::Result<std::string> BareMediaType(std::string_view value);

}  // namespace corvane::lib::mimesniff

#endif  // CORVANE_LIB_MIMESNIFF_MIMESNIFF_H_
