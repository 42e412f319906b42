#include "service/cleanroom/internal/internal.h"

#include "lib/setup/slot.h"

namespace corvane::service::cleanroom::internal {
namespace {

using namespace lib::filtering;

struct Values {
  Compiler cleanroom_filter = NewCompiler();
  Compiler member_filter = NewCompiler();
  lib::errors::Error contributed_data_below_threshold;
};

std::unique_ptr<const Values> Build();

constinit lib::setup::Slot<Values> values("cleanroom/internal", Build);

Compiler BuildCleanroomFilter() {
  Compiler c = NewCompiler();
  c.WithSQLFlavor(std::string(kPostgres))
      .WithFields(
          StringField("name").As("cleanrooms", "name"),
          StringField("display_name").As("cleanrooms", "cleanroom_title"),
          StringField("type").As("cleanrooms", "cleanroom_type").CoerceEnum({
              {"ACTIVATION", "activation"},
              {"INSIGHTS", "analysis"},
              {"PROSPECTING", "prospecting"},
          }),
          StringField("state").As("cleanrooms", "state").CoerceEnum({
              {"CREATING", "data_uploading"},
              {"ACTIVE", "in_progress"},
              {"FAILED", "error"},
              {"ENDING", "ending"},
              {"ENDED", "ended"},
          }),
          BoolField("is_archived").As("participants", "archived"),
          StringField("initiator").As("cleanrooms", "initiator"),
          StringField("initiator_member_name").As("cleanrooms", "initiator_member_name"),
          StringField("participant_state").As("participants", "state").CoerceEnum({
              {"INVITED", "invited"},
              {"REJECTED", "rejected"},
              {"REVOKED", "revoked"},
              {"RUNNING", "data_uploading"},
              {"SUCCEEDED", "done"},
              {"FAILED", "error"},
          }),
          StringField("participant_role").As("participants", "owner").CoerceEnum({
              {"INITIATOR", "true"},
              {"PARTICIPANT", "false"},
          }),
          StringField("result_type")
              .As("result_types")
              .CoerceEnum({
                  {"INSIGHTS_PAIR", "analysis_pair"},
                  {"INSIGHTS_SUMMARY", "analysis_aggregate"},
                  {"INSIGHTS_PAIR_SHARED", "analysis_pair_shared"},
                  {"PROSPECTING", "prospecting"},
                  {"ACTIVATION", "match"},
              })
              .Repeated(),
          TimestampField("create_time").As("cleanrooms", "create_time"),
          TimestampField("update_time").As("cleanrooms", "update_time"),
          TimestampField("expire_time").As("cleanrooms", "expire_time"));
  return c;
}

// The members table keeps its times in created_at and updated_at; the two
// time fields name those columns so that the member list filters members.
Compiler BuildMemberFilter() {
  Compiler c = NewCompiler();
  c.WithSQLFlavor(std::string(kPostgres))
      .WithFields(StringField("name").As("members", "name"),
                  StringField("member_name").As("members", "member_name"),
                  TimestampField("create_time").As("members", "created_at"),
                  TimestampField("update_time").As("members", "updated_at"));
  return c;
}

}  // namespace

const Compiler& CleanroomFilterCompiler() { return values.Get().cleanroom_filter; }
const Compiler& MemberFilterCompiler() { return values.Get().member_filter; }
const lib::errors::Error& ErrContributedDataBelowThreshold() {
  return values.Get().contributed_data_below_threshold;
}

namespace {

std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->cleanroom_filter = BuildCleanroomFilter();
  v->member_filter = BuildMemberFilter();
  v->contributed_data_below_threshold = lib::errors::New("Contributed data below the minimum threshold");
  return v;
}

}  // namespace

}  // namespace corvane::service::cleanroom::internal
