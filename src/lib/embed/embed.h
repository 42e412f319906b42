// Files built into the program (see cmake/CorvaneEmbed.cmake).
#ifndef CORVANE_LIB_EMBED_EMBED_H_
#define CORVANE_LIB_EMBED_EMBED_H_

#include <optional>
#include <span>
#include <string_view>

namespace corvane::lib::embed {

struct File {
  std::string_view name;  // path relative to the folder that embedded it
  std::string_view data;
};

// The data of the file of that name, if it is in the list.
inline std::optional<std::string_view> Find(std::span<const File> files, std::string_view name) {
  for (const File& f : files) {
    if (f.name == name) return f.data;
  }
  return std::nullopt;
}

}  // namespace corvane::lib::embed

#endif  // CORVANE_LIB_EMBED_EMBED_H_
