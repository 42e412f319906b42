// `source`: the node's sources, the origins of profile data, and the push of
// profile files to an API source.
#include "cmd/corvane-cli/cli/commands/source/group.h"

#include "cmd/corvane-cli/cli/commands/source/families.h"

namespace corvane::cli::commands {

void DeclareSource(lib::cli::Command& root) {
  lib::cli::Command& group = root.Group("source", "Source commands");
  source::DeclareCreate(group);
  source::DeclareUpdate(group);
  source::DeclareIngest(group);
  source::DeclareDeleteFamily(group);
  source::DeclarePauseResume(group);
  source::DeclareListings(group);
  source::DeclarePush(group);
}

}  // namespace corvane::cli::commands
