// The sort keys of the version-0 list commands, given as one --order-by
// text.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_SORT_FIELDS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_SORT_FIELDS_H_

#include <string_view>
#include <vector>

#include "admin/v0/common.pb.h"

namespace corvane::cli {

// One SortField per comma-separated piece of `text`, in order: a piece that
// begins with "-" sorts descending on the rest of the piece, any other
// ascending on the whole piece. Keys are not checked; with `trim` each piece
// loses its surrounding white space first. An empty text gives one field
// with an empty key (callers that ignore an empty flag check it first).
std::vector<::admin::SortField> SortFields(std::string_view text, bool trim = false);

}  // namespace corvane::cli

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_SORT_FIELDS_H_
