#include "lib/capability/capability.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::capability {

const errors::Error& ErrUnknownCapability() {
  static const base::NoDestructor<errors::Error> err(errors::New("unknown capability"));
  return *err;
}

}  // namespace corvane::lib::capability
