// Errors of the token sources that callers tell apart by identity.
#ifndef CORVANE_LIB_OAUTHX_OAUTHX_H_
#define CORVANE_LIB_OAUTHX_OAUTHX_H_

#include "lib/errors/errors.h"

namespace corvane::lib::oauthx {

// "token not yet available": the source has no token to hand out yet.
const errors::Error& ErrTokenNotYetAvailable();
// "token source not found": no source is known under the name asked for.
const errors::Error& ErrTokenSourceNotFound();

}  // namespace corvane::lib::oauthx

#endif  // CORVANE_LIB_OAUTHX_OAUTHX_H_
