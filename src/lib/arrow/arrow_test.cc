#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/arrow/array.h"
#include "lib/arrow/csv.h"
#include "lib/arrow/extension.h"
#include "lib/arrow/type.h"

namespace corvane::lib::arrow {
namespace {

using ::testing::ElementsAre;

TEST(TypeTest, NamesAndEquality) {
  EXPECT_EQ(TypeName(binary()->id()), "BINARY");
  EXPECT_EQ(TypeName(utf8()->id()), "STRING");
  EXPECT_EQ(utf8()->ToString(), "utf8");
  EXPECT_EQ(timestamp(TimeUnit::kMillisecond)->ToString(), "timestamp[ms]");
  EXPECT_EQ(fixed_size_binary(16)->ToString(), "fixed_size_binary[16]");
  EXPECT_EQ(list(utf8())->ToString(), "list<item: utf8, nullable>");
  EXPECT_TRUE(timestamp(TimeUnit::kSecond)->Equals(*timestamp(TimeUnit::kSecond)));
  EXPECT_FALSE(timestamp(TimeUnit::kSecond)->Equals(*timestamp(TimeUnit::kNanosecond)));
  EXPECT_FALSE(list(utf8())->Equals(*list(int64())));

  Schema a({{"id", utf8(), true}, {"trait_a", utf8(), true}, {"trait_a", utf8(), true}});
  Schema b({{"id", utf8(), true}, {"trait_a", utf8(), true}, {"trait_a", int64(), true}});
  EXPECT_TRUE(a.Equals(a));
  EXPECT_FALSE(a.Equals(b));
  EXPECT_THAT(a.FieldIndices("trait_a"), ElementsAre(1, 2));
  EXPECT_TRUE(a.FieldIndices("TRAIT_A").empty());
}

TEST(UUIDTypeTest, DeserializeAndValues) {
  ASSERT_NE(GetExtensionType("uuid"), nullptr);
  EXPECT_EQ(RegisterExtensionType(std::make_shared<const UUIDType>()).Message(),
            "extension type \"uuid\" is already registered");

  const UUIDType uuid;
  EXPECT_EQ(uuid.ExtensionName(), "uuid");
  EXPECT_EQ(uuid.Serialize(), "uuid-serialized");
  EXPECT_TRUE(uuid.Deserialize(fixed_size_binary(16), "uuid-serialized"));
  EXPECT_EQ(uuid.Deserialize(fixed_size_binary(16), "uuid").error().Message(),
            "type identifier did not match: 'uuid'");
  EXPECT_EQ(uuid.Deserialize(utf8(), "uuid-serialized").error().Message(),
            "invalid storage type for UuidType: utf8");
  EXPECT_TRUE(uuid.Equals(*GetExtensionType("uuid")));
  EXPECT_FALSE(uuid.Equals(*fixed_size_binary(16)));

  std::string bytes;
  for (int i = 0; i < 16; ++i) bytes += static_cast<char>(i * 17);
  auto self = GetExtensionType("uuid");
  auto array = std::dynamic_pointer_cast<const UUIDArray>(
      self->MakeArray(self, std::make_shared<FixedSizeBinaryArray>(fixed_size_binary(16), bytes)));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->ValueString(0), "00112233-4455-6677-8899-aabbccddeeff");
  auto narrow = std::dynamic_pointer_cast<const UUIDArray>(
      self->MakeArray(self, std::make_shared<FixedSizeBinaryArray>(fixed_size_binary(8), bytes)));
  EXPECT_EQ(narrow->ValueString(1), "00000000-0000-0000-0000-000000000000");
}

std::unique_ptr<io::Reader> Input(std::string text) { return std::make_unique<io::StringReader>(std::move(text)); }

std::vector<std::string> FieldNames(const Schema& schema) {
  std::vector<std::string> out;
  for (const Field& f : schema.fields()) out.push_back(f.name);
  return out;
}

TEST(ArrowCSVReaderTest, Header) {
  struct Case {
    std::string input;
    char delimiter;
    std::vector<std::string> want;
  };
  const std::string long_name(5000, 'x');
  const Case cases[] = {
      {"id;trait_a\n", ';', {"id", "trait_a"}},
      {"\"a,b\",id\n", ',', {"a,b", "id"}},
      {"\xEF\xBB\xBFid,trait_x\r\n", ',', {"\xEF\xBB\xBFid", "trait_x"}},
      {"\n\n Id ,\"x\"\"y\"", ',', {" Id ", "x\"y"}},
      // A header row longer than any sampling window is read whole.
      {"id," + long_name + ",trait_b\n1,2,3\n", ',', {"id", long_name, "trait_b"}},
  };
  for (const Case& c : cases) {
    auto reader = NewArrowCSVReader(Input(c.input), 1024, c.delimiter);
    ASSERT_TRUE(reader) << reader.error().Message();
    EXPECT_EQ(FieldNames(*(*reader)->Schema()), c.want);
    for (const Field& f : (*reader)->Schema()->fields()) {
      EXPECT_TRUE(f.nullable);
      EXPECT_EQ(f.type->id(), Type::STRING);
    }
  }
}

TEST(ArrowCSVReaderTest, HeaderFailures) {
  EXPECT_EQ(NewArrowCSVReader(Input(""), 1024, ',').error().Message(), "csvReader.Read: EOF");
  EXPECT_EQ(NewArrowCSVReader(Input("id,a\"b\n"), 1024, ',').error().Message(),
            "csvReader.Read: parse error on line 1, column 5: bare \" in non-quoted-field");

  class Broken final : public io::Reader {
   public:
    errors::Result<size_t> Read(std::span<char>) override { return errors::Fail(errors::New("device gone")); }
  };
  EXPECT_EQ(NewArrowCSVReader(std::make_unique<Broken>(), 1024, ',').error().Message(),
            "could not fetch sample bytes from CSV file for schema inference: device gone");
}

TEST(ArrowCSVReaderTest, BatchesOfFixedSize) {
  std::string input = "id,trait_n\n";
  for (int i = 0; i < 2500; ++i) input += "c:" + std::to_string(i) + "," + std::to_string(i) + "\n";
  auto reader = NewArrowCSVReader(Input(input), 1024, ',');
  ASSERT_TRUE(reader);
  std::vector<int64_t> sizes;
  std::string last;
  while (true) {
    auto batch = (*reader)->Read();
    if (!batch) {
      EXPECT_EQ(batch.error(), io::ErrEOF());
      break;
    }
    EXPECT_TRUE((*batch)->schema()->Equals(*(*reader)->Schema()));
    sizes.push_back((*batch)->num_rows());
    const auto& col = static_cast<const StringArray&>(*(*batch)->column(1));
    last = std::string(col.Value(col.length() - 1));
  }
  EXPECT_THAT(sizes, ElementsAre(1024, 1024, 452));
  EXPECT_EQ(last, "2499");
  EXPECT_EQ((*reader)->Read().error(), io::ErrEOF());
}

TEST(ArrowCSVReaderTest, NullsQuotesAndLineBreaks) {
  auto reader = NewArrowCSVReader(Input("a,b,c,d\n,NULL,null,Null\n\"x\ny\",\"\",\"q\"\"\",\" \"\r\n"), 10, ',');
  ASSERT_TRUE(reader);
  auto batch = (*reader)->Read();
  ASSERT_TRUE(batch) << batch.error().Message();
  ASSERT_EQ((*batch)->num_rows(), 2);
  std::vector<std::string> cells;
  for (int64_t row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col) {
      const auto& a = static_cast<const StringArray&>(*(*batch)->column(col));
      cells.push_back(a.IsNull(row) ? "<null>" : std::string(a.Value(row)));
    }
  }
  EXPECT_THAT(cells, ElementsAre("<null>", "<null>", "<null>", "Null", "x\ny", "<null>", "q\"", " "));
}

TEST(ArrowCSVReaderTest, ARowOfAnotherWidthFailsTheRead) {
  auto reader = NewArrowCSVReader(Input("id,trait_a\nc:1,2\nc:3\n"), 1024, ',');
  ASSERT_TRUE(reader);
  auto batch = (*reader)->Read();
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().Message(), "r.reader.Err: record on line 3: wrong number of fields");
  EXPECT_EQ((*reader)->Read().error(), batch.error());

  auto quoted = NewArrowCSVReader(Input("id\n\"abc"), 1024, ',');
  ASSERT_TRUE(quoted);
  EXPECT_EQ((*quoted)->Read().error().Message(),
            "r.reader.Err: parse error on line 2, column 5: extraneous or missing \" in quoted-field");
}

// A record may hold kMaxCsvRecordBytes: its separators and quotes count, and
// kCsvFieldRoom for every field read; its line end does not. A header past
// the bound fails the reader, a row past it the Read that reaches it.
TEST(ArrowCSVReaderTest, ARecordLongerThanTheBoundFails) {
  constexpr size_t kMax = kMaxCsvRecordBytes;
  const std::string x(kMax, 'x');
  struct Case {
    std::string name, input;
    std::string err;  // none: the rows are read to the end
  };
  const std::vector<Case> cases = {
      {"a header of the bound", x + "\r\n1\n", ""},
      {"a header one byte over", x + "x\n1\n", "csvReader.Read: record on line 1: record too long"},
      {"input without line ends", std::string(3 * kMax, '\0'), "csvReader.Read: record on line 1: record too long"},
      {"a row of the bound with its quotes, separators and fields",
       "a,b\n\"" + x.substr(4 + kCsvFieldRoom) + "\",y\nz,w\n", ""},
      {"one byte more", "a,b\n\"" + x.substr(3 + kCsvFieldRoom) + "\",y\nz,w\n",
       "r.reader.Err: record on line 2: record too long"},
      {"a closing quote past the bound", "a\nz\n\"" + x.substr(1) + "\"\n",
       "r.reader.Err: record on line 3: record too long"},
      {"empty fields count by the room they take", "a\n" + std::string(kMax / kCsvFieldRoom, ','),
       "r.reader.Err: record on line 2: record too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = NewArrowCSVReader(Input(c.input), 1024, ',');
    if (!reader) {
      EXPECT_EQ(reader.error().Message(), c.err);
      continue;
    }
    errors::Error err;
    while (true) {
      auto batch = (*reader)->Read();
      if (!batch) {
        if (batch.error() != io::ErrEOF()) err = batch.error();
        break;
      }
    }
    EXPECT_EQ(err ? err.Message() : "", c.err);
  }
}

}  // namespace
}  // namespace corvane::lib::arrow
