#include "tests/fakenode/push_source.h"

#include "admin/v0/sources.pb.h"

namespace corvane::tests::fakenode {

StreamScript StatsPerBatch(std::function<bool(const fabric::Profile&)> reject) {
  StreamScript script;
  script.on_message = [reject = std::move(reject)](const pb::Message& message, size_t) {
    std::vector<MessagePtr> out;
    const auto& request = dynamic_cast<const admin::StreamingPushSourceRequest&>(message);
    if (!request.has_profiles()) return out;
    int accepted = 0, dismissed = 0;
    const auto& profiles = request.profiles().profiles();
    for (int i = 0; i < profiles.size(); ++i) {
      if (reject && reject(profiles[i])) {
        admin::StreamingPushSourceResponse response;
        admin::ProfileErrorResponse* error = response.mutable_error();
        error->mutable_error()->set_code(admin::STATUS_UNPROCESSABLE);
        error->mutable_error()->set_message("rejected by the fake node");
        error->set_offset(i);
        *error->mutable_profile() = profiles[i];
        out.push_back(Share(std::move(response)));
        ++dismissed;
      } else {
        ++accepted;
      }
    }
    admin::StreamingPushSourceResponse stats;
    stats.mutable_stats()->set_accepted(accepted);
    stats.mutable_stats()->set_dismissed(dismissed);
    out.push_back(Share(std::move(stats)));
    return out;
  };
  return script;
}

}  // namespace corvane::tests::fakenode
