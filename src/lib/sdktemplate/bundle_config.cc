#include "lib/sdktemplate/bundle_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/jsonw/writer.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::sdktemplate {
namespace {

using errors::Error;
using Json = nlohmann::json;


// The kinds of JSON value, named as the decoder's messages name them.
enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

// One member of the top-level object, in document order.
struct Member {
  std::string key;
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value, or a number's literal
};

// A member without its key: a value of `kind` with its number and text.
Member Value(Kind kind, double number = 0, std::string text = {}) {
  Member member;
  member.kind = kind;
  member.number = number;
  member.text = std::move(text);
  return member;
}

// Collects the top-level value's kind and, for an object, its members;
// nested values are only noted by kind.
class Collector {
 public:
  bool null() { return Scalar(Value(Kind::kNull)); }
  bool boolean(bool b) {
    Member value = Value(Kind::kBool);
    value.boolean = b;
    return Scalar(std::move(value));
  }
  bool number_integer(Json::number_integer_t n) {
    return Scalar(Value(Kind::kNumber, static_cast<double>(n), std::to_string(n)));
  }
  bool number_unsigned(Json::number_unsigned_t n) {
    return Scalar(Value(Kind::kNumber, static_cast<double>(n), std::to_string(n)));
  }
  bool number_float(Json::number_float_t n, const std::string& literal) {
    return Scalar(Value(Kind::kNumber, n, literal));
  }
  bool string(std::string& s) { return Scalar(Value(Kind::kString, 0, s)); }
  bool binary(Json::binary_t&) { return Scalar(Value(Kind::kString)); }
  bool start_object(std::size_t) { return Open(Kind::kObject); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Kind::kArray); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view what = e.what();
    // The parser's message without its "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    syntax_error_ = std::string(what);
    return false;
  }

  std::optional<Kind> top() const { return top_; }
  const std::vector<Member>& members() const { return members_; }
  const std::string& syntax_error() const { return syntax_error_; }

 private:
  bool Scalar(Member m) {
    if (depth_ == 0) {
      top_ = m.kind;
    } else if (depth_ == 1 && top_ == Kind::kObject) {
      m.key = key_;
      members_.push_back(std::move(m));
    }
    return true;
  }
  bool Open(Kind kind) {
    Scalar(Value(kind));
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::optional<Kind> top_;
  std::string key_;
  std::vector<Member> members_;
  std::string syntax_error_;
};

// A checker that accepts every value; used to see whether the text holds
// more than one value.
struct Acceptor {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool key(std::string&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

using Target = std::variant<std::string FileConfig::*, bool FileConfig::*, std::optional<double> FileConfig::*>;

struct Field {
  std::string_view key;
  Target target;
};

constexpr Field kFields[] = {
    {"host", &FileConfig::host},
    {"site", &FileConfig::site},
    {"node", &FileConfig::node},
    {"integration", &FileConfig::integration},
    {"timeout", &FileConfig::timeout},
    {"prebid_global", &FileConfig::prebid_global},
    {"tcfeu_vendor_id", &FileConfig::tcfeu_vendor_id},
    {"tcfca_vendor_id", &FileConfig::tcfca_vendor_id},
    {"enable_secure_signals", &FileConfig::enable_secure_signals},
    {"enable_bot_detection", &FileConfig::enable_bot_detection},
    {"enable_analytics", &FileConfig::enable_analytics},
    {"enable_split_test", &FileConfig::enable_split_test},
    {"enable_gam_reporting", &FileConfig::enable_gam_reporting},
    {"enable_source_check", &FileConfig::enable_source_check},
    {"enable_contextual", &FileConfig::enable_contextual},
    {"prebid_analytics_sample", &FileConfig::prebid_analytics_sample},
    {"analytics_sample", &FileConfig::analytics_sample},
    {"eid_delivery", &FileConfig::eid_delivery},
    {"geo_routing", &FileConfig::geo_routing},
};

// Keys match without regard to case.
const Field* FindField(std::string_view key) {
  std::string folded = unicode::ToLower(key);
  for (const Field& f : kFields) {
    if (f.key == folded) return &f;
  }
  return nullptr;
}

Error TypeError(const Member& m, std::string_view key, std::string_view type) {
  if (m.kind == Kind::kNumber) {
    return errors::New("json: cannot unmarshal number {} into field \"{}\" of type {}", m.text, key, type);
  }
  return errors::New("json: cannot unmarshal {} into field \"{}\" of type {}", KindName(m.kind), key, type);
}

// Sets one member; null leaves a text or boolean as it is and makes a sample
// absent.
Error Apply(const Member& m, const Field& field, FileConfig& config) {
  if (auto* text = std::get_if<std::string FileConfig::*>(&field.target)) {
    if (m.kind == Kind::kNull) return Error();
    if (m.kind != Kind::kString) return TypeError(m, field.key, "string");
    config.*(*text) = m.text;
  } else if (auto* flag = std::get_if<bool FileConfig::*>(&field.target)) {
    if (m.kind == Kind::kNull) return Error();
    if (m.kind != Kind::kBool) return TypeError(m, field.key, "bool");
    config.*(*flag) = m.boolean;
  } else {
    auto sample = std::get<std::optional<double> FileConfig::*>(field.target);
    if (m.kind == Kind::kNull) {
      (config.*sample).reset();
      return Error();
    }
    if (m.kind != Kind::kNumber || !std::isfinite(m.number)) return TypeError(m, field.key, "float64");
    config.*sample = m.number;
  }
  return Error();
}

// Reads at most `limit` bytes of the open file.
errors::Result<std::string> ReadLimited(std::FILE* file, const std::string& path, size_t limit) {
  std::string text;
  char buf[65536];
  while (text.size() < limit) {
    size_t want = std::min(sizeof buf, limit - text.size());
    size_t n = std::fread(buf, 1, want, file);
    text.append(buf, n);
    if (n < want) {
      if (std::ferror(file)) return errors::Fail(errors::New("read {}: {}", path, errors::SystemReason(errno)));
      break;
    }
  }
  return text;
}

std::string JoinModes(std::span<const std::string_view> modes) {
  std::string out;
  for (std::string_view m : modes) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

bool IsMode(std::span<const std::string_view> modes, std::string_view value) {
  for (std::string_view m : modes) {
    if (m == value) return true;
  }
  return false;
}

}  // namespace

errors::Result<FileConfig> DecodeBundleConfig(std::string_view text, const std::string& path) {
  auto parse_failure = [](Error cause) { return errors::Fail(errors::Wrap(std::move(cause), "parse config file")); };
  if (unicode::TrimSpace(text).empty()) return parse_failure(errors::New("unexpected end of JSON input"));

  Collector collector;
  if (!Json::sax_parse(text, &collector, Json::input_format_t::json, /*strict=*/false)) {
    return parse_failure(errors::New(collector.syntax_error()));
  }
  FileConfig config;
  Kind top = collector.top().value_or(Kind::kNull);
  if (top != Kind::kNull && top != Kind::kObject) {
    return parse_failure(errors::New("json: cannot unmarshal {} into a configuration object", KindName(top)));
  }
  for (const Member& m : collector.members()) {
    const Field* field = FindField(m.key);
    if (field == nullptr) return parse_failure(errors::New("json: unknown field {}", unicode::Quote(m.key)));
    if (Error err = Apply(m, *field, config)) return parse_failure(err);
  }
  if (top == Kind::kNull) return errors::Fail(errors::New("config file {} holds no JSON object", path));
  // The first value parsed on its own; a text that does not parse as one
  // value has more after it.
  Acceptor acceptor;
  if (!Json::sax_parse(text, &acceptor, Json::input_format_t::json, /*strict=*/true)) {
    return errors::Fail(errors::New("config file {} has trailing content after the JSON object", path));
  }
  return config;
}

errors::Result<FileConfig> ParseBundleConfig(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return errors::Fail(
        errors::Wrap(errors::New("stat {}: {}", path, errors::SystemReason(errno)), "stat config file"));
  }
  if (!S_ISREG(st.st_mode)) return errors::Fail(errors::New("config file {} is not a regular file", path));
  if (st.st_size > kMaxConfigFileSize) {
    return errors::Fail(errors::New("config file {} is {} bytes, over the {} byte limit", path,
                                    static_cast<int64_t>(st.st_size), kMaxConfigFileSize));
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    return errors::Fail(
        errors::Wrap(errors::New("open {}: {}", path, errors::SystemReason(errno)), "open config file"));
  }
  auto text = ReadLimited(file.get(), path, kMaxConfigFileSize);
  if (!text) return errors::Fail(errors::Wrap(text.error(), "parse config file"));
  auto config = DecodeBundleConfig(*text, path);
  if (!config) return config;
  if (Error err = ResolveModes(*config)) return errors::Fail(err);
  return config;
}

Error ResolveModes(FileConfig& config) {
  if (config.eid_delivery.empty()) config.eid_delivery = "rtd";
  if (config.geo_routing.empty()) config.geo_routing = "regional";
  if (!IsMode(kEidDeliveryModes, config.eid_delivery)) {
    return errors::New("invalid eid_delivery {}, want one of {}", unicode::Quote(config.eid_delivery),
                       JoinModes(kEidDeliveryModes));
  }
  if (!IsMode(kGeoRoutingModes, config.geo_routing)) {
    return errors::New("invalid geo_routing {}, want one of {}", unicode::Quote(config.geo_routing),
                       JoinModes(kGeoRoutingModes));
  }
  return Error();
}

std::string ExampleConfigText() {
  jsonw::Writer w;
  w.BeginObject();
  w.Key("host");
  w.String(kExampleHost);
  w.Key("site");
  w.String("");
  w.Key("node");
  w.String("");
  w.Key("timeout");
  w.String("1s");
  w.Key("prebid_global");
  w.String("pbjs");
  for (std::string_view key : {"enable_secure_signals", "enable_bot_detection", "enable_analytics",
                               "enable_split_test", "enable_gam_reporting", "enable_source_check",
                               "enable_contextual"}) {
    w.Key(key);
    w.Bool(false);
  }
  w.Key("prebid_analytics_sample");
  w.Null();
  w.Key("analytics_sample");
  w.Null();
  w.Key("eid_delivery");
  w.String("rtd");
  w.Key("geo_routing");
  w.String("regional");
  w.EndObject();
  return w.text() + "\n";
}

}  // namespace corvane::lib::sdktemplate
