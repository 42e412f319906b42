#include "lib/capability/capability.h"

namespace corvane::lib::capability {

const errors::Error& ErrUnknownCapability() {
  static const errors::Error* err = new errors::Error(errors::New("unknown capability"));
  return *err;
}

}  // namespace corvane::lib::capability
