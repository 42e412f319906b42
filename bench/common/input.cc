#include "bench/common/input.h"

#include <algorithm>
#include <cstring>

#include <openssl/sha.h>

namespace corvane::bench {

lib::errors::Result<size_t> ViewReader::Read(std::span<char> buf) {
  if (pos_ >= data_->size() && passes_ > 1) {
    --passes_;
    pos_ = 0;
  }
  if (pos_ >= data_->size()) return lib::errors::Fail(lib::io::ErrEOF());
  const size_t n = std::min(buf.size(), data_->size() - pos_);
  std::memcpy(buf.data(), data_->data() + pos_, n);
  pos_ += n;
  return n;
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace corvane::bench
