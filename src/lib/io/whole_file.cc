#include "lib/io/whole_file.h"

#include <algorithm>
#include <cerrno>

namespace corvane::lib::io {

errors::Result<std::string> ReadWholeFile(std::FILE* file, std::string_view kind, std::string_view path,
                                          size_t limit) {
  std::string text;
  // Room for the whole bound at once: pages that are not written cost
  // nothing, and a file near the bound is not copied over and over as the
  // text grows.
  text.reserve(limit + 1);
  char buf[65536];
  // One byte past the limit tells a file of exactly the limit from a longer one.
  while (text.size() <= limit) {
    const size_t want = std::min(sizeof buf, limit + 1 - text.size());
    const size_t n = std::fread(buf, 1, want, file);
    text.append(buf, n);
    if (n < want) {
      if (std::ferror(file) == 0) {
        text.shrink_to_fit();
        return text;
      }
      return errors::Fail(errors::New("read {}: {}", path, errors::SystemReason(errno)));
    }
  }
  return errors::Fail(errors::New("{} {} is over the {} byte limit", kind, path, limit));
}

}  // namespace corvane::lib::io
