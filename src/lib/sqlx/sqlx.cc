#include "lib/sqlx/sqlx.h"

#include "lib/setup/slot.h"

namespace corvane::lib::sqlx {
namespace {

struct Values {
  errors::Error lock_already_acquired = errors::New("lock was already acquired");
  errors::Error children_tx_not_closed = errors::New("tx: commit: children tx is not closed");
};

constinit setup::Slot<Values> values("sqlx", setup::MakeDefault<Values>);

}  // namespace

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

const errors::Error& ErrLockAlreadyAcquired() { return values.Get().lock_already_acquired; }
const errors::Error& ErrChildrenTxNotClosed() { return values.Get().children_tx_not_closed; }

}  // namespace corvane::lib::sqlx
