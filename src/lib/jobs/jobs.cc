#include "lib/jobs/jobs.h"

#include "lib/setup/slot.h"

namespace corvane::lib::jobs {
namespace {

struct Values {
  errors::Error already_exists = errors::New("job already exists");
  errors::Error not_found = errors::New("job not found");
};

constinit setup::Slot<Values> values("jobs", setup::MakeDefault<Values>);

}  // namespace

const errors::Error& ErrJobAlreadyExists() { return values.Get().already_exists; }
const errors::Error& ErrJobNotFound() { return values.Get().not_found; }

}  // namespace corvane::lib::jobs
