#include "lib/base64/base64.h"

#include <array>
#include <cstdint>

namespace corvane::lib::base64 {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint32_t{static_cast<uint8_t>(data[i])} << 16) | (uint32_t{static_cast<uint8_t>(data[i + 1])} << 8) |
                 uint32_t{static_cast<uint8_t>(data[i + 2])};
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest == 0) return out;
  uint32_t v = uint32_t{static_cast<uint8_t>(data[i])} << 16;
  if (rest == 2) v |= uint32_t{static_cast<uint8_t>(data[i + 1])} << 8;
  out += alphabet[(v >> 18) & 63];
  out += alphabet[(v >> 12) & 63];
  if (rest == 2) out += alphabet[(v >> 6) & 63];
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

std::array<int8_t, 256> ReverseOf(const char* alphabet) {
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

errors::Error Illegal(size_t at) { return errors::New("illegal base64 data at input byte {}", at); }

errors::Result<std::string> Decode(std::string_view text, const std::array<int8_t, 256>& table, bool pad) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int have = 0;       // sextets in the current quantum
  size_t quantum = 0;  // input position where the current quantum began
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    int8_t v = table[static_cast<uint8_t>(c)];
    if (v < 0) return errors::Fail(Illegal(i));
    if (have == 0) quantum = i;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      out += static_cast<char>((acc >> 16) & 0xff);
      out += static_cast<char>((acc >> 8) & 0xff);
      out += static_cast<char>(acc & 0xff);
      acc = 0;
      have = 0;
    }
  }
  if (have == 1) return errors::Fail(Illegal(quantum));
  if (i < text.size()) {
    // Padding: only where a quantum is short, and exactly enough of it.
    if (!pad || have == 0) return errors::Fail(Illegal(i));
    int needed = 4 - have;
    for (int n = 0; n < needed; ++n) {
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      if (i >= text.size() || text[i] != '=') return errors::Fail(Illegal(i < text.size() ? i : text.size()));
      ++i;
    }
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i < text.size()) return errors::Fail(Illegal(i));
  } else if (pad && have != 0) {
    return errors::Fail(Illegal(quantum));
  }
  // Like the common decoders, bits left over past the last byte are ignored.
  if (have == 2) {
    out += static_cast<char>((acc >> 4) & 0xff);
  } else if (have == 3) {
    out += static_cast<char>((acc >> 10) & 0xff);
    out += static_cast<char>((acc >> 2) & 0xff);
  }
  return out;
}

}  // namespace

std::string EncodeStd(std::string_view data) { return Encode(data, kStd, true); }
std::string EncodeRawURL(std::string_view data) { return Encode(data, kURL, false); }

errors::Result<std::string> DecodeStd(std::string_view text) {
  static const std::array<int8_t, 256> table = ReverseOf(kStd);
  return Decode(text, table, true);
}

errors::Result<std::string> DecodeRawURL(std::string_view text) {
  static const std::array<int8_t, 256> table = ReverseOf(kURL);
  return Decode(text, table, false);
}

}  // namespace corvane::lib::base64
