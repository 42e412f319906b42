#include "lib/mimesniff/mimesniff.h"

#include <gtest/gtest.h>

namespace corvane::lib::mimesniff {
namespace {

using namespace std::string_literals;

TEST(DetectContentTypeTest, Table) {
  struct Case {
    std::string data;
    std::string type;
  };
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"id,name\n1,x\n", "text/plain; charset=utf-8"},
      {"caf\xc3\xa9\t\r\n", "text/plain; charset=utf-8"},
      {"a\x01" "b", "application/octet-stream"},
      {"\x00\x10\x20"s, "application/octet-stream"},
      {"  <!doctype html><p>", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<p class=x>", "text/html; charset=utf-8"},
      {"<pre>", "text/plain; charset=utf-8"},  // a tag name only begins with "<p"
      {"<html", "text/plain; charset=utf-8"},  // the terminating byte is missing
      {"\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"BM", "image/bmp"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom"s, "video/mp4"},
      {"\x00\x00\x00\x18" "ftypisom\x00\x00\x00\x00iso2avc1"s, "application/octet-stream"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
      {"wOF2", "font/woff2"},
      {std::string(600, 'a') + "\x01", "text/plain; charset=utf-8"},  // past the sniffed prefix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectContentType(c.data), c.type) << testing::PrintToString(c.data);
  }
}

TEST(BareMediaTypeTest, KeepsTheTypeLowerCasedWithoutParameters) {
  EXPECT_EQ(BareMediaType("text/plain; charset=utf-8").value(), "text/plain");
  EXPECT_EQ(BareMediaType(" Image/PNG ").value(), "image/png");
  EXPECT_EQ(BareMediaType("application/vnd.ms-fontobject").value(), "application/vnd.ms-fontobject");
  struct Bad {
    std::string value;
    std::string message;
  };
  for (const Bad& b : {Bad{"", "mime: no media type"}, Bad{"; a=b", "mime: no media type"},
                       Bad{"text", "mime: expected slash after first token"},
                       Bad{"text/", "mime: expected token after slash"},
                       Bad{"text/plain extra", "mime: unexpected content after media subtype"},
                       Bad{"/plain", "mime: expected token"}}) {
    auto r = BareMediaType(b.value);
    ASSERT_FALSE(r) << b.value;
    EXPECT_EQ(r.error().Message(), b.message) << b.value;
  }
}

}  // namespace
}  // namespace corvane::lib::mimesniff
