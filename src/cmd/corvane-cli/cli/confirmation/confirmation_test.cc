#include "cmd/corvane-cli/cli/confirmation/confirmation.h"

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::cli::confirmation {
namespace {

struct Asked {
  bool agreed;
  std::string out;
};

// Asks `question` with `input` as standard input.
Asked Ask(std::string_view question, const std::string& input) {
  std::string in_text = input;
  // An empty input is end of input at once.
  FILE* in = in_text.empty() ? fopen("/dev/null", "r") : fmemopen(in_text.data(), in_text.size(), "r");
  char* out_buf = nullptr;
  size_t out_size = 0;
  FILE* out = open_memstream(&out_buf, &out_size);
  bool agreed = Input(question, in, out);
  fclose(in);
  fclose(out);
  Asked asked{agreed, std::string(out_buf, out_size)};
  free(out_buf);
  return asked;
}

TEST(InputTest, AnswersThatAgree) {
  for (const char* input : {"y\n", "Y\n", "yes\n", "YES\n", "Yes\n", "   yes\n", "\tY", "yes please do\n",
                            "ye\xC5\xBF\n", "y\r\n"}) {
    Asked asked = Ask("Truncate source 12?", input);
    EXPECT_TRUE(asked.agreed) << input;
    EXPECT_EQ(asked.out, "Truncate source 12? [y/N]: ") << input;
  }
}

TEST(InputTest, AnythingElseAbortsWithTheAbortLine) {
  for (const char* input : {"n\n", "no\n", "\n", "", "yess\n", "yes!\n", "ja\n", "\nyes\n", "x yes\n"}) {
    Asked asked = Ask("", input);
    EXPECT_FALSE(asked.agreed) << input;
    EXPECT_EQ(asked.out, "Are you sure [y/N]: answer is not 'y' or 'yes', aborting\n") << input;
  }
}

TEST(InputTest, OnlyTheFirstLineIsRead) {
  std::string text = "no\nyes\n";
  FILE* in = fmemopen(text.data(), text.size(), "r");
  FILE* out = fopen("/dev/null", "w");
  EXPECT_FALSE(Input("", in, out));
  EXPECT_TRUE(Input("", in, out));  // the next question reads the next line
  fclose(in);
  fclose(out);
}

// An answer without end, or longer than any answer, is refused once the
// bound is passed: what stands after it is never read.
TEST(InputTest, AnAnswerPastTheBoundIsRefusedUnread) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"NUL bytes without a line end", std::string(4 << 20, '\0')},
      {"yes and blanks past the bound", "yes" + std::string(1 << 20, ' ') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* in = tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(fwrite(c.input.data(), 1, c.input.size(), in), c.input.size());
    rewind(in);
    char* out_buf = nullptr;
    size_t out_size = 0;
    FILE* out = open_memstream(&out_buf, &out_size);
    EXPECT_FALSE(Input("", in, out));
    EXPECT_LE(ftell(in), 128 << 10);
    fclose(in);
    fclose(out);
    EXPECT_EQ(std::string(out_buf, out_size), "Are you sure [y/N]: answer is not 'y' or 'yes', aborting\n");
    free(out_buf);
  }
}

TEST(OptionsTest, AssumeYesSkipsTheQuestion) {
  struct Record {
    Options options;
    void Declare(lib::cli::Command& cmd) { options.Declare(cmd); }
    lib::errors::Error Run(Options& ran) {
      ran = options;
      return lib::errors::Error();
    }
  };
  for (const char* flag : {"-y", "--assume-yes"}) {
    lib::cli::Parser parser("test", "");
    parser.root().Leaf<Record, Options>("truncate", "Truncate");
    auto outcome = parser.Parse({"truncate", flag});
    ASSERT_FALSE(outcome.exit_status) << flag;
    Options ran;
    ASSERT_FALSE(parser.Run(outcome, ran));
    EXPECT_TRUE(ran.assume_yes) << flag;
    EXPECT_TRUE(ran.Confirm("Never asked?"));
  }
}

}  // namespace
}  // namespace corvane::cli::confirmation
