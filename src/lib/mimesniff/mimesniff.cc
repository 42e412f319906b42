#include "lib/mimesniff/mimesniff.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::lib::mimesniff {
namespace {

using Sniffer = std::optional<std::string> (*)(std::string_view data, size_t first_non_ws);

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// Bytes that never occur in text.
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

struct Exact {
  std::string_view sig;
  std::string_view type;
};

struct Masked {
  std::string_view mask;
  std::string_view pattern;
  bool skip_whitespace;
  std::string_view type;
};

// The patterns are taken literally, NUL bytes included.
constexpr std::string_view operator""_b(const char* s, size_t n) { return std::string_view(s, n); }

// Markup that starts an HTML document: the pattern in upper case matches
// letters of either case, and a space or ">" must follow it.
constexpr std::string_view kHTML[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",   "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",     "<!--",
};

std::optional<std::string> MatchHTML(std::string_view data, size_t start) {
  std::string_view rest = data.substr(start);
  for (std::string_view sig : kHTML) {
    if (rest.size() < sig.size() + 1) continue;
    bool same = true;
    for (size_t i = 0; i < sig.size() && same; ++i) {
      unsigned char p = sig[i], d = rest[i];
      if (p >= 'A' && p <= 'Z') d &= 0xDF;
      same = p == d;
    }
    if (!same) continue;
    if (rest[sig.size()] == ' ' || rest[sig.size()] == '>') return "text/html; charset=utf-8";
  }
  return std::nullopt;
}

// Checked in order after HTML; the first that matches gives the type.
const Masked kMasked[] = {
    {"\xFF\xFF\xFF\xFF\xFF"_b, "<?xml"_b, true, "text/xml; charset=utf-8"},
    {"\xFF\xFF\xFF\xFF\xFF"_b, "%PDF-"_b, false, "application/pdf"},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"_b, "%!PS-Adobe-"_b, false, "application/postscript"},
    // Byte order marks; the pattern's last bytes are masked out.
    {"\xFF\xFF\x00\x00"_b, "\xFE\xFF\x00\x00"_b, false, "text/plain; charset=utf-16be"},
    {"\xFF\xFF\x00\x00"_b, "\xFF\xFE\x00\x00"_b, false, "text/plain; charset=utf-16le"},
    {"\xFF\xFF\xFF\x00"_b, "\xEF\xBB\xBF\x00"_b, false, "text/plain; charset=utf-8"},
};

const Exact kImages[] = {
    {"\x00\x00\x01\x00"_b, "image/x-icon"},
    {"\x00\x00\x02\x00"_b, "image/x-icon"},
    {"BM"_b, "image/bmp"},
    {"GIF87a"_b, "image/gif"},
    {"GIF89a"_b, "image/gif"},
};

const Masked kWebP = {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"_b,
                      "RIFF\x00\x00\x00\x00WEBPVP"_b, false, "image/webp"};

const Exact kImagesAfterWebP[] = {
    {"\x89PNG\x0D\x0A\x1A\x0A"_b, "image/png"},
    {"\xFF\xD8\xFF"_b, "image/jpeg"},
};

const Masked kAIFF = {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"_b, "FORM\x00\x00\x00\x00"
                                                                           "AIFF"_b,
                      false, "audio/aiff"};
const Masked kMP3 = {"\xFF\xFF\xFF"_b, "ID3"_b, false, "audio/mpeg"};
const Masked kOgg = {"\xFF\xFF\xFF\xFF\xFF"_b, "OggS\x00"_b, false, "application/ogg"};
const Masked kMIDI = {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"_b, "MThd\x00\x00\x00\x06"_b, false, "audio/midi"};
const Masked kAVI = {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"_b, "RIFF\x00\x00\x00\x00"
                                                                          "AVI "_b,
                     false, "video/avi"};
const Masked kWave = {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"_b, "RIFF\x00\x00\x00\x00"
                                                                           "WAVE"_b,
                      false, "audio/wave"};

const Exact kAfterMP4[] = {
    {"\x1A\x45\xDF\xA3"_b, "video/webm"},
};

// Embedded OpenType: 34 bytes of anything, then "LP".
const Masked kEOT = {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"_b,
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"_b,
                     false, "application/vnd.ms-fontobject"};

const Exact kFontsAndArchives[] = {
    {"\x00\x01\x00\x00"_b, "font/ttf"},
    {"OTTO"_b, "font/otf"},
    {"ttcf"_b, "font/collection"},
    {"wOFF"_b, "font/woff"},
    {"wOF2"_b, "font/woff2"},
    {"\x1F\x8B\x08"_b, "application/x-gzip"},
    {"PK\x03\x04"_b, "application/zip"},
    {"Rar!\x1A\x07\x00"_b, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"_b, "application/x-rar-compressed"},
    {"\x00\x61\x73\x6D"_b, "application/wasm"},
};

std::optional<std::string> MatchMasked(const Masked& m, std::string_view data, size_t first_non_ws) {
  std::string_view rest = m.skip_whitespace ? data.substr(first_non_ws) : data;
  if (rest.size() < m.pattern.size()) return std::nullopt;
  for (size_t i = 0; i < m.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(rest[i]) & static_cast<unsigned char>(m.mask[i])) !=
        static_cast<unsigned char>(m.pattern[i])) {
      return std::nullopt;
    }
  }
  return std::string(m.type);
}

std::optional<std::string> MatchExact(const Exact& e, std::string_view data) {
  if (data.starts_with(e.sig)) return std::string(e.type);
  return std::nullopt;
}

uint32_t BigEndian32(std::string_view b) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[3]));
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
std::optional<std::string> MatchMP4(std::string_view data) {
  if (data.size() < 12) return std::nullopt;
  uint32_t box_size = BigEndian32(data);
  if (data.size() < box_size || box_size % 4 != 0) return std::nullopt;
  if (data.substr(4, 4) != "ftyp") return std::nullopt;
  for (size_t at = 8; at < box_size; at += 4) {
    if (at == 12) continue;  // the minor version
    if (data.substr(at, 3) == "mp4") return "video/mp4";
  }
  return std::nullopt;
}

bool IsTokenChar(unsigned char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
  return c > 0x20 && c < 0x7f && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

size_t TokenLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);
  size_t first_non_ws = 0;
  while (first_non_ws < data.size() && IsWhitespace(data[first_non_ws])) ++first_non_ws;

  if (auto t = MatchHTML(data, first_non_ws)) return *t;
  for (const Masked& m : kMasked) {
    if (auto t = MatchMasked(m, data, first_non_ws)) return *t;
  }
  for (const Exact& e : kImages) {
    if (auto t = MatchExact(e, data)) return *t;
  }
  if (auto t = MatchMasked(kWebP, data, first_non_ws)) return *t;
  for (const Exact& e : kImagesAfterWebP) {
    if (auto t = MatchExact(e, data)) return *t;
  }
  for (const Masked* m : {&kAIFF, &kMP3, &kOgg, &kMIDI, &kAVI, &kWave}) {
    if (auto t = MatchMasked(*m, data, first_non_ws)) return *t;
  }
  if (auto t = MatchMP4(data)) return *t;
  for (const Exact& e : kAfterMP4) {
    if (auto t = MatchExact(e, data)) return *t;
  }
  if (auto t = MatchMasked(kEOT, data, first_non_ws)) return *t;
  for (const Exact& e : kFontsAndArchives) {
    if (auto t = MatchExact(e, data)) return *t;
  }
  for (unsigned char c : data) {
    if (IsBinaryByte(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

errors::Result<std::string> BareMediaType(std::string_view value) {
  std::string_view type = Trim(value.substr(0, value.find(';')));
  if (type.empty()) return errors::Fail(errors::New("mime: no media type"));
  size_t major = TokenLength(type);
  if (major == 0) return errors::Fail(errors::New("mime: expected token"));
  if (major == type.size() || type[major] != '/') {
    return errors::Fail(errors::New("mime: expected slash after first token"));
  }
  std::string_view sub = type.substr(major + 1);
  size_t minor = TokenLength(sub);
  if (minor == 0) return errors::Fail(errors::New("mime: expected token after slash"));
  if (minor != sub.size()) return errors::Fail(errors::New("mime: unexpected content after media subtype"));
  std::string out(type);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace corvane::lib::mimesniff
