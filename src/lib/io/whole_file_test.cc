#include "lib/io/whole_file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane::lib::io {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

TEST(ReadWholeFileTest, ReadsUpToTheLimitAndNeverPastIt) {
  constexpr size_t kLimit = 100000;  // more than one read buffer
  struct Case {
    std::string name;
    std::string path = {};  // a file to open, or none: `content` in memory
    std::string content = {};
    std::optional<std::string> error = {};  // none: the content comes back
  };
  const std::vector<Case> cases = {
      {.name = "an empty file", .path = "/dev/null"},
      {.name = "a file of exactly the limit", .content = std::string(kLimit, 'k')},
      {.name = "one byte more", .content = std::string(kLimit + 1, 'k'),
       .error = "key file f.json is over the 100000 byte limit"},
      {.name = "a device without end", .path = "/dev/zero",
       .error = "key file f.json is over the 100000 byte limit"},
      {.name = "a directory", .path = "/", .error = "read f.json: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.content;
    File f(c.path.empty() ? fmemopen(bytes.data(), bytes.size(), "r") : std::fopen(c.path.c_str(), "r"),
           &std::fclose);
    ASSERT_NE(f, nullptr);
    auto read = ReadWholeFile(f.get(), "key file", "f.json", kLimit);
    if (!c.error) {
      ASSERT_TRUE(read) << read.error().Message();
      EXPECT_EQ(*read, c.content);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Message(), *c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::lib::io
