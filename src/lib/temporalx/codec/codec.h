// Errors of the workflow payload codec.
#ifndef CORVANE_LIB_TEMPORALX_CODEC_CODEC_H_
#define CORVANE_LIB_TEMPORALX_CODEC_CODEC_H_

#include "lib/errors/errors.h"

namespace corvane::lib::temporalx::codec {

const errors::Error& ErrExternalBodyMissing();  // "temporalx: external body is missing"

}  // namespace corvane::lib::temporalx::codec

#endif  // CORVANE_LIB_TEMPORALX_CODEC_CODEC_H_
