// The names the executor prepares its statements under, and the SHA-256
// they are made with, written here so that naming a statement reaches no
// library's lazily made state (OpenSSL fetches its digest at first use,
// under a lock that a fork made meanwhile leaves taken in the child).
// Internal to the runtime.
//
//   internal::StatementName("select 1", {})  // "dbx_" and 32 hex digits
#ifndef CORVANE_LIB_DBX_STATEMENT_NAME_H_
#define CORVANE_LIB_DBX_STATEMENT_NAME_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::lib::dbx::internal {

// The SHA-256 digest of `bytes` (FIPS 180-4). Pure: no state, no lock, no
// allocation.
std::array<std::uint8_t, 32> Sha256(std::string_view bytes) noexcept;

// The name a text with the argument types `types` (0: the statement decides)
// is prepared under: "dbx_" and the first 16 bytes, in hex, of the SHA-256
// of the text, then, when there are types, a NUL and each type's four bytes
// (least significant first). The same on every session and in every
// process, so a session that holds the name holds that statement; 36 bytes,
// where the server keeps 63. A text holds no NUL (the Conn refuses one), so
// no two texts with their types hash the same bytes.
std::string StatementName(std::string_view sql, std::span<const unsigned> types);

}  // namespace corvane::lib::dbx::internal

#endif  // CORVANE_LIB_DBX_STATEMENT_NAME_H_
