// How the executor reads libpq's own texts; internal to the executor.
#ifndef CORVANE_LIB_DBX_LIBPQ_TEXT_H_
#define CORVANE_LIB_DBX_LIBPQ_TEXT_H_

#include <string>
#include <string_view>

namespace corvane::lib::dbx::internal {

// libpq's message without the line breaks and blanks it ends with; a null
// message reads as empty.
inline std::string TrimNewline(std::string_view msg) {
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.remove_suffix(1);
  return std::string(msg);
}
inline std::string TrimNewline(const char* msg) { return TrimNewline(std::string_view(msg ? msg : "")); }

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_LIBPQ_TEXT_H_
