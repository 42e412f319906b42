// Errors of the node's capabilities.
#ifndef CORVANE_LIB_CAPABILITY_CAPABILITY_H_
#define CORVANE_LIB_CAPABILITY_CAPABILITY_H_

#include "lib/errors/errors.h"

namespace corvane::lib::capability {

// "unknown capability": a capability name the program does not know.
const errors::Error& ErrUnknownCapability();

}  // namespace corvane::lib::capability

#endif  // CORVANE_LIB_CAPABILITY_CAPABILITY_H_
