#include "lib/jsonw/writer.h"

#include "lib/protojson/print.h"

namespace corvane::lib::jsonw {
std::string Quote(std::string_view in) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = protojson::Utf8Length(in.substr(i));
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = in.substr(i, n);
    // U+2028 and U+2029 break JavaScript string literals; they are escaped.
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  return out + "\"";
}

void Writer::NewLine() {
  out_ += '\n';
  out_.append(2 * counts_.size(), ' ');
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!counts_.empty()) {
    if (counts_.back()++ > 0) out_ += ',';
    NewLine();
  }
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  counts_.push_back(0);
}

void Writer::EndObject() {
  bool had_members = counts_.back() > 0;
  counts_.pop_back();
  if (had_members) NewLine();
  out_ += '}';
}

void Writer::Key(std::string_view name) {
  if (counts_.back()++ > 0) out_ += ',';
  NewLine();
  out_ += Quote(name);
  out_ += ": ";
  after_key_ = true;
}

void Writer::String(std::string_view value) {
  BeforeValue();
  out_ += Quote(value);
}

void Writer::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace corvane::lib::jsonw
