#include "lib/bucketx/bucketx.h"

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::lib::bucketx {
namespace {

struct Values {
  errors::Error invalid_scheme = errors::New("invalid scheme");
  errors::Error missing_scheme = errors::New("missing scheme");
  errors::Error missing_bucket = errors::New("missing bucket");
  errors::Error invalid_bucket_name = errors::New("invalid bucket name");
  errors::Error invalid_path = errors::New("invalid path");
  errors::Error user_info_not_empty = errors::New("user info must be empty");
  errors::Error port_not_empty = errors::New("port info must be empty");
  std::shared_ptr<const RE2> repeated_slashes = resource::MustCompile("/{2,}");
  std::shared_ptr<const RE2> invalid_name_character = resource::MustCompile("[^a-zA-Z0-9_.-]");
};

constinit setup::Slot<Values> values("bucketx", setup::MakeDefault<Values>);

}  // namespace

const errors::Error& ErrInvalidScheme() { return values.Get().invalid_scheme; }
const errors::Error& ErrMissingScheme() { return values.Get().missing_scheme; }
const errors::Error& ErrMissingBucket() { return values.Get().missing_bucket; }
const errors::Error& ErrInvalidBucketName() { return values.Get().invalid_bucket_name; }
const errors::Error& ErrInvalidPath() { return values.Get().invalid_path; }
const errors::Error& ErrUserInfoNotEmpty() { return values.Get().user_info_not_empty; }
const errors::Error& ErrPortNotEmpty() { return values.Get().port_not_empty; }
const RE2& RepeatedSlashes() { return *values.Get().repeated_slashes; }
const RE2& InvalidNameCharacter() { return *values.Get().invalid_name_character; }

}  // namespace corvane::lib::bucketx
