// PostgreSQL helpers shared by the server's data code.
#ifndef CORVANE_LIB_SQLX_SQLX_H_
#define CORVANE_LIB_SQLX_SQLX_H_

#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace corvane::lib::sqlx {

// Escapes `text` for use inside a LIKE pattern whose escape character is the
// backslash: "\" becomes "\\", "%" becomes "\%", "_" becomes "\_".
std::string EscapeLike(std::string_view text);

// Reported by the database lock functions.
const errors::Error& ErrLockAlreadyAcquired();
// Reported when a transaction commits while a child transaction is still open.
const errors::Error& ErrChildrenTxNotClosed();

}  // namespace corvane::lib::sqlx

#endif  // CORVANE_LIB_SQLX_SQLX_H_
