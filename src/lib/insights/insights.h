// Fixed values of the insight reports.
#ifndef CORVANE_LIB_INSIGHTS_INSIGHTS_H_
#define CORVANE_LIB_INSIGHTS_INSIGHTS_H_

#include <cstdint>

namespace corvane::lib::insights {

// The cluster-status report's window: two hours, in seconds.
inline constexpr double kClusterStatusWindowSeconds = 7200.0;
// The profiles report's window: five days, in milliseconds.
inline constexpr int64_t kProfilesWindowMillis = 432000000;

}  // namespace corvane::lib::insights

#endif  // CORVANE_LIB_INSIGHTS_INSIGHTS_H_
