// The metadata of a call, as the admin services' streams set and read it.
#ifndef CORVANE_CLIENT_ADMIN_METADATA_H_
#define CORVANE_CLIENT_ADMIN_METADATA_H_

#include <map>
#include <string>

namespace corvane::client::admin {

// Names (lower case) to values; a name may occur more than once.
using Metadata = std::multimap<std::string, std::string>;

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_METADATA_H_
