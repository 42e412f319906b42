#include "lib/labels/labels.h"

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::lib::labels {
namespace {

struct Values {
  errors::Error empty_label_name = errors::New("label name is empty");
  errors::Error too_many_labels = errors::New("too many labels");
  errors::Error request_field_not_found = errors::New("request field not found in metadata");
  errors::Error parse_node_id = errors::New("error parsing node id from operation metadata");
  errors::Error member_node_id_not_found = errors::New("member node id not found in operation metadata");
  std::shared_ptr<const RE2> sanitize = resource::MustCompile("[^a-zA-Z0-9_-]+");
};

constinit setup::Slot<Values> values("labels", setup::MakeDefault<Values>);

}  // namespace

const errors::Error& ErrEmptyLabelName() { return values.Get().empty_label_name; }
const errors::Error& ErrTooManyLabels() { return values.Get().too_many_labels; }
const errors::Error& ErrRequestFieldNotFound() { return values.Get().request_field_not_found; }
const errors::Error& ErrParseNodeID() { return values.Get().parse_node_id; }
const errors::Error& ErrMemberNodeIDNotFound() { return values.Get().member_node_id_not_found; }
const RE2& LabelSanitizePattern() { return *values.Get().sanitize; }

}  // namespace corvane::lib::labels
