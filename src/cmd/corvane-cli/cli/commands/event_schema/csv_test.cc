#include "cmd/corvane-cli/cli/commands/event_schema/csv.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;

// Every record of `text`, then the error that ended the reading ("" at the end).
std::pair<std::vector<std::vector<std::string>>, std::string> ReadAll(const std::string& text) {
  std::string copy = text;
  std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (copy.empty()) f = std::fopen("/dev/null", "r");
  CsvRecords csv(f);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  errors::Error err;
  while (!(err = csv.Read(fields))) records.push_back(fields);
  std::fclose(f);
  return {records, errors::Is(err, errors::ErrEOF()) ? "" : err.Message()};
}

using Records = std::vector<std::vector<std::string>>;

TEST(CsvRecordsTest, Records) {
  struct Case {
    std::string name, text;
    Records want;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}, ""},
      {"blanks kept, empty fields",
       " Value , display_name\na,\n,b\n",
       {{" Value ", " display_name"}, {"a", ""}, {"", "b"}},
       ""},
      {"quotes",
       "v,d\n\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",x",
       {{"v", "d"}, {"a,b", "say \"hi\""}, {"two\nlines", "x"}},
       ""},
      {"a byte-order mark before the header", "\xEF\xBB\xBFvalue,d\na,b\n", {{"value", "d"}, {"a", "b"}}, ""},
      {"a byte-order mark elsewhere is text", "v,d\n\xEF\xBB\xBF" "a,b\n", {{"v", "d"}, {"\xEF\xBB\xBF" "a", "b"}}, ""},
      {"crlf and empty lines", "v,d\r\n\r\n\na,b\r\n\"c\r\nd\",e\r", {{"v", "d"}, {"a", "b"}, {"c\nd", "e"}}, ""},
      {"one field too many",
       "v,d\na,b\nc,d,e\nf,g\n",
       {{"v", "d"}, {"a", "b"}},
       "record on line 3: wrong number of fields"},
      {"too few", "v,d\na\n", {{"v", "d"}}, "record on line 2: wrong number of fields"},
      {"bare quote", "v,d\nab\"c,d\n", {{"v", "d"}}, "parse error on line 2, column 3: bare \" in non-quoted-field"},
      {"text after a closing quote", "v,d\n\"a\"b,c\n", {{"v", "d"}},
       "parse error on line 2, column 4: extraneous or missing \" in quoted-field"},
      {"unclosed quote over lines", "v,d\n\"a\nb", {{"v", "d"}},
       "record on line 2; parse error on line 3, column 2: extraneous or missing \" in quoted-field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [records, err] = ReadAll(c.text);
    EXPECT_EQ(records, c.want);
    EXPECT_EQ(err, c.err);
  }
}

// A record may hold kMaxRecordBytes: its separators and quotes count, and
// the room of every field read; its line end does not.
TEST(CsvRecordsTest, ARecordLongerThanTheBoundFails) {
  constexpr size_t kMax = CsvRecords::kMaxRecordBytes;
  const std::string x(kMax, 'x');
  struct Case {
    std::string name, text;
    Records want;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a field of the bound", "v\n" + x + "\r\n", {{"v"}, {x}}, ""},
      {"a field one byte over", "v\n" + x + "x\n", {{"v"}}, "record on line 2: record too long"},
      {"quotes, separators and fields count",
       "v,d\n\"" + x.substr(4 + sizeof(std::string)) + "\",y\nz,w",
       {{"v", "d"}, {x.substr(4 + sizeof(std::string)), "y"}, {"z", "w"}},
       ""},
      {"one byte less for the text",
       "v,d\n\"" + x.substr(3 + sizeof(std::string)) + "\",y\n",
       {{"v", "d"}},
       "record on line 2: record too long"},
      {"a closing quote past the bound", "v\n\"" + x.substr(1) + "\"\n", {{"v"}}, "record on line 2: record too long"},
      {"doubled quotes count as written",
       "v\n\"" + std::string(kMax, '"') + "\"\n",
       {{"v"}},
       "record on line 2: record too long"},
      {"empty fields count by the room they take", "v\n" + std::string(kMax / sizeof(std::string), ','), {{"v"}},
       "record on line 2: record too long"},
      {"no line end at all", std::string(3 * kMax, '\0'), {}, "record on line 1: record too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [records, err] = ReadAll(c.text);
    EXPECT_EQ(records, c.want);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace corvane::cli::commands
