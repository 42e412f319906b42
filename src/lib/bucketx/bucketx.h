// Bucket URIs: errors and patterns.
#ifndef CORVANE_LIB_BUCKETX_BUCKETX_H_
#define CORVANE_LIB_BUCKETX_BUCKETX_H_

#include <re2/re2.h>

#include "lib/errors/errors.h"

namespace corvane::lib::bucketx {

const errors::Error& ErrInvalidScheme();      // "invalid scheme"
const errors::Error& ErrMissingScheme();      // "missing scheme"
const errors::Error& ErrMissingBucket();      // "missing bucket"
const errors::Error& ErrInvalidBucketName();  // "invalid bucket name"
const errors::Error& ErrInvalidPath();        // "invalid path"
const errors::Error& ErrUserInfoNotEmpty();   // "user info must be empty"
const errors::Error& ErrPortNotEmpty();       // "port info must be empty"

const RE2& RepeatedSlashes();       // "/{2,}"
const RE2& InvalidNameCharacter();  // "[^a-zA-Z0-9_.-]"

}  // namespace corvane::lib::bucketx

#endif  // CORVANE_LIB_BUCKETX_BUCKETX_H_
