#include "bench/fabric/decode_floor.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <simdjson.h>

namespace corvane::bench {
namespace {

class Digest {
 public:
  Digest() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~Digest() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  uint64_t Sum(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 || EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, out, &len) != 1) {
      std::abort();
    }
    uint64_t v;
    std::memcpy(&v, out, sizeof v);
    return v;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

template <typename F>
int64_t ForEachLine(std::string_view input, F line) {
  int64_t n = 0;
  const char* p = input.data();
  const char* end = p + input.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (stop > p) {
      line(std::string_view(p, static_cast<size_t>(stop - p)));
      ++n;
    }
    p = stop + 1;
  }
  return n;
}

// Every scalar of a value, recursively.
void Touch(simdjson::ondemand::value v, uint64_t& sink) {
  switch (v.type()) {
    case simdjson::ondemand::json_type::object:
      for (auto field : v.get_object()) {
        sink += field.unescaped_key().value().size();
        Touch(field.value(), sink);
      }
      break;
    case simdjson::ondemand::json_type::array:
      for (auto element : v.get_array()) Touch(element.value(), sink);
      break;
    case simdjson::ondemand::json_type::string:
      sink += v.get_string().value().size();
      break;
    case simdjson::ondemand::json_type::number:
      sink += static_cast<uint64_t>(v.get_double().value());
      break;
    case simdjson::ondemand::json_type::boolean:
      sink += v.get_bool().value();
      break;
    case simdjson::ondemand::json_type::null:
      break;
  }
}

}  // namespace

int64_t FloorJSONLines(std::string_view input, uint64_t& sink) {
  simdjson::ondemand::parser parser;
  Digest digest;
  // simdjson reads a little past the end of its input: each line is copied
  // into one buffer with room to spare.
  std::string buffer;
  return ForEachLine(input, [&](std::string_view line) {
    if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING) buffer.resize(2 * line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(buffer.data(), line.data(), line.size());
    auto doc = parser.iterate(buffer.data(), line.size(), buffer.size());
    std::string_view id;
    for (auto field : doc.get_object()) {
      const std::string_view key = field.unescaped_key().value();
      sink += key.size();
      if (key == "id") {
        id = field.value().get_string().value();
        sink += id.size();
      } else {
        Touch(field.value(), sink);
      }
    }
    sink += digest.Sum(id);
  });
}

int64_t FloorIDLines(std::string_view input, uint64_t& sink) {
  Digest digest;
  return ForEachLine(input, [&](std::string_view line) { sink += digest.Sum(line); });
}

}  // namespace corvane::bench
