#include "lib/idtype/idtype.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "lib/unicode/unicode.h"
#include "proto/fabric/id_kind_prefix.h"

namespace corvane::lib::idtype {
namespace {

using unicode::Quote;

constexpr std::string_view kJohnDigest = "836f82db99121b3481011f16b49dfa5fbc714a0d1b1b9f784a1ebbbf5b39577f";
constexpr std::string_view kPhoneDigest = "f0a40cb78c125371571eccdc738a0a9e724cb22d9eacc365b7bdee019e956dd6";

class IdtypeTest : public ::testing::Test {};

std::string Hex(size_t n, char c = 'A') { return std::string(n, c); }

// The result text of Parse, or the error text.
std::string ParseText(std::string_view in) {
  const auto id = DefaultRegistry().Parse(in);
  return id ? id->String() : "error: " + id.error().Message();
}

TEST_F(IdtypeTest, ParseTable) {
  const std::string uuid = "0123abcd-4567-89ef-0123-456789abcdef";
  const std::string upper_uuid = "0123ABCD-4567-89EF-0123-456789ABCDEF";
  const std::string id5 = "ID5-" + std::string(42, 'x');
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      // Length, separator and prefix checks, in this order.
      {"ab", "error: identifier too short"},
      {"c:", "error: identifier too short"},
      {"e:" + Hex(136), "error: identifier too long"},
      {"c:" + Hex(135), "c:" + Hex(135)},  // 137 bytes
      {"abc", "error: identifier should have a colon separator"},
      {"xx:1", "error: unknown kind 'xx'"},
      {"E:" + Hex(64), "error: unknown kind 'E'"},
      {":abc", "error: unknown kind ''"},
      // Hashes.
      {"e:" + Hex(64), "e:" + Hex(64, 'a')},
      {"e:" + Hex(63), "error: cannot parse ID of type email"},
      {"p:" + Hex(64, 'f'), "p:" + Hex(64, 'f')},
      {"tul2:" + Hex(40, 'B'), "tul2:" + Hex(40, 'b')},
      {"tul3:" + Hex(41, 'B'), "error: cannot parse ID of type tul3"},
      // UUID kinds: plain, 32 digits, urn, braces; upper case comes out lower.
      {"s:" + uuid, "s:" + uuid},
      {"s:" + upper_uuid, "s:" + uuid},
      {"r:0123abcd456789ef0123456789abcdef", "r:" + uuid},
      {"f:urn:uuid:" + upper_uuid, "f:" + uuid},
      {"utiq:{" + uuid + "}", "utiq:" + uuid},
      {"s:URN:UUID:" + uuid, "error: cannot parse ID of type tifa"},
      {"s:{" + uuid, "error: cannot parse ID of type tifa"},
      {"s:urn:uuid:0123abcd456789ef0123456789abcdef", "error: cannot parse ID of type tifa"},
      {"a:0123ABCD456789EF0123456789ABCDEF", "a:" + uuid},
      {"g:" + Hex(64, 'C'), "g:" + Hex(64, 'c')},
      {"a:" + Hex(40), "error: cannot parse ID of type idfa"},
      // Qzy: a UUID, or 36 characters of URL-safe base64 kept as they are.
      {"o:" + upper_uuid, "o:" + uuid},
      {"oh:AbCdEfGhIjKlMnOpQrStUvWxYz0123456-_9", "oh:AbCdEfGhIjKlMnOpQrStUvWxYz0123456-_9"},
      {"op:AbCdEfGhIjKlMnOpQrStUvWxYz0123456+/9", "error: cannot parse ID of type qzy_person"},
      // Visitor, netid, postal code, ID5.
      {"v:" + Hex(22, 'Z'), "v:" + Hex(22, 'Z')},
      {"v:" + Hex(27, '9'), "v:" + Hex(27, '9')},
      {"v:" + Hex(23, 'Z'), "error: cannot parse ID of type vid"},
      {"n:" + Hex(69, 'a') + "_", "n:" + Hex(69, 'a') + "_"},
      {"n:" + Hex(71, 'a'), "error: cannot parse ID of type netid"},
      {"z:H3Z 2Y7", "z:h3z2y7"},
      {"z:ÉÉÉÉÉÉÉÉÉ1", "z:1"},  // ten characters, though more bytes
      {"z:12345 67890", "error: cannot parse ID of type postal_code"},
      {"z:--", "error: cannot parse ID of type postal_code"},
      {"id5:" + id5, "id5:" + id5},
      {"id5:ID5-UNRECOGNIZED-----------------------------w", "error: cannot parse ID of type id5"},
      {"id5:id5-" + std::string(42, 'x'), "error: cannot parse ID of type id5"},
      // IP kinds.
      {"i4:1.2.3.4", "i4:1.2.3.4"},
      {"i4:001.2.3.4", "error: cannot parse ID of type ipv4"},
      {"i4:" + Hex(64, 'D'), "i4:" + Hex(64, 'd')},
      {"i4:::1", "error: cannot parse ID of type ipv4"},
      {"i6:2001:db8::1/64", "i6:2001:db8::/64"},
      {"i6:2001:db8:0:10::1/60", "i6:2001:db8:0:10::/60"},
      {"i6:2001:db8:0:ab12::1/56", "i6:2001:db8:0:ab00::/56"},
      {"i6:2001:db8::/48", "error: cannot parse ID of type ipv6"},
      {"i6:1.2.3.0/24", "error: cannot parse ID of type ipv6"},
      {"i6:1.2.3.4", "error: cannot parse ID of type ipv6"},
      {"i6:2001:DB8:0:0:0:0:0:1", "i6:2001:db8::1"},
      {"i6:::ffff:1.2.3.4", "i6:::ffff:1.2.3.4"},
      {"i6:" + Hex(64, 'E'), "i6:" + Hex(64, 'e')},
      // Custom kinds take any value, also an empty one.
      {"c1:", "c1:"},
      {"c:Any Value: kept", "c:Any Value: kept"},
      {"c19:x", "c19:x"},
      {"c20:x", "error: unknown kind 'c20'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParseText(c.in), c.want);
    // Check gives Parse's verdict, with the same error.
    const errors::Error err = DefaultRegistry().Check(c.in);
    EXPECT_EQ(err ? "error: " + err.Message() : ParseText(c.in), c.want);
  }
}

// The raw e-mail and phone checks agree with the patterns they implement,
// on chosen texts and on many random ones over the characters that matter.
TEST_F(IdtypeTest, RawEmailAndPhoneFollowTheirPatterns) {
  const RE2 email{std::string(RawEmailPattern())};
  const RE2 phone{std::string(RawPhonePattern())};
  std::vector<std::string> texts = {
      "john@example.com", "John.Doe+tag@sub.example.co", "a@b.c", "a@b", "@b.c", "a@.b", "a@b.", "a@b..c",
      "a.@b.c", ".a@b.c", "a..b@c.d", "a@-b.c", "a@b-.c", "a@b.c-", "a@b--c.d", "a@@b.c", "a b@c.d",
      "a@b.c\n", "!#$%&'*+/=?^_`{|}~-@x.y", "\xC3\xA9@b.c", "", "+1 (555) 010-9999", "5550109",
      "555010", "+12345678901234", "1234567890123456", "++5550109", "555.010.9999\n", "555\v0109999",
      "(555)/010\t9999\r", "5550109+", "phone 5550109"};
  std::mt19937 rng(7);
  auto random_text = [&](std::string_view alphabet, size_t max_len) {
    std::string t(rng() % (max_len + 1), ' ');
    for (char& c : t) c = alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 100000; ++i) {
    texts.push_back(random_text("ab9.-@_!`~+\xC3", 9));
    texts.push_back(random_text("0123456789+-()./ \t\n\f\r\va", 20));
  }
  for (const std::string& t : texts) {
    ASSERT_EQ(FromEmail(t).has_value(), RE2::FullMatch(t, email)) << Quote(t);
    ASSERT_EQ(FromPhone(t).has_value(), RE2::FullMatch(t, phone)) << Quote(t);
  }
}

// Hex digests are checked a word at a time: every byte value at every
// position of a word (and of the tail of a 41-byte value) is judged as a
// byte-by-byte check would, and upper-case digits come out lower-case.
TEST_F(IdtypeTest, HexDigestsByteByByte) {
  auto is_hex = [](int b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); };
  for (int b = 0; b < 256; ++b) {
    for (size_t pos : {size_t{0}, size_t{3}, size_t{7}, size_t{8}, size_t{39}, size_t{63}}) {
      std::string value = Hex(64, '0');
      value[pos] = static_cast<char>(b);
      const std::string id = "e:" + value;
      SCOPED_TRACE(testing::Message() << "byte " << b << " at " << pos);
      const auto parsed = DefaultRegistry().Parse(id);
      ASSERT_EQ(parsed.has_value(), is_hex(b));
      EXPECT_EQ(!DefaultRegistry().Check(id), is_hex(b));
      if (parsed) {
        const char lower = (b >= 'A' && b <= 'F') ? static_cast<char>(b + 32) : static_cast<char>(b);
        EXPECT_EQ(parsed->String()[2 + pos], lower);
      }
    }
    std::string sha1 = Hex(40, 'F');
    sha1[39] = static_cast<char>(b);
    EXPECT_EQ(!DefaultRegistry().Check("tul2:" + sha1), is_hex(b)) << b;
  }
  EXPECT_EQ(ParseText("e:" + std::string(32, 'A') + std::string(32, 'f')), "e:" + std::string(32, 'a') + Hex(32, 'f'));
}

TEST_F(IdtypeTest, ErrorsAreTheSharedValues) {
  EXPECT_TRUE(errors::Is(DefaultRegistry().Parse("ab").error(), ErrTooShort()));
  EXPECT_TRUE(errors::Is(DefaultRegistry().Parse("abcd").error(), ErrMissingSeparator()));
  EXPECT_TRUE(errors::Is(DefaultRegistry().Parse("e:" + Hex(200)).error(), ErrTooLong()));
  const auto bad = DefaultRegistry().Parse("e:zz");
  EXPECT_TRUE(errors::Is(bad.error(), ErrCannotParseID()));
  const auto unknown = DefaultRegistry().Parse("xx:1");
  const auto* kind = errors::As<UnknownKindError>(unknown.error());
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->prefix(), "xx");
}

TEST_F(IdtypeTest, EmailIsNormalisedAndHashed) {
  const auto id = FromEmail("John.Doe@Example.COM");
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->String(), "e:" + std::string(kJohnDigest));
  EXPECT_EQ(id->Prefix(), "e");
  for (std::string_view bad : {" john.doe@example.com", "john..doe@example.com", "john@example", "john@-a.com",
                               "john@a-.com", "jo hn@a.com", "élodie@exemple.fr", "@a.com", "a@b.co\n"}) {
    const auto r = FromEmail(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "cannot parse email") << bad;
  }
  EXPECT_TRUE(FromEmail("o'neil+tag{x}`~@sub-1.example.co.uk"));
  // Infer sends a raw address to the e-mail form.
  EXPECT_EQ(Infer("John.Doe@Example.COM")->String(), "e:" + std::string(kJohnDigest));
}

TEST_F(IdtypeTest, PhoneIsReducedToDigitsAndHashed) {
  for (std::string_view in : {"+1 (555) 010-0000", "+1.555.010.0000", "1/555/010/0000", "15550100000"}) {
    const auto id = FromPhone(in);
    ASSERT_TRUE(id) << in;
    EXPECT_EQ(id->String(), "p:" + std::string(kPhoneDigest)) << in;
  }
  EXPECT_EQ(Infer("555.010.0000")->String(),
            "p:b3cb14b17d0001005893b403c21b587a1e4f86ab140eca91a16f3cda25134907");
  for (std::string_view bad : {"123456", "1234567890123456", "++1234567", "12-34-5x-67", "(555) 010 0000 ext"}) {
    const auto r = FromPhone(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "cannot parse phone number") << bad;
  }
}

// InferInto writes Infer's identifier over what the string held, or leaves
// it as it was and fails as Infer does. Case is folded a word at a time:
// upper-case letters at every place of a word hash as their lower case.
TEST_F(IdtypeTest, InferIntoGivesInfersVerdict) {
  EXPECT_EQ(Infer("ABCDEFGHIJKLMNOPQRSTUVWXYZ.Az@EXAMPLE.COM")->String(),
            Infer("abcdefghijklmnopqrstuvwxyz.az@example.com")->String());
  for (std::string_view text : {"e:" + Hex(64), std::string("John.Doe@Example.COM"), std::string("+1 (555) 010-0000"),
                                std::string("c:x"), std::string("hello"), std::string("2001:db8::1"),
                                std::string("e:12"), std::string("")}) {
    SCOPED_TRACE(text);
    std::string out = "previous value, longer than the small-string buffer";
    const errors::Error err = DefaultRegistry().InferInto(text, out);
    const auto want = Infer(text);
    if (want) {
      EXPECT_FALSE(err);
      EXPECT_EQ(out, want->String());
    } else {
      EXPECT_EQ(err.Message(), want.error().Message());
      EXPECT_EQ(out, "previous value, longer than the small-string buffer");
    }
  }
}

TEST_F(IdtypeTest, InferAndIsPrefixed) {
  EXPECT_EQ(Infer("e:" + Hex(64))->String(), "e:" + Hex(64, 'a'));
  EXPECT_EQ(Infer("2001:db8::1").error().Message(), "unknown kind '2001'");
  EXPECT_EQ(Infer("hello").error().Message(), "cannot parse id");
  EXPECT_TRUE(errors::Is(Infer("hello").error(), ErrCannotInferID()));
  // A colon after position 4 is not a prefix: the text is tried as raw values.
  EXPECT_EQ(Infer("abcde:1").error().Message(), "cannot parse id");

  const Registry& r = DefaultRegistry();
  EXPECT_TRUE(r.IsPrefixed("utiq:x"));
  EXPECT_TRUE(r.IsPrefixed("e:"));
  EXPECT_FALSE(r.IsPrefixed("x:y"));
  EXPECT_FALSE(r.IsPrefixed("abcde:1"));
  EXPECT_FALSE(r.IsPrefixed("e"));
  EXPECT_EQ(Split("i6:2001:db8::1"), std::make_pair(std::string_view("i6"), std::string_view("2001:db8::1")));
  EXPECT_EQ(Split("abc"), std::make_pair(std::string_view(), std::string_view()));
}

TEST_F(IdtypeTest, DefaultRegistryOrderScopesAndKinds) {
  std::string prefixes;
  std::string labels;
  std::string matchable;
  std::string primary;
  for (const IdentifierType& k : DefaultRegistry().All()) {
    prefixes += k.Prefix() + " ";
    labels += k.Label() + " ";
    if (k.Matchable()) matchable += k.Prefix() + " ";
    if (k.GetScope() == kScopePrimary) primary += k.Prefix() + " ";
    // Every kind has its wire enumeration value.
    EXPECT_NE(proto::fabric::IdKindFromPrefix(k.Prefix()), ::fabric::ID_KIND_UNKNOWN) << k.Prefix();
    EXPECT_EQ(DefaultRegistry().ByLabel(k.Label()), &k);
    EXPECT_EQ(DefaultRegistry().ByPrefix(k.Prefix()), &k);
  }
  std::string custom_prefixes = "c ";
  std::string custom_labels = "cid ";
  for (int i = 1; i <= 19; ++i) {
    custom_prefixes += "c" + std::to_string(i) + " ";
    custom_labels += "cid" + std::to_string(i) + " ";
  }
  EXPECT_EQ(prefixes, "e p a g v i4 i6 s r f n z id5 utiq " + custom_prefixes + "o oh op tul2 tul3 ");
  EXPECT_EQ(labels, "email phone idfa gaid vid ipv4 ipv6 tifa rida afai netid postal_code id5 utiq " +
                        custom_labels + "qzy qzy_household qzy_person tul2 tul3 ");
  EXPECT_EQ(matchable, "e p a g i4 i6 s r f n z id5 utiq ");
  EXPECT_EQ(primary, "e v o oh op ");
  EXPECT_EQ(DefaultRegistry().All().size(), proto::fabric::IdKindPrefixes().size());
}

TEST_F(IdtypeTest, SqlFragments) {
  const Registry& r = DefaultRegistry();
  struct Case {
    std::string_view prefix;
    std::string_view want;
  };
  const Case cases[] = {
      {"e", "parse_sha256('e', t.col, 'email')"},
      {"p", "parse_sha256('p', t.col, 'phone')"},
      {"g", "parse_maid('g', t.col, 'gaid')"},
      {"utiq", "parse_uuid('utiq', t.col, 'utiq')"},
      {"oh", "parse_qzy('oh', t.col, 'qzy_household')"},
      {"v", "parse_visitor(t.col)"},
      {"n", "parse_netid(t.col)"},
      {"i4", "parse_ipv4(t.col)"},
      {"i6", "parse_ipv6_or_network(t.col)"},
      {"z", "parse_postal_code(t.col)"},
      {"id5", "parse_id5(t.col)"},
      {"tul2", "parse_tul2(t.col)"},
      {"tul3", "parse_tul3(t.col)"},
      {"c7", "STRUCT(get_id('c7', t.col) AS id, CAST(NULL AS STRING) AS error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(r.ParseQuery(c.prefix, "t.col"), c.want) << c.prefix;
  EXPECT_EQ(r.ParseQuery("xx", "t.col"), std::nullopt);
  EXPECT_EQ(r.InferIDQuery("t.col"), "infer_id(t.col)");
  // Prefix and label texts are quoted as SQL literals.
  EXPECT_EQ(CustomType("it's", "x").ParseQuery("c"), "STRUCT(get_id('it\\'s', c) AS id, CAST(NULL AS STRING) AS error)");
}

TEST_F(IdtypeTest, NewRegistryRejectsRepeats) {
  const auto dup_prefix = NewRegistry({CustomType("e", "one"), CustomType("e", "two")});
  ASSERT_FALSE(dup_prefix);
  EXPECT_EQ(dup_prefix.error().Message(), "identifier prefix already registered: e");
  const auto dup_label = NewRegistry({CustomType("x", "same"), CustomType("y", "same")});
  ASSERT_FALSE(dup_label);
  EXPECT_EQ(dup_label.error().Message(), "identifier label already registered: same");
  // The prefix check comes first when both repeat.
  EXPECT_EQ(NewRegistry({CustomType("x", "a"), CustomType("x", "a")}).error().Message(),
            "identifier prefix already registered: x");
  const auto ok = NewRegistry({CustomType("x", "a"), CustomType("y", "b")});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Parse("y:1")->String(), "y:1");
  EXPECT_EQ(ok->Parse("e:1").error().Message(), "unknown kind 'e'");
}

TEST_F(IdtypeTest, PatternsAreExported) {
  EXPECT_EQ(RawPhonePattern(), R"(^\+?(?:[-\s()./]*\d){7,15}[-\s()./]*$)");
  EXPECT_TRUE(RawEmailPattern().starts_with("^"));
  EXPECT_TRUE(RawUUIDPattern().ends_with("$"));
}

}  // namespace
}  // namespace corvane::lib::idtype
