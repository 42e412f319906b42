#include "client/fabric/dataset/line_formats.h"

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <typeinfo>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include "client/fabric/dataset/arrow_decoder.h"
#include "client/fabric/dataset/checked_id.h"
#include "client/fabric/dataset/coltypes.h"
#include "client/fabric/profile/validation.h"
#include "lib/base/no_destructor.h"
#include "lib/idtype/idtype.h"
#include "lib/unicode/unicode.h"

namespace corvane::client::fabric::dataset {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Keys are short and compared with the few names of a record's fields, one
// byte at a time: a call of memcmp would cost more.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

enum class Kind { kString, kNumber, kObject, kArray, kBool, kNull, kBad };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kObject: return "object";
    case Kind::kArray: return "array";
    case Kind::kBool: return "bool";
    default: return "value";
  }
}

// The length of the run of plain string bytes at the start of [p, end):
// bytes that need no attention, that is neither a quote, a backslash, a
// control character nor a byte of a multi-byte character. Sixteen at a time.
size_t PlainRun(const char* p, const char* end) {
  const char* start = p;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, the bytes of 0x80 and above are below 0x20 too.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_cmplt_epi8(x, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return static_cast<size_t>(p - start) + static_cast<size_t>(std::countr_zero(mask));
    p += 16;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return static_cast<size_t>(p - start);
}

// `out` = the `n` bytes at `p`. A record's strings are cleared and used
// again: their memory is kept, and only the new bytes are written.
void Assign(std::string& out, const char* p, size_t n) {
  out.clear();
  // The size passed to the callback may exceed `n` (the library hands over
  // the grown capacity): only the `n` bytes asked for are written and kept.
  out.resize_and_overwrite(n, [p, n](char* d, size_t) {
    std::memcpy(d, p, n);
    return n;
  });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict JSON reader over one line that decodes straight into messages.
// The first failure sticks; every method returns false once there is one.
class Reader {
 public:
  explicit Reader(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}

  const errors::Error& err() const { return err_; }

  void Ws() {
    // Most calls find no white space: any byte above the space ends it.
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }
  bool AtEnd() const { return p_ == end_; }

  Kind Peek() {
    Ws();
    if (p_ == end_) return Kind::kBad;
    switch (*p_) {
      case '"': return Kind::kString;
      case '{': return Kind::kObject;
      case '[': return Kind::kArray;
      case 't':
      case 'f': return Kind::kBool;
      case 'n': return Kind::kNull;
      default: return (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) ? Kind::kNumber : Kind::kBad;
    }
  }

  bool Fail(errors::Error e) {
    if (!err_) err_ = std::move(e);
    return false;
  }
  // "invalid character 'x' <context>", or the end of the input.
  bool Syntax(std::string_view context) {
    if (p_ >= end_) return Fail(errors::New("unexpected end of JSON input"));
    return Fail(errors::New("invalid character {} {}", QuoteChar(*p_), context));
  }
  bool TypeError(Kind got, std::string_view field, std::string_view type) {
    return Fail(errors::New("cannot unmarshal {} into field {} of type {}", KindName(got), field, type));
  }

  // A string value into `out`: escapes decoded, invalid UTF-8 replaced.
  bool String(std::string& out) {
    ++p_;  // the opening quote
    const char* run = p_;
    // Fast path: no escapes, nothing below U+0020, ASCII only.
    p_ += PlainRun(p_, end_);
    Assign(out, run, static_cast<size_t>(p_ - run));
    if (p_ < end_ && *p_ == '"') {
      ++p_;
      return true;
    }
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return Syntax("in string literal");
      if (c == '\\') {
        if (!Escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++p_;
        continue;
      }
      const auto d = lib::unicode::DecodeRune(std::string_view(p_, static_cast<size_t>(end_ - p_)));
      if (d.rune == lib::unicode::kRuneError && d.width == 1) {
        out += kReplacement;
      } else {
        out.append(p_, d.width);
      }
      p_ += d.width;
    }
    return Syntax("in string literal");
  }

  // A string as a view: into the line when it holds nothing to decode, else
  // into `scratch`, which receives the decoded text.
  bool StringView(std::string_view& view, std::string& scratch) {
    const char* open = p_;
    const char* run = p_ + 1;
    const char* stop = run + PlainRun(run, end_);
    if (stop < end_ && *stop == '"') {
      view = std::string_view(run, static_cast<size_t>(stop - run));
      p_ = stop + 1;
      return true;
    }
    p_ = open;
    if (!String(scratch)) return false;
    view = scratch;
    return true;
  }

  bool Literal(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return Syntax("");
      if (*p_ != word[i]) {
        if (i == 0) return Syntax("looking for beginning of value");
        return Syntax(fmt::format("in literal {} (expecting {})", word, QuoteChar(word[i])));
      }
    }
    return true;
  }

  // A number literal, checked against the JSON grammar.
  bool Number(std::string_view& literal) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return Syntax("");
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return Syntax("in numeric literal");
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return Syntax("");
      if (*p_ < '0' || *p_ > '9') return Syntax("after decimal point in numeric literal");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return Syntax("");
      if (*p_ < '0' || *p_ > '9') return Syntax("in exponent of numeric literal");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    literal = std::string_view(start, static_cast<size_t>(p_ - start));
    return true;
  }

  // Any value, checked and dropped.
  bool Skip(int depth = 0) {
    if (depth > kMaxDepth) return Fail(errors::New("exceeded max depth"));
    switch (Peek()) {
      case Kind::kString: return String(scratch_);
      case Kind::kNumber: {
        std::string_view lit;
        return Number(lit);
      }
      case Kind::kBool: return Literal(*p_ == 't' ? "true" : "false");
      case Kind::kNull: return Literal("null");
      case Kind::kObject: return Object([&](std::string_view) { return Skip(depth + 1); });
      case Kind::kArray: return Array([&] { return Skip(depth + 1); });
      case Kind::kBad: return Syntax("looking for beginning of value");
    }
    return false;
  }

  // Calls `member(key)` for each key; it must read the value.
  template <typename F>
  bool Object(F member) {
    ++p_;  // '{'
    Ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string scratch;
    std::string_view key;
    while (true) {
      Ws();
      if (p_ == end_ || *p_ != '"') return Syntax("looking for beginning of object key string");
      if (!StringView(key, scratch)) return false;
      Ws();
      if (p_ == end_ || *p_ != ':') return Syntax("after object key");
      ++p_;
      if (!member(key)) return false;
      Ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return Syntax("after object key:value pair");
    }
  }

  // Calls `element()` for each element; it must read the value.
  template <typename F>
  bool Array(F element) {
    ++p_;  // '['
    Ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      if (!element()) return false;
      Ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return Syntax("after array element");
    }
  }

  // Typed fields. null leaves the field as it is; a value of another kind
  // is read and then refused.
  bool StringField(std::string* out, std::string_view field) {
    const Kind k = Peek();
    if (k == Kind::kString) return String(*out);
    if (k == Kind::kNull) return Literal("null");
    return Skip() && TypeError(k, field, "string");
  }

  template <typename Int>
  bool IntField(Int* out, std::string_view field, std::string_view type) {
    const Kind k = Peek();
    if (k == Kind::kNull) return Literal("null");
    if (k != Kind::kNumber) return Skip() && TypeError(k, field, type);
    std::string_view lit;
    if (!Number(lit)) return false;
    Int v{};
    auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
      return Fail(errors::New("cannot unmarshal number {} into field {} of type {}", lit, field, type));
    }
    *out = v;
    return true;
  }

  static constexpr int kMaxDepth = 10000;

 private:
  static std::string QuoteChar(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    return lib::unicode::QuoteRune(static_cast<unsigned char>(c));
  }

  bool Escape(std::string& out) {
    ++p_;  // '\'
    if (p_ == end_) return Syntax("");
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default:
        --p_;
        return Syntax("in string escape code");
    }
    char32_t r = 0;
    if (!Hex4(r)) return false;
    if (r >= 0xD800 && r < 0xDC00) {
      // A high surrogate pairs with a following "\uDC00".."\uDFFF".
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const char* save = p_;
        p_ += 2;
        char32_t low = 0;
        if (!Hex4(low)) return false;
        if (low >= 0xDC00 && low < 0xE000) {
          lib::unicode::AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00));
          return true;
        }
        p_ = save;
      }
      out += kReplacement;
      return true;
    }
    if (r >= 0xDC00 && r < 0xE000) {
      out += kReplacement;
      return true;
    }
    lib::unicode::AppendRune(out, r);
    return true;
  }

  bool Hex4(char32_t& r) {
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return Syntax("");
      const int v = HexValue(*p_);
      if (v < 0) return Syntax("in \\u hexadecimal character escape");
      r = r * 16 + static_cast<char32_t>(v);
      ++p_;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  errors::Error err_;
  std::string scratch_;
};

bool ReadTimestamp(Reader& in, ::google::protobuf::Timestamp* ts, std::string_view field) {
  return in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "seconds")) {
      int64_t v = ts->seconds();
      return in.IntField(&v, fmt::format("{}.seconds", field), "int64") && (ts->set_seconds(v), true);
    }
    if (EqualFoldASCII(key, "nanos")) {
      int32_t v = ts->nanos();
      return in.IntField(&v, fmt::format("{}.nanos", field), "int32") && (ts->set_nanos(v), true);
    }
    return in.Skip();
  });
}

// An object field: an object is read into the message `make()` returns,
// null clears it, anything else is refused.
template <typename Make, typename Clear, typename Fill>
bool MessageField(Reader& in, std::string_view field, std::string_view type, Make make, Clear clear, Fill fill) {
  const Kind k = in.Peek();
  if (k == Kind::kNull) {
    clear();
    return in.Literal("null");
  }
  if (k != Kind::kObject) return in.Skip() && in.TypeError(k, field, type);
  return fill(make());
}

bool ReadSource(Reader& in, ::fabric::Source* src, std::string_view field) {
  return in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "id")) {
      int32_t v = src->id();
      return in.IntField(&v, fmt::format("{}.id", field), "int32") && (src->set_id(v), true);
    }
    if (EqualFoldASCII(key, "site")) return in.StringField(src->mutable_site(), fmt::format("{}.site", field));
    if (EqualFoldASCII(key, "last_updated")) {
      const std::string sub = fmt::format("{}.last_updated", field);
      return MessageField(
          in, sub, "Timestamp", [&] { return src->mutable_last_updated(); }, [&] { src->clear_last_updated(); },
          [&](::google::protobuf::Timestamp* ts) { return ReadTimestamp(in, ts, sub); });
    }
    return in.Skip();
  });
}

template <typename Msg>
bool SourceField(Reader& in, Msg* msg, std::string_view field) {
  const std::string sub = fmt::format("{}.source", field);
  return MessageField(
      in, sub, "fabric.Source", [&] { return msg->mutable_source(); }, [&] { msg->clear_source(); },
      [&](::fabric::Source* src) { return ReadSource(in, src, sub); });
}

bool ReadNeighbor(Reader& in, ::fabric::Neighbor* n) {
  return in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "id")) return in.StringField(n->mutable_id(), "neighbors.id");
    if (EqualFoldASCII(key, "source")) return SourceField(in, n, "neighbors");
    return in.Skip();
  });
}

bool ReadTrait(Reader& in, ::fabric::Trait* t) {
  return in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "key")) return in.StringField(t->mutable_key(), "traits.key");
    if (EqualFoldASCII(key, "value")) return in.StringField(t->mutable_value(), "traits.value");
    if (EqualFoldASCII(key, "source")) return SourceField(in, t, "traits");
    if (EqualFoldASCII(key, "scope")) {
      int32_t v = t->scope();
      return in.IntField(&v, "traits.scope", "fabric.IdScope") && (t->set_scope(static_cast<::fabric::IdScope>(v)), true);
    }
    return in.Skip();
  });
}

bool ReadProperty(Reader& in, ::fabric::Property* p) {
  return in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "name")) return in.StringField(p->mutable_name(), "properties.name");
    if (EqualFoldASCII(key, "value")) return in.StringField(p->mutable_value(), "properties.value");
    return in.Skip();
  });
}

// A list field: an array replaces the list (a null element is an empty
// record), null empties it.
template <typename List, typename ReadOne>
bool ListField(Reader& in, List* list, std::string_view field, std::string_view type, ReadOne read_one) {
  const Kind k = in.Peek();
  if (k == Kind::kNull) {
    list->Clear();
    return in.Literal("null");
  }
  if (k != Kind::kArray) return in.Skip() && in.TypeError(k, field, type);
  list->Clear();
  return in.Array([&] {
    auto* item = list->Add();
    const Kind e = in.Peek();
    if (e == Kind::kNull) return in.Literal("null");
    if (e != Kind::kObject) return in.Skip() && in.TypeError(e, field, type);
    return read_one(item);
  });
}

bool ReadProfile(Reader& in, ::fabric::Profile& out) {
  int64_t event_timestamp = 0;
  const bool ok = in.Object([&](std::string_view key) {
    if (EqualFoldASCII(key, "id")) return in.StringField(out.mutable_id(), "id");
    if (EqualFoldASCII(key, "event_type")) return in.StringField(out.mutable_event_type(), "event_type");
    if (EqualFoldASCII(key, "event_id")) {
      const Kind k = in.Peek();
      if (k == Kind::kNull) {
        out.clear_event_id();
        return in.Literal("null");
      }
      if (k != Kind::kString) return in.Skip() && in.TypeError(k, "event_id", "string");
      return in.String(*out.mutable_event_id());
    }
    if (EqualFoldASCII(key, "event_timestamp")) return in.IntField(&event_timestamp, "event_timestamp", "int64");
    if (EqualFoldASCII(key, "neighbors")) {
      return ListField(in, out.mutable_neighbors(), "neighbors", "fabric.Neighbor",
                       [&](::fabric::Neighbor* n) { return ReadNeighbor(in, n); });
    }
    if (EqualFoldASCII(key, "traits")) {
      return ListField(in, out.mutable_traits(), "traits", "fabric.Trait",
                       [&](::fabric::Trait* t) { return ReadTrait(in, t); });
    }
    if (EqualFoldASCII(key, "properties")) {
      return ListField(in, out.mutable_properties(), "properties", "fabric.Property",
                       [&](::fabric::Property* p) { return ReadProperty(in, p); });
    }
    return in.Skip();
  });
  if (ok && event_timestamp != 0) out.mutable_timestamp()->set_seconds(event_timestamp);
  return ok;
}

// fabric::Profile is final: its exact type is the only one to look for.
::fabric::Profile* AsProfile(google::protobuf::Message& msg) {
  return typeid(msg) == typeid(::fabric::Profile) ? static_cast<::fabric::Profile*>(&msg) : nullptr;
}

class FnDecoder final : public io::RecordDecoder {
 public:
  using Fn = errors::Error (*)(std::string_view, ::fabric::Profile&);
  explicit FnDecoder(Fn fn) : fn_(fn) {}
  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    ::fabric::Profile* p = AsProfile(msg);
    if (p == nullptr) return ErrExpectedProfile();
    return fn_(frame, *p);
  }

 private:
  Fn fn_;
};

// An inferred identifier is one that the default registry parses (the
// identifier fuzz target holds Infer to that), so it is noted as checked.
errors::Error DecodeIDLine(std::string_view line, ::fabric::Profile& out) {
  std::string& id = *out.mutable_id();
  if (errors::Error err = lib::idtype::DefaultRegistry().InferInto(line, id)) return err;
  internal::NoteCheckedID(id);
  return errors::Error();
}

errors::Error DecodeProtoJSON(std::string_view line, ::fabric::Profile& out) {
  auto status = google::protobuf::util::JsonStringToMessage(line, &out);
  if (!status.ok()) return errors::New(std::string(status.message()));
  return errors::Error();
}

class ValidatingDecoder final : public io::RecordDecoder {
 public:
  explicit ValidatingDecoder(std::shared_ptr<const io::RecordDecoder> inner) : inner_(std::move(inner)) {}
  errors::Error Decode(std::string_view frame, google::protobuf::Message& msg) const override {
    if (errors::Error err = inner_->Decode(frame, msg)) return err;
    ::fabric::Profile* p = AsProfile(msg);
    if (p == nullptr) return ErrExpectedProfile();
    // An identifier noted as checked passes the check again: the check of
    // the same text gives the same verdict.
    const bool checked = internal::WasChecked(p->id());
    if (errors::Error err = profile::ValidateFabricProfile(*p, /*skip_id=*/checked)) return err;
    if (!checked) internal::NoteCheckedID(p->id());  // validation checked it with the default registry
    return errors::Error();
  }

 private:
  std::shared_ptr<const io::RecordDecoder> inner_;
};

}  // namespace

namespace internal {
namespace {
thread_local std::string checked_id;
}  // namespace

void NoteCheckedID(std::string_view id) { checked_id.assign(id); }
bool WasChecked(std::string_view id) { return !checked_id.empty() && checked_id == id; }

}  // namespace internal

const errors::Error& ErrExpectedProfile() {
  return lib::base::MadeOnce([] { return errors::New("expected a fabricpb.Profile"); });
}

errors::Error parseInputProfile(std::string_view line, ::fabric::Profile& out) {
  out.Clear();
  Reader in(line);
  bool ok;
  switch (in.Peek()) {
    case Kind::kObject:
      ok = ReadProfile(in, out);
      break;
    case Kind::kNull:
      ok = in.Literal("null");
      break;
    default: {
      const Kind k = in.Peek();
      ok = in.Skip() && in.Fail(errors::New("cannot unmarshal {} into a profile record", KindName(k)));
    }
  }
  if (ok) {
    in.Ws();
    if (!in.AtEnd()) ok = in.Syntax("after top-level value");
  }
  if (ok) return errors::Error();
  out.Clear();
  return errors::Wrap(in.err(), "decode json");
}

std::shared_ptr<const io::RecordDecoder> buildInputProfileFormatDecoder() {
  return std::make_shared<FnDecoder>(&parseInputProfile);
}

std::shared_ptr<const io::RecordDecoder> buildIDFormatDecoder() { return std::make_shared<FnDecoder>(&DecodeIDLine); }

std::shared_ptr<const io::RecordDecoder> InputProfileFormatDecoder() {
  static const lib::base::NoDestructor<std::shared_ptr<const io::RecordDecoder>> decoder(
      buildInputProfileFormatDecoder());
  return *decoder;
}

std::shared_ptr<const io::RecordDecoder> IDFormatDecoder() {
  static const lib::base::NoDestructor<std::shared_ptr<const io::RecordDecoder>> decoder(buildIDFormatDecoder());
  return *decoder;
}

std::shared_ptr<const io::RecordDecoder> ProtoJSONDecoder() {
  static const lib::base::NoDestructor<std::shared_ptr<const io::RecordDecoder>> decoder(
      std::make_shared<FnDecoder>(&DecodeProtoJSON));
  return *decoder;
}

std::shared_ptr<const io::RecordDecoder> ValidateProfileDecoder(std::shared_ptr<const io::RecordDecoder> decoder) {
  return std::make_shared<ValidatingDecoder>(std::move(decoder));
}

}  // namespace corvane::client::fabric::dataset
