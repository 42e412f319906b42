#include "lib/ipaddress/ipaddress.h"

#include <arpa/inet.h>

#include <random>

#include <gtest/gtest.h>

namespace corvane::lib::ipaddress {
namespace {

TEST(CanonicalAddrTest, AcceptedForms) {
  struct Case {
    std::string_view in;
    std::string_view want;
    bool is_ipv4;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4", true},
      {"0.0.0.0", "0.0.0.0", true},
      {"255.255.255.255", "255.255.255.255", true},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1", false},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", false},  // leftmost of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", false},  // a lone zero group stays
      {"2001:0db8:0000:0000:0000:ff00:0042:8329", "2001:db8::ff00:42:8329", false},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3", false},  // the longer run wins
      {"::", "::", false},
      {"::1", "::1", false},
      {"1::", "1::", false},
      {"::ffff:102:304", "::ffff:1.2.3.4", false},
      {"0:0:0:0:0:ffff:1.2.3.4", "::ffff:1.2.3.4", false},
      {"::102:304", "::1.2.3.4", false},
      {"::ff:1", "::ff:1", false},
      {"::1:0", "::1:0", false},
      {"::100:0", "::1.0.0.0", false},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false},
  };
  for (const Case& c : cases) {
    const auto got = CanonicalAddr(c.in);
    EXPECT_TRUE(got.ok) << c.in;
    EXPECT_EQ(got.text, c.want) << c.in;
    EXPECT_EQ(got.is_ipv4, c.is_ipv4) << c.in;
  }
}

TEST(CanonicalAddrTest, RejectedForms) {
  for (std::string_view in : {
           "", "01.2.3.4", "1.2.3", "1.2.3.4.5", "0x7f.0.0.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4/32",
           "256.1.1.1", "1..2.3", "16909060", "fe80::1%eth0", "fe80::1%", "*", "1.2.3.*", "1-2.3.4.5",
           "1.2.3.4/255.255.0.0", "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", ":1:2:3:4:5:6:7", "1:2:3:4:5:6:7:",
           "1:2:3:4:5:6:7:8::", "::1.2.3.4:1", "1.2.3.4::", "12345::", "g::1", "::01.2.3.4",
           "4)+k&C#VzJ4br>0wv%Yp", "1.2.3.4\xC2\xA0", "1:2:3:4:5:6:7:8/64",
       }) {
    const auto got = CanonicalAddr(in);
    EXPECT_FALSE(got.ok) << in;
    EXPECT_EQ(got.text, "") << in;
    EXPECT_FALSE(got.is_ipv4) << in;
  }
}

TEST(CanonicalPrefixTest, Networks) {
  struct Case {
    std::string_view in;
    std::string_view want;
    int len;
  };
  const Case cases[] = {
      {"2001:db8::1/64", "2001:db8::/64", 64},
      {"2001:db8:0:10::1/60", "2001:db8:0:10::/60", 60},
      {"2001:db8:ab:cdef::1/56", "2001:db8:ab:cd00::/56", 56},
      {"1.2.3.4/24", "1.2.3.0/24", 24},
      {"1.2.3.4/0", "0.0.0.0/0", 0},
      {"1.2.3.4/32", "1.2.3.4/32", 32},
      {"::ffff:1.2.3.4/120", "::ffff:102:300/120", 120},  // never mixed notation
      {"2001:db8::1/128", "2001:db8::1/128", 128},
  };
  for (const Case& c : cases) {
    const auto got = CanonicalPrefix(c.in);
    EXPECT_TRUE(got.ok) << c.in;
    EXPECT_EQ(got.text, c.want) << c.in;
    EXPECT_EQ(got.prefix_len, c.len) << c.in;
  }
  for (std::string_view in : {"2001:db8::/064", "2001:db8::/+64", "2001:db8::/-1", "2001:db8::/-0",
                              "2001:db8::/129", "1.2.3.0/33", "2001:db8::", "2001:db8::/", "/64",
                              "1.2.3.0/24/24", "fe80::1%eth0/64", "2001:db8::/6 4",
                              "2001:db8::/99999999999999999999"}) {
    const auto got = CanonicalPrefix(in);
    EXPECT_FALSE(got.ok) << in;
    EXPECT_EQ(got.text, "") << in;
    EXPECT_EQ(got.prefix_len, 0) << in;
  }
}

TEST(ParseCIDRTest, AddressOrBlock) {
  const auto single = ParseCIDR("10.1.2.3");
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->prefix_len);
  EXPECT_EQ(Format(single->address, false), "10.1.2.3");
  const auto block = ParseCIDR("10.1.2.3/12");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->prefix_len, 12);
  EXPECT_EQ(Format(block->address, false), "10.0.0.0");
  EXPECT_FALSE(ParseCIDR("10.1.2.3/33"));
}

// glibc's inet_ntop prints every address with six leading zero groups in
// mixed notation ("::ff:1" as "::0.255.0.1"); otherwise both forms agree.
TEST(FormatTest, AgreesWithInetNtopOutsideItsMixedForms) {
  std::mt19937 rng(7);
  int compared = 0;
  for (int n = 0; n < 20000; ++n) {
    Address a;
    for (int i = 0; i < 8; ++i) {
      // Many zero groups, so that runs of every length occur.
      const uint16_t g = (rng() % 3 == 0) ? static_cast<uint16_t>(rng()) : 0;
      a.bytes[2 * i] = static_cast<uint8_t>(g >> 8);
      a.bytes[2 * i + 1] = static_cast<uint8_t>(g);
    }
    char buf[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, a.bytes.data(), buf, sizeof buf), nullptr);
    bool six_zero = true;
    for (int i = 0; i < 12; ++i) six_zero = six_zero && a.bytes[i] == 0;
    const bool glibc_mixed = (six_zero || (EmbedsIPv4(a))) &&
                             !(six_zero && a.bytes[12] == 0 && a.bytes[13] == 0);
    if (glibc_mixed) continue;
    ++compared;
    EXPECT_EQ(Format(a, true), buf);
    const auto round = CanonicalAddr(buf);
    ASSERT_TRUE(round.ok) << buf;
    EXPECT_EQ(round.text, buf);
  }
  EXPECT_GT(compared, 10000);
  Address ff1;
  ff1.bytes[13] = 0xff;
  ff1.bytes[15] = 1;
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, ff1.bytes.data(), buf, sizeof buf);
  EXPECT_STREQ(buf, "::0.255.0.1");
  EXPECT_EQ(Format(ff1, true), "::ff:1");
}

}  // namespace
}  // namespace corvane::lib::ipaddress
