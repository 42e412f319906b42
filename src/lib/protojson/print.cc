#include "lib/protojson/print.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

namespace corvane::lib::protojson {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using errors::Error;
using errors::New;

// Timestamps are limited to years 0001 through 9999.
constexpr int64_t kMinTimestampSeconds = -62135596800;
constexpr int64_t kMaxTimestampSeconds = 253402300799;
constexpr int64_t kMaxDurationSeconds = 315576000000;

// The nesting bound (kMaxNesting, print.h) is the printer's own: the wire
// parser's count starts again from zero in each Any's packed message, so a
// chain of Anys would nest as deep as the answer is long.

// Emits JSON text with the layout of the printer: in multi-line form one
// member per line with two spaces per level and a blank after each colon.
class Writer {
 public:
  explicit Writer(bool multiline) : multiline_(multiline) {}

  void Open(char bracket) {
    out_ += bracket;
    counts_.push_back(0);
  }
  void Close(char bracket) {
    bool had_entries = counts_.back() > 0;
    counts_.pop_back();
    if (multiline_ && had_entries) NewLine();
    out_ += bracket;
  }
  // Starts the next member of the innermost object.
  void Name(std::string_view name) {
    NextEntry();
    AppendString(name);
    out_ += multiline_ ? ": " : ":";
  }
  // Starts the next element of the innermost array.
  void Element() { NextEntry(); }
  void Raw(std::string_view text) { out_ += text; }

  // Appends a JSON string; fails on invalid UTF-8.
  bool String(std::string_view text) { return AppendString(text); }

  std::string Take() { return std::move(out_); }

 private:
  void NextEntry() {
    if (counts_.back()++ > 0) out_ += ',';
    if (multiline_) NewLine();
  }
  void NewLine() {
    out_ += '\n';
    out_.append(2 * counts_.size(), ' ');
  }
  bool AppendString(std::string_view in) { return AppendJsonString(in, out_); }

  bool multiline_;
  std::string out_;
  std::vector<int> counts_;
};

std::string FormatFloat(double v, bool is_float) {
  if (std::isnan(v)) return "\"NaN\"";
  if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  double abs = std::fabs(v);
  bool sci = false;
  if (abs != 0) {
    double a = is_float ? static_cast<double>(static_cast<float>(abs)) : abs;
    sci = a < 1e-6 || a >= 1e21;
  }
  char buf[64];
  auto fmt = sci ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = is_float ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), fmt)
                      : std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string s(buf, res.ptr);
  if (sci) {
    // "1e-07" becomes "1e-7", as the mapping writes exponents.
    size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) n |= uint8_t(in[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Nanoseconds as the mapping writes them: none, or 3, 6 or 9 digits.
std::string FractionDigits(int32_t nanos) {
  if (nanos == 0) return "";
  char buf[16];
  if (nanos % 1000000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03d", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06d", nanos / 1000);
  } else {
    std::snprintf(buf, sizeof buf, ".%09d", nanos);
  }
  return buf;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string LowerCamel(std::string_view path) {
  std::string out;
  bool upper = false;
  for (char c : path) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

class Printer {
 public:
  Printer(const PrintOptions& options) : options_(options), w_(options.multiline) {}

  Error Top(const Message& m) {
    if (Error err = Value(m)) return err;
    return Error();
  }
  std::string Take() { return w_.Take(); }

 private:
  // Prints `m`, one level below the message being printed: in its JSON form,
  // or only its members, into the object open in the writer.
  Error Nested(const Message& m, bool members_only = false) {
    if (depth_ == kMaxNesting) return New("exceeded maximum nesting depth of {}", kMaxNesting);
    ++depth_;
    Error err = members_only ? Fields(m) : Value(m);
    --depth_;
    return err;
  }

  // A message in its JSON form, well-known types included.
  Error Value(const Message& m) {
    const Descriptor* d = m.GetDescriptor();
    std::string_view name = d->full_name();
    if (name.starts_with("google.protobuf.")) {
      std::string_view type = name.substr(16);
      if (type == "Timestamp") return Timestamp(m);
      if (type == "Duration") return Duration(m);
      if (type == "FieldMask") return FieldMask(m);
      if (type == "Struct") return StructFields(m);
      if (type == "ListValue") return ListValue(m);
      if (type == "Value") return StructValue(m);
      if (type == "Any") return Any(m);
      if (type.ends_with("Value") && d->field_count() == 1 && d->field(0)->name() == "value") {
        return Singular(m, d->field(0));
      }
    }
    w_.Open('{');
    if (Error err = Fields(m)) return err;
    w_.Close('}');
    return Error();
  }

  Error Fields(const Message& m) {
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      bool set = f->is_repeated() ? r->FieldSize(m, f) > 0 : r->HasField(m, f);
      if (!set) {
        if (!options_.emit_unpopulated || f->containing_oneof() != nullptr) continue;
        w_.Name(f->name());
        if (f->is_map()) {
          w_.Raw("{}");
        } else if (f->is_repeated()) {
          w_.Raw("[]");
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          w_.Raw("null");
        } else if (Error err = Singular(m, f)) {
          return err;
        }
        continue;
      }
      w_.Name(f->name());
      Error err = f->is_map() ? Map(m, f) : f->is_repeated() ? Repeated(m, f) : Singular(m, f);
      if (err) return err;
    }
    return Error();
  }

  Error Repeated(const Message& m, const FieldDescriptor* f) {
    const Reflection* r = m.GetReflection();
    w_.Open('[');
    for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
      w_.Element();
      if (Error err = Item(m, f, i)) return err;
    }
    w_.Close(']');
    return Error();
  }

  Error Map(const Message& m, const FieldDescriptor* f) {
    const Reflection* r = m.GetReflection();
    int n = r->FieldSize(m, f);
    std::vector<const Message*> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i) entries.push_back(&r->GetRepeatedMessage(m, f, i));
    const FieldDescriptor* key = f->message_type()->map_key();
    const FieldDescriptor* value = f->message_type()->map_value();
    // Keys in their natural order: numbers by value, texts bytewise.
    std::stable_sort(entries.begin(), entries.end(), [&](const Message* a, const Message* b) {
      const Reflection* ra = a->GetReflection();
      switch (key->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: return ra->GetString(*a, key) < ra->GetString(*b, key);
        case FieldDescriptor::CPPTYPE_BOOL: return ra->GetBool(*a, key) < ra->GetBool(*b, key);
        case FieldDescriptor::CPPTYPE_INT32: return ra->GetInt32(*a, key) < ra->GetInt32(*b, key);
        case FieldDescriptor::CPPTYPE_INT64: return ra->GetInt64(*a, key) < ra->GetInt64(*b, key);
        case FieldDescriptor::CPPTYPE_UINT32: return ra->GetUInt32(*a, key) < ra->GetUInt32(*b, key);
        case FieldDescriptor::CPPTYPE_UINT64: return ra->GetUInt64(*a, key) < ra->GetUInt64(*b, key);
        default: return false;
      }
    });
    w_.Open('{');
    for (const Message* e : entries) {
      const Reflection* re = e->GetReflection();
      std::string k;
      switch (key->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: k = re->GetString(*e, key); break;
        case FieldDescriptor::CPPTYPE_BOOL: k = re->GetBool(*e, key) ? "true" : "false"; break;
        case FieldDescriptor::CPPTYPE_INT32: k = std::to_string(re->GetInt32(*e, key)); break;
        case FieldDescriptor::CPPTYPE_INT64: k = std::to_string(re->GetInt64(*e, key)); break;
        case FieldDescriptor::CPPTYPE_UINT32: k = std::to_string(re->GetUInt32(*e, key)); break;
        case FieldDescriptor::CPPTYPE_UINT64: k = std::to_string(re->GetUInt64(*e, key)); break;
        default: break;
      }
      // Member names go through the same string check as values.
      Writer probe(false);
      if (!probe.String(k)) return New("invalid UTF-8 in map key of field {}", f->full_name());
      w_.Name(k);
      if (Error err = Singular(*e, value)) return err;
    }
    w_.Close('}');
    return Error();
  }

  Error Singular(const Message& m, const FieldDescriptor* f) { return Scalar(m, f, -1); }
  Error Item(const Message& m, const FieldDescriptor* f, int i) { return Scalar(m, f, i); }

  // One value of field `f`: the singular value when `i` < 0, else item i.
  Error Scalar(const Message& m, const FieldDescriptor* f, int i) {
    const Reflection* r = m.GetReflection();
    bool rep = i >= 0;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        w_.Raw(std::to_string(rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f)));
        return Error();
      case FieldDescriptor::CPPTYPE_UINT32:
        w_.Raw(std::to_string(rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f)));
        return Error();
      case FieldDescriptor::CPPTYPE_INT64:
        w_.Raw("\"" + std::to_string(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f)) + "\"");
        return Error();
      case FieldDescriptor::CPPTYPE_UINT64:
        w_.Raw("\"" + std::to_string(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f)) + "\"");
        return Error();
      case FieldDescriptor::CPPTYPE_DOUBLE:
        w_.Raw(FormatFloat(rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f), false));
        return Error();
      case FieldDescriptor::CPPTYPE_FLOAT:
        w_.Raw(FormatFloat(rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f), true));
        return Error();
      case FieldDescriptor::CPPTYPE_BOOL:
        w_.Raw((rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f)) ? "true" : "false");
        return Error();
      case FieldDescriptor::CPPTYPE_ENUM: {
        int number = rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f);
        const EnumDescriptor* e = f->enum_type();
        if (e->full_name() == "google.protobuf.NullValue") {
          w_.Raw("null");
          return Error();
        }
        if (auto* v = e->FindValueByNumber(number)) {
          w_.String(v->name());
        } else {
          w_.Raw(std::to_string(number));
        }
        return Error();
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& s = rep ? r->GetRepeatedStringReference(m, f, i, &scratch)
                                   : r->GetStringReference(m, f, &scratch);
        if (f->type() == FieldDescriptor::TYPE_BYTES) {
          w_.Raw("\"" + Base64(s) + "\"");
          return Error();
        }
        if (!w_.String(s)) return New("invalid UTF-8 in string field {}", f->full_name());
        return Error();
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return Nested(rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f));
    }
    return Error();
  }

  // Reads the int64 `seconds` and int32 `nanos` of a Timestamp or Duration.
  static void SecondsNanos(const Message& m, int64_t& seconds, int32_t& nanos) {
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    seconds = r->GetInt64(m, d->FindFieldByName("seconds"));
    nanos = r->GetInt32(m, d->FindFieldByName("nanos"));
  }

  Error Timestamp(const Message& m) {
    int64_t seconds;
    int32_t nanos;
    SecondsNanos(m, seconds, nanos);
    if (seconds < kMinTimestampSeconds || seconds > kMaxTimestampSeconds) {
      return New("invalid google.protobuf.Timestamp value: seconds {} out of range", seconds);
    }
    if (nanos < 0 || nanos > 999999999) {
      return New("invalid google.protobuf.Timestamp value: nanos {} out of range", nanos);
    }
    int64_t days = seconds / 86400;
    int64_t rem = seconds % 86400;
    if (rem < 0) {
      rem += 86400;
      --days;
    }
    int64_t y;
    unsigned mo, d;
    CivilFromDays(days, y, mo, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), mo,
                  d, static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    w_.Raw(std::string(buf) + FractionDigits(nanos) + "Z\"");
    return Error();
  }

  Error Duration(const Message& m) {
    int64_t seconds;
    int32_t nanos;
    SecondsNanos(m, seconds, nanos);
    if (seconds < -kMaxDurationSeconds || seconds > kMaxDurationSeconds) {
      return New("invalid google.protobuf.Duration value: seconds {} out of range", seconds);
    }
    if (nanos <= -1000000000 || nanos >= 1000000000 || (seconds > 0 && nanos < 0) ||
        (seconds < 0 && nanos > 0)) {
      return New("invalid google.protobuf.Duration value: nanos {} out of range", nanos);
    }
    std::string text = (seconds < 0 || nanos < 0) ? "-" : "";
    text += std::to_string(seconds < 0 ? -seconds : seconds);
    text += FractionDigits(nanos < 0 ? -nanos : nanos);
    w_.Raw("\"" + text + "s\"");
    return Error();
  }

  Error FieldMask(const Message& m) {
    const Reflection* r = m.GetReflection();
    const FieldDescriptor* paths = m.GetDescriptor()->FindFieldByName("paths");
    std::string joined;
    for (int i = 0, n = r->FieldSize(m, paths); i < n; ++i) {
      if (i) joined += ',';
      joined += LowerCamel(r->GetRepeatedString(m, paths, i));
    }
    if (!w_.String(joined)) return New("invalid UTF-8 in google.protobuf.FieldMask");
    return Error();
  }

  Error StructFields(const Message& m) {
    return Map(m, m.GetDescriptor()->FindFieldByName("fields"));
  }

  Error ListValue(const Message& m) {
    return Repeated(m, m.GetDescriptor()->FindFieldByName("values"));
  }

  Error StructValue(const Message& m) {
    const Reflection* r = m.GetReflection();
    const google::protobuf::OneofDescriptor* kind = m.GetDescriptor()->FindOneofByName("kind");
    const FieldDescriptor* f = r->GetOneofFieldDescriptor(m, kind);
    if (f == nullptr) return New("google.protobuf.Value: none of the oneof fields is set");
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
      double v = r->GetDouble(m, f);
      if (std::isnan(v) || std::isinf(v)) return New("google.protobuf.Value: invalid number {}", v);
    }
    return Singular(m, f);
  }

  Error Any(const Message& m) {
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    const FieldDescriptor* value = d->FindFieldByName("value");
    std::string url_scratch, bytes_scratch;
    const std::string& url = r->GetStringReference(m, d->FindFieldByName("type_url"), &url_scratch);
    const std::string& bytes = r->GetStringReference(m, value, &bytes_scratch);
    if (url.empty() && bytes.empty()) {
      w_.Raw("{}");
      return Error();
    }
    std::string type_name = url.substr(url.rfind('/') + 1);
    const Descriptor* inner_desc =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type_name);
    if (inner_desc == nullptr) return New("unable to resolve \"{}\": not found", url);
    std::unique_ptr<Message> inner(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(inner_desc)->New());
    if (!inner->ParseFromString(bytes)) return New("unable to unmarshal {}", url);
    // Below the first Any every message is the printer's own, parsed from an
    // Any's bytes; once parsed, the bytes go, so that what a chain of Anys
    // holds is kept once and not once for every Any around it. (Clearing the
    // field would keep the string's buffer.)
    if (owned_) {
      auto* own = google::protobuf::DynamicCastToGenerated<google::protobuf::Any>(const_cast<Message*>(&m));
      if (own != nullptr) std::string().swap(*own->mutable_value());
    }
    w_.Open('{');
    w_.Name("@type");
    if (!w_.String(url)) return New("invalid UTF-8 in google.protobuf.Any type URL");
    std::string_view full = inner_desc->full_name();
    bool well_known = full.starts_with("google.protobuf.") && full != "google.protobuf.Empty" &&
                      (full.ends_with("Value") || full == "google.protobuf.Timestamp" ||
                       full == "google.protobuf.Duration" || full == "google.protobuf.FieldMask" ||
                       full == "google.protobuf.Struct" || full == "google.protobuf.Any");
    bool was_owned = std::exchange(owned_, true);
    if (well_known) w_.Name("value");
    Error err = Nested(*inner, !well_known);
    owned_ = was_owned;
    if (err) return err;
    w_.Close('}');
    return Error();
  }

  PrintOptions options_;
  Writer w_;
  int depth_ = 0;       // of the message being printed, the top one at 0
  bool owned_ = false;  // the message being printed is the printer's own
};

}  // namespace

size_t Utf8Length(std::string_view s) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool AppendJsonString(std::string_view in, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      size_t n = Utf8Length(in.substr(i));
      if (n == 0) return false;
      out.append(in.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return true;
}

errors::Result<std::string> Print(const Message& message, const PrintOptions& options) {
  Printer printer(options);
  if (Error err = printer.Top(message)) return errors::Fail(errors::Wrap(err, "protojson"));
  return printer.Take();
}

}  // namespace corvane::lib::protojson
