// The job store's errors.
#ifndef CORVANE_LIB_JOBS_JOBS_H_
#define CORVANE_LIB_JOBS_JOBS_H_

#include "lib/errors/errors.h"

namespace corvane::lib::jobs {

const errors::Error& ErrJobAlreadyExists();  // "job already exists"
const errors::Error& ErrJobNotFound();       // "job not found"

}  // namespace corvane::lib::jobs

#endif  // CORVANE_LIB_JOBS_JOBS_H_
