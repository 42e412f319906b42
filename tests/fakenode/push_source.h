// The node's side of a profile push on the version-0 PushSourceStream.
#ifndef CORVANE_TESTS_FAKENODE_PUSH_SOURCE_H_
#define CORVANE_TESTS_FAKENODE_PUSH_SOURCE_H_

#include <functional>
#include <string_view>

#include "fabric/profile.pb.h"
#include "tests/fakenode/fake_node.h"

namespace corvane::tests::fakenode {

inline constexpr std::string_view kPushSourceStream = "/admin.NodeManager/PushSourceStream";

// Answers each batch of profiles with one `error` response per profile that
// `reject` picks (offset: its index in the batch; the profile itself; an
// unprocessable error) and then one `stats` response: accepted the others,
// dismissed the rejected. The opening `sourceID` request gets no answer. The
// stream ends with OK once the client half-closes.
StreamScript StatsPerBatch(std::function<bool(const fabric::Profile&)> reject = {});

}  // namespace corvane::tests::fakenode

#endif  // CORVANE_TESTS_FAKENODE_PUSH_SOURCE_H_
