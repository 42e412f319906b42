// A small JSON writer with the layout and escaping of the configuration file:
// two spaces per level, a blank after each colon, "<", ">" and "&" written as
// \u003c, \u003e and \u0026, and no newline after the last brace.
#ifndef CORVANE_LIB_JSONW_WRITER_H_
#define CORVANE_LIB_JSONW_WRITER_H_

#include <string>
#include <string_view>
#include <vector>

namespace corvane::lib::jsonw {

class Writer {
 public:
  void BeginObject();
  void EndObject();
  // Starts the member `name`; follow it with one value.
  void Key(std::string_view name);
  void String(std::string_view value);
  void Bool(bool value);
  void Null();

  const std::string& text() const { return out_; }

 private:
  void BeforeValue();
  void NewLine();

  std::string out_;
  std::vector<int> counts_;
  bool after_key_ = false;
};

// A JSON string literal with the escaping above; invalid UTF-8 becomes U+FFFD.
std::string Quote(std::string_view value);

}  // namespace corvane::lib::jsonw

#endif  // CORVANE_LIB_JSONW_WRITER_H_
