#include "lib/capability/capability.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::capability {

const errors::Error& ErrUnknownCapability() { return base::MadeOnce([] { return errors::New("unknown capability"); }); }

}  // namespace corvane::lib::capability
