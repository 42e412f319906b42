#include "lib/dbx/value.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace corvane::lib::dbx {
namespace {

TEST(TimeTest, FormatsAndParsesPostgresForms) {
  struct Case {
    const char* text;
    const char* formatted;  // how the parsed time prints (UTC, microseconds)
  };
  const Case cases[] = {
      {"2024-02-29 23:59:58.123456+00", "2024-02-29 23:59:58.123456+00"},
      {"2024-02-29 23:59:58+00", "2024-02-29 23:59:58.000000+00"},
      {"2024-03-01 01:30:00.5+05:30", "2024-02-29 20:00:00.500000+00"},
      {"0001-01-01 00:53:28+00:53:28", "0001-01-01 00:00:00.000000+00"},
      {"1999-12-31T23:00:00Z", "1999-12-31 23:00:00.000000+00"},
      {"2024-01-02 03:04:05", "2024-01-02 03:04:05.000000+00"},
      {"0044-03-15 12:00:00+00 BC", "0044-03-15 12:00:00.000000+00 BC"},
      {"12024-01-01 00:00:00+00", "12024-01-01 00:00:00.000000+00"},
  };
  for (const Case& c : cases) {
    auto t = Time::Parse(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->String(), c.formatted) << c.text;
    auto again = Time::Parse(t->String());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *t) << c.text;
  }
  for (const char* bad : {"", "2024-13-01 00:00:00+00", "2024-02-30 00:00:00", "infinity",
                          "2024-01-01", "2024-01-01 00:00:00.+00", "2024-01-01 00:00:00 xx"}) {
    EXPECT_FALSE(Time::Parse(bad).has_value()) << bad;
  }
}

// Every instant the server's timestamptz holds (4713 BC to 294276 AD) reads
// as that instant and is written as the server's own text for it, which the
// server reads back as the same instant; years past std::chrono's 32767 as
// well. One a time cannot hold (past 294247-01-10 04:00:54.775807 UTC) fails
// with an error that names it, never another instant.
TEST(TimeTest, EveryInstantOfTheServersRangeReadsAndWritesAsItself) {
  struct Case {
    const char* text;     // as the server may send it
    std::int64_t micros;  // from 1970, as the server counts it
    const char* written;  // as the time is written (UTC)
  };
  const Case cases[] = {
      {"4714-11-24 00:00:00+00 BC", -210866803200000000, "4714-11-24 00:00:00.000000+00 BC"},
      {"0001-12-31 23:59:59.999999+00 BC", -62135596800000001, "0001-12-31 23:59:59.999999+00 BC"},
      {"1969-12-31 23:59:59.999999+00", -1, "1969-12-31 23:59:59.999999+00"},
      {"1970-01-01 00:00:00+00", 0, "1970-01-01 00:00:00.000000+00"},
      {"2000-02-29 13:30:00+00", 951831000000000, "2000-02-29 13:30:00.000000+00"},
      {"9999-12-31 23:59:59.999999+00", 253402300799999999, "9999-12-31 23:59:59.999999+00"},
      {"32767-12-31 23:59:59.999999+00", 971890963199999999, "32767-12-31 23:59:59.999999+00"},
      {"32768-01-01 13:59:59+14", 971890963199000000, "32767-12-31 23:59:59.000000+00"},
      {"65535-12-31 23:59:59.999999+00", 2005949145599999999, "65535-12-31 23:59:59.999999+00"},
      {"65536-01-01 00:00:00+00", 2005949145600000000, "65536-01-01 00:00:00.000000+00"},
      {"294246-12-31 23:59:59.999999+00", 9223371244799999999, "294246-12-31 23:59:59.999999+00"},
      {"294247-01-10 04:00:54.775807+00", INT64_MAX, "294247-01-10 04:00:54.775807+00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Time::Parse(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    EXPECT_EQ(t->UnixMicros(), c.micros);
    const Time at = Time::FromUnixMicros(c.micros);
    EXPECT_EQ(at.String(), c.written);
    auto again = Time::Parse(at.String());
    ASSERT_TRUE(again.has_value()) << again.error().Message();
    EXPECT_EQ(*again, at);
  }
  for (const char* beyond : {"294247-01-10 04:00:54.775808+00", "294276-12-31 23:59:59.999999+00",
                             "294247-01-10 14:00:54.775808+10", "999999999-12-31 23:59:59+00"}) {
    auto t = Time::Parse(beyond);
    ASSERT_FALSE(t.has_value()) << beyond << " read as " << t->String();
    EXPECT_EQ(t.error().Message(), "parsing time \"" + std::string(beyond) + "\": out of the range a time holds");
  }
  // The earliest a time holds is written as its instant too (the server
  // refuses it, past its own range).
  EXPECT_EQ(Time::FromUnixMicros(INT64_MIN).String(), "290309-12-21 19:59:05.224192+00 BC");
  EXPECT_EQ(Time::Parse("290309-12-21 19:59:05.224192+00 BC")->UnixMicros(), INT64_MIN);
  EXPECT_EQ(Time::Parse("290309-12-21 19:59:05.224191+00 BC").error().Message(),
            "parsing time \"290309-12-21 19:59:05.224191+00 BC\": out of the range a time holds");
}

TEST(TimeTest, ZeroValueIsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00.000000+00");
  EXPECT_TRUE(Time::Parse("0001-01-01 00:00:00+00")->IsZero());
  EXPECT_FALSE(Time::FromUnixMicros(0).IsZero());
  EXPECT_FALSE(Time::Now().IsZero());
}

TEST(ArrayTest, TextArraysQuoteEveryElement) {
  const std::vector<std::string> elems = {"NULL", "a\"b", "c\\d", "", "x,y", " sp ", "{}"};
  std::string text = FormatTextArray(elems);
  EXPECT_EQ(text, R"({"NULL","a\"b","c\\d","","x,y"," sp ","{}"})");
  auto back = ParseTextArray(text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, elems);
}

TEST(ArrayTest, ReadsServerForms) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"{}", {}},
      {"{a,b}", {"a", "b"}},
      {R"({"a b","NULL",null2})", {"a b", "NULL", "null2"}},
      {"[0:1]={x,y}", {"x", "y"}},
  };
  for (const Case& c : cases) {
    auto got = ParseTextArray(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// A text as long as the list it holds: the error names the reason and the
// place, and shows only the text's first bytes, cut where a character begins.
TEST(ArrayTest, ErrorsNameThePlaceAndShowOnlyTheStart) {
  std::string long_text = "{\"";
  for (int i = 0; i < 1000; ++i) long_text += "ソ";
  long_text += "}";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", R"(parsing array "": invalid syntax at byte 0)"},
      {"{", R"(parsing array "{": invalid syntax at byte 0)"},
      {"x", R"(parsing array "x": invalid syntax at byte 0)"},
      {"[1:2]{a}", R"(parsing array "[1:2]{a}": invalid syntax at byte 0)"},
      {R"({"a)", R"(parsing array "{"a": invalid syntax at byte 2)"},
      {"{a,NULL}", R"(parsing array "{a,NULL}": NULL elements are not supported at byte 3)"},
      {"{{a},{b}}", R"(parsing array "{{a},{b}}": multi-dimensional arrays are not supported at byte 1)"},
      {"{a,,b}", R"(parsing array "{a,,b}": empty element at byte 3)"},
      {R"({"a"b})", R"(parsing array "{"a"b}": invalid syntax at byte 4)"},
      {R"({a,"b\"})", R"(parsing array "{a,"b\"}": unterminated quoted element at byte 3)"},
      {"{x,0123456789abcdef,NULL}", R"(parsing array "{x,0123456789abc...": NULL elements are not supported at byte 20)"},
      {long_text, R"(parsing array "{"ソソソソ...": unterminated quoted element at byte 1)"},
  };
  for (const Case& c : cases) {
    auto got = ParseTextArray(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Message(), c.error) << c.text;
  }
}

TEST(ArrayTest, ValidityIsNull) {
  EXPECT_TRUE(Encode(StringArray()).is_null());
  EXPECT_TRUE(Encode(StringArray()).is_text_array());
  EXPECT_EQ(TraceText(Encode(StringArray(std::vector<std::string>{}))), "{}");
  EXPECT_EQ(Encode(Int64Array{1, -2, 3}).data, "{1,-2,3}");
  Int64Array a;
  ASSERT_FALSE(Scan(Cell{"{7,8}", false}, &a));
  EXPECT_EQ(a, (Int64Array{7, 8}));
  ASSERT_FALSE(Scan(Cell{}, &a));
  EXPECT_FALSE(a.Valid);
}

// A text[] argument goes in the binary array form: each element as its
// length and bytes, so no byte of an element, whatever it is, can be read
// as the start or end of another.
TEST(ArrayTest, TextArraysGoInTheBinaryForm) {
  using namespace std::string_literals;
  const Value v = Encode(StringArray{"a", "", "b\"c\\", "\x83\x5c,x"});
  EXPECT_EQ(v.kind, Value::Kind::kBinary);
  EXPECT_EQ(v.type, kTextArrayType);
  EXPECT_EQ(v.data, "\0\0\0\1"s "\0\0\0\0"s "\0\0\0\x19"s "\0\0\0\4"s "\0\0\0\1"s  // one dimension of 4 texts
                    "\0\0\0\1a"s "\0\0\0\0"s "\0\0\0\4b\"c\\"s "\0\0\0\4\x83\x5c,x"s);
  EXPECT_EQ(TraceText(v), "{\"a\",\"\",\"b\\\"c\\\\\",\"\x83\\\\,x\"}");

  TextArrayWriter w(2);
  w.AddNull();
  w.Add("n");
  const Value nulls = std::move(w).Finish();
  EXPECT_EQ(nulls.data.substr(4, 4), "\0\0\0\1"s);  // holds a NULL
  EXPECT_EQ(TraceText(nulls), R"({NULL,"n"})");
  EXPECT_EQ(Encode(StringArray(std::vector<std::string>{})).data, "\0\0\0\0"s "\0\0\0\0"s "\0\0\0\x19"s);

  std::vector<std::string> read;
  EXPECT_TRUE(ForEachTextArrayElement(v.data, [&](std::string_view t, bool null) {
    read.push_back(null ? "<null>" : std::string(t));
  }));
  EXPECT_EQ(read, (std::vector<std::string>{"a", "", "b\"c\\", "\x83\x5c,x"}));
  // Cut anywhere, it is not a whole array.
  for (std::size_t cut = 0; cut < v.data.size(); ++cut) {
    EXPECT_FALSE(ForEachTextArrayElement(std::string_view(v.data).substr(0, cut), [](std::string_view, bool) {}))
        << cut;
  }
}

TEST(DecimalTest, KeepsTheExactText) {
  for (const char* ok : {"0", "-12.50", "123456789012345678901234567890.000000000000000000001",
                         "1e-3", "+7", ".5", "5.", "NaN", "-Infinity"}) {
    auto d = Decimal::Parse(ok);
    ASSERT_TRUE(d.has_value()) << ok;
    EXPECT_EQ(d->String(), ok);
  }
  for (const char* bad : {"", "-", "1.2.3", "e5", "1e", "abc", "1 "}) {
    EXPECT_FALSE(Decimal::Parse(bad).has_value()) << bad;
  }
}

TEST(DecimalTest, WritesNoNumberAsZeroAndRefusesNaNAndInfinity) {
  EXPECT_EQ(Encode(Decimal()), Value::Text("0"));
  EXPECT_EQ(Encode(Decimal::Parse("12.3400").value()), Value::Text("12.3400"));
  EXPECT_EQ(Encode(Decimal::Parse("NaN").value()).refused, "refusing to allow NaN into database");
  for (const char* inf : {"Infinity", "-Infinity"}) {
    EXPECT_EQ(Encode(Decimal::Parse(inf).value()).refused, "refusing to allow infinity into database")
        << inf;
  }
  EXPECT_TRUE(Encode(NullDecimal()).is_null());
  EXPECT_EQ(Encode(NullDecimal(Decimal::Parse("NaN").value())).refused,
            "refusing to allow NaN into database");

  Decimal d;
  Error err = Scan(Cell{}, &d);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "null cannot be scanned into decimal");
  NullDecimal n(Decimal::Parse("1").value());
  ASSERT_FALSE(Scan(Cell{}, &n));
  EXPECT_FALSE(n.Valid);
}

TEST(ScalarTest, ReadsAndWritesTextForms) {
  EXPECT_EQ(FormatFloat(0.1), "0.1");
  EXPECT_EQ(FormatFloat(1e300), "1e+300");
  EXPECT_EQ(FormatFloat(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(FormatFloat32(0.1f), "0.1");
  double d = 0;
  ASSERT_FALSE(Scan(Cell{"NaN", false}, &d));
  EXPECT_TRUE(std::isnan(d));
  std::int16_t small = 0;
  EXPECT_TRUE(Scan(Cell{"40000", false}, &small));  // out of range
  std::int64_t n = 0;
  EXPECT_TRUE(Scan(Cell{"12x", false}, &n));
  EXPECT_TRUE(Scan(Cell{}, &n));  // NULL into a plain integer
  bool b = false;
  ASSERT_FALSE(Scan(Cell{"t", false}, &b));
  EXPECT_TRUE(b);
  Bytes bytes;
  ASSERT_FALSE(Scan(Cell{"\\x00ff10", false}, &bytes));
  EXPECT_EQ(bytes, (Bytes{0x00, 0xff, 0x10}));
  EXPECT_EQ(TraceText(Encode(bytes)), "\\x00ff10");
  EXPECT_TRUE(Scan(Cell{"\\x0", false}, &bytes));
}

TEST(ScanTest, ByteaReadsInEitherOutputForm) {
  struct Case {
    std::string_view text;
    std::optional<Bytes> want;  // none: refused
  };
  const Case cases[] = {
      {"\\x00ff10", Bytes{0x00, 0xff, 0x10}},
      {"", Bytes{}},
      {"a\\000\\\\b\\377", Bytes{'a', 0x00, '\\', 'b', 0xff}},  // escape form
      {"\\x", Bytes{}},
      {"\\400", std::nullopt},  // above a byte
      {"\\12", std::nullopt},
      {"ab\\", std::nullopt},
      {"\\8", std::nullopt},
      {"\\xf", std::nullopt},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    Bytes b{0x01};
    Error e = Scan(Cell{tc.text, false}, &b);
    if (tc.want) {
      ASSERT_FALSE(e) << e.Message();
      EXPECT_EQ(b, *tc.want);
    } else {
      EXPECT_TRUE(e);
    }
  }
}

TEST(NullTest, ValidMeansSetEvenWhenZero) {
  NullInt64 n;
  EXPECT_TRUE(IsZero(n));
  EXPECT_TRUE(Encode(n).is_null());
  n = 0;
  EXPECT_TRUE(n.Valid);
  EXPECT_FALSE(IsZero(n));
  EXPECT_EQ(Encode(n).data, "0");
  ASSERT_FALSE(Scan(Cell{}, &n));
  EXPECT_FALSE(n.Valid);
  NullString s;
  ASSERT_FALSE(Scan(Cell{"", false}, &s));
  EXPECT_TRUE(s.Valid);
}

}  // namespace
}  // namespace corvane::lib::dbx
