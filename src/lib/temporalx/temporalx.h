// Texts of the workflow support package.
#ifndef CORVANE_LIB_TEMPORALX_TEMPORALX_H_
#define CORVANE_LIB_TEMPORALX_TEMPORALX_H_

#include <set>
#include <string>

namespace corvane::lib::temporalx {

// "Activity error." and "Workflow panic".
const std::set<std::string>& WorkflowErrorMessages();

}  // namespace corvane::lib::temporalx

#endif  // CORVANE_LIB_TEMPORALX_TEMPORALX_H_
