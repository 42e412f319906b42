#include "lib/jsonw/reader.h"

#include <set>
#include <string>
#include <vector>

#include "lib/unicode/unicode.h"

namespace corvane::lib::jsonw {
namespace {

using Json = nlohmann::json;

// The document builder of the library, with a depth count in front of it. The
// parser itself does not recurse; refusing early keeps the document shallow.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, bool unique_members)
      : dom_(root, /*allow_exceptions=*/false), unique_members_(unique_members) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(std::string& v) {
    if (unique_members_ && !names_.back().insert(v).second) {
      error_ = errors::New("json: duplicate member {}", unicode::Quote(v));
      return false;
    }
    return dom_.key(v);
  }
  bool start_object(std::size_t n) {
    if (unique_members_) names_.emplace_back();
    return Enter() && dom_.start_object(n);
  }
  bool end_object() {
    if (unique_members_) names_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The library prefixes its own error id ("[json.exception.parse_error.101] ").
    std::string_view what = ex.what();
    if (what.starts_with('[')) {
      size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error_ = errors::New(std::string(what));
    return false;
  }

  const errors::Error& error() const { return error_; }

 private:
  bool Enter() {
    if (++depth_ <= kMaxDepth) return true;
    error_ = errors::New("json: nesting exceeds {} levels", kMaxDepth);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const bool unique_members_;
  std::vector<std::set<std::string>> names_;  // of each object open, with unique_members_
  int depth_ = 0;
  errors::Error error_;
};

}  // namespace

errors::Result<nlohmann::json> Parse(std::string_view text, const ParseOptions& options) {
  Json doc;
  BoundedBuilder builder(doc, options.unique_members);
  bool ok = Json::sax_parse(text, &builder);
  if (!ok || builder.error()) {
    return errors::Fail(builder.error() ? builder.error() : errors::New("json: invalid document"));
  }
  return doc;
}

}  // namespace corvane::lib::jsonw
