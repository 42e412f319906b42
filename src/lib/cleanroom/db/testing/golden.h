// Test helper: compares a rendered text with a file under testdata/; with
// CORVANE_UPDATE_GOLDEN set, rewrites the file instead (review the diff).
#ifndef CORVANE_LIB_CLEANROOM_DB_TESTING_GOLDEN_H_
#define CORVANE_LIB_CLEANROOM_DB_TESTING_GOLDEN_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::lib::cleanroom::db::testing {

inline void ExpectGolden(const std::string& name, const std::string& text) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/src/lib/cleanroom/db/testdata/" + name;
  if (std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << text << "\n";
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "cannot open " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text + "\n", want.str()) << name;
}

}  // namespace corvane::lib::cleanroom::db::testing

#endif  // CORVANE_LIB_CLEANROOM_DB_TESTING_GOLDEN_H_
