// The statement names and the SHA-256 they are made with: the standard's
// examples, OpenSSL's digest at every length across the padding's edges,
// and names pinned to their bytes, which every process and session share.
#include "lib/dbx/statement_name.h"

#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::lib::dbx::internal {
namespace {

std::string Hex(const std::array<std::uint8_t, 32>& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(Sha256Test, GivesTheStandardsDigests) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.bytes.size());
    EXPECT_EQ(Hex(Sha256(tc.bytes)), tc.digest);
  }
}

// Every length from none to past four blocks, the last block's 55, 56, 63
// and 64 bytes among them, of bytes of every value, NULs included.
TEST(Sha256Test, AgreesWithOpenSslAtEveryLength) {
  std::string bytes;
  std::uint32_t x = 2463534242;
  for (int i = 0; i < 300; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes += static_cast<char>(x & 0xff);
  }
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    std::array<std::uint8_t, 32> want;
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), n, want.data());
    EXPECT_EQ(Hex(Sha256(std::string_view(bytes).substr(0, n))), Hex(want));
  }
}

// The names are those of the text's SHA-256, then of its NUL and types:
// the same in every process, on every session.
TEST(StatementNameTest, IsTheDigestOfTheTextAndItsTypes) {
  using namespace std::string_literals;
  struct Case {
    std::string sql;
    std::vector<unsigned> types;
    const char* name;
  };
  const Case cases[] = {
      {"select 1", {}, "dbx_822ae07d4783158bc1912bb623e5107c"},
      {"SELECT $1::int4 + 1", {}, "dbx_fcf58cca747df264ff04d694163a0fb8"},
      // The digest of "SELECT $1::int4 + 1\0\x17\0\0\0".
      {"SELECT $1::int4 + 1", {23}, "dbx_72750be0a044856ea5bc37c43b7606dd"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.sql);
    EXPECT_EQ(StatementName(tc.sql, tc.types), tc.name);
  }
  // A text called with other types has a name of its own.
  const std::string untyped = StatementName("select $1", std::vector<unsigned>{0});
  EXPECT_NE(untyped, StatementName("select $1", std::vector<unsigned>{23}));
  EXPECT_NE(untyped, StatementName("select $1", std::vector<unsigned>{}));
  EXPECT_NE(untyped, StatementName("select $1", std::vector<unsigned>{0, 0}));
}

}  // namespace
}  // namespace corvane::lib::dbx::internal
