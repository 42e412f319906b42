// The clean-room names and error table, the version-0 re-exports and field
// errors, and the list filter compilers.
#include "service/cleanroom/internal/internal.h"

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

#include "service/cleanroom/v0/v0.h"

namespace corvane::service::cleanroom {
namespace {

using lib::errors::Code;
using lib::errors::Error;

TEST(CleanroomResourceTest, ErrorTable) {
  struct Row {
    const Error& err;
    Code code;
    std::string message;
  } rows[] = {
      {resource::ErrMemberNotFound(), Code::kNotFound, "member not found"},
      {resource::ErrInvalidMemberID(), Code::kInvalidArgument,
       "invalid Member's identifier, it must match '[a-z][a-z0-9-]{2,63}'"},
      {resource::ErrInvalidMemberName(), Code::kInvalidArgument,
       "invalid Member's resource name, it must match 'members/[a-z][a-z0-9-]{2,63}'"},
      {resource::ErrCleanroomNotFound(), Code::kNotFound, "cleanroom not found"},
      {resource::ErrInvalidCleanroomID(), Code::kInvalidArgument,
       "invalid Cleanroom's identifier, it must match '([a-z][a-z0-9-]{2,63}|"
       "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})'"},
      {resource::ErrInvalidCleanroomDescription(), Code::kInvalidArgument, "invalid Cleanroom description"},
      {resource::ErrInvalidCleanroomTitle(), Code::kInvalidArgument, "invalid Cleanroom Cleanroom Title"},
      {resource::ErrInvalidCleanroomName(), Code::kInvalidArgument,
       "invalid Cleanroom's resource name, it must match 'cleanrooms/([a-z][a-z0-9-]{2,63}|"
       "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})'"},
      {resource::ErrMissingParticipants(), Code::kInvalidArgument, "missing participants"},
      {resource::ErrTooManyParticipants(), Code::kInvalidArgument, "too many participants"},
      {resource::ErrInvalidMaxTraitKeys(), Code::kInvalidArgument, "invalid maximum trait keys"},
      {resource::ErrUnspecifiedView(), Code::kInvalidArgument, "unspecified view"},
      {resource::ErrInvalidExpireTime(), Code::kInvalidArgument,
       "expire time should be in future but no more than 7 days"},
      {resource::ErrInitiatorOnly(), Code::kPermissionDenied, "cleanroom operation reserved for initiator only"},
      {resource::ErrResultNotFound(), Code::kNotFound, "cleanroom result not found"},
      {resource::ErrResultUnderThreshold(), Code::kInvalidArgument, "cleanroom result under threshold"},
      {resource::ErrResultAlreadyShared(), Code::kInvalidArgument, "cleanroom result already shared"},
      {resource::ErrInvalidShareParticipant(), Code::kInvalidArgument,
       "invalid participant to share cleanroom result with"},
      {resource::ErrTraitKeyNotFound(), Code::kNotFound, "trait key not found in cleanroom result"},
      {resource::ErrSourceAudienceNameRequired(), Code::kInvalidArgument, "source audience name required"},
      {resource::ErrOwnerCannotAccept(), Code::kPermissionDenied, "owner cannot accept cleanroom"},
      {resource::ErrMemberNotInvited(), Code::kPermissionDenied, "member not invited"},
      {resource::ErrCleanroomNotInProgress(), Code::kNotFound, "cleanroom state must be in progress"},
      {resource::ErrParticipantStateNotAcceptedOrUploading(), Code::kNotFound,
       "participant state must be accepted or in the data uploading state"},
      {resource::ErrCleanroomNotDraftOrUploading(), Code::kNotFound,
       "cleanroom state must be draft or in the data uploading state"},
      {resource::ErrParticipantNotFound(), Code::kNotFound, "participant not found"},
      {resource::ErrInvalidSourceDataTableName(), Code::kInvalidArgument, "invalid source data table name"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(lib::errors::GetCode(r.err), r.code) << r.message;
    EXPECT_EQ(r.err.Message(), lib::errors::CodeName(r.code) + ": " + r.message);
    auto status = lib::errors::StatusOf(r.err);
    ASSERT_TRUE(status) << r.message;
    EXPECT_EQ(static_cast<int>(status->error_code()), static_cast<int>(r.code));
  }
  EXPECT_EQ(resource::ErrInvalidMemberName().Message(),
            "InvalidArgument: invalid Member's resource name, it must match 'members/[a-z][a-z0-9-]{2,63}'");
}

TEST(CleanroomResourceTest, Names) {
  const auto& member = *resource::MemberResource();
  const auto& member_uuid = *resource::MemberUUIDResource();
  EXPECT_FALSE(member.IDMatch("ab"));
  EXPECT_TRUE(member.IDMatch("abc"));
  EXPECT_TRUE(member.IDMatch("abc-"));
  EXPECT_FALSE(member.IDMatch(std::string(65, 'a')));
  EXPECT_TRUE(member.IDMatch(std::string(64, 'a')));
  EXPECT_TRUE(member.Match("members/abc"));
  EXPECT_FALSE(member.Match("x/members/abc"));
  const char* v4 = "f47ac10b-58cc-4372-a567-0e02b2c3d479";
  // A UUID that begins with a letter is also a valid short id; this one is not.
  const char* v5 = "147ac10b-58cc-5372-a567-0e02b2c3d479";
  EXPECT_TRUE(member_uuid.IDMatch(v4));
  EXPECT_FALSE(member_uuid.IDMatch(v5));
  EXPECT_FALSE(member.IDMatch(v5));
  EXPECT_FALSE(member_uuid.IDMatch("F47AC10B-58CC-4372-A567-0E02B2C3D479"));
  EXPECT_TRUE(resource::CleanroomResource()->Match(std::string("cleanrooms/") + v4));
  EXPECT_TRUE(resource::CleanroomResource()->Match("cleanrooms/summer-sale"));
  EXPECT_FALSE(resource::CleanroomResource()->Match("cleanrooms/Summer"));
  EXPECT_TRUE(resource::ParticipantResource()->Match("participants/12345678901234567890"));
  EXPECT_FALSE(resource::ParticipantResource()->Match("participants/0"));
  EXPECT_FALSE(resource::ParticipantResource()->Match("participants/123456789012345678901"));
}

TEST(CleanroomV0Test, ReexportsAreTheSameValuesAndFieldErrorsNamePatterns) {
  EXPECT_TRUE(v0::ErrMemberNotFound() == resource::ErrMemberNotFound());
  EXPECT_TRUE(lib::errors::Is(v0::ErrInvalidSourceDataTableName(), resource::ErrInvalidSourceDataTableName()));
  EXPECT_EQ(v0::CleanroomResource().get(), resource::CleanroomResource().get());
  EXPECT_EQ(v0::RequestMissingError(),
            (lib::validation::Error{common::FIELD_CODE_NOT_FOUND, "Request message is missing"}));
  EXPECT_EQ(v0::InvalidMemberNameError().code, common::FIELD_CODE_MALFORMED);
  EXPECT_EQ(v0::InvalidMemberNameError().description,
            "invalid member's resource name, it must match /members/[a-z][a-z0-9-]{2,63}/");
  EXPECT_EQ(v0::InvalidCleanroomNameError().description,
            "invalid cleanroom's resource name, it must match /" + resource::CleanroomResource()->NamePattern() +
                "/");
}

TEST(CleanroomInternalTest, SharedErrorsAreTheResourceValues) {
  EXPECT_TRUE(internal::ErrParticipantNotFound() == resource::ErrParticipantNotFound());
  EXPECT_TRUE(internal::ErrTraitKeyNotFound() == resource::ErrTraitKeyNotFound());
  EXPECT_TRUE(internal::ErrInvalidMemberName() == resource::ErrInvalidMemberName());
  EXPECT_EQ(internal::MemberUUIDResource().get(), resource::MemberUUIDResource().get());
  EXPECT_EQ(internal::ErrContributedDataBelowThreshold().Message(), "Contributed data below the minimum threshold");
  EXPECT_EQ(lib::errors::GetCode(internal::ErrContributedDataBelowThreshold()), Code::kUnknown);
}

TEST(CleanroomInternalTest, CleanroomListFilter) {
  const auto& c = internal::CleanroomFilterCompiler();
  EXPECT_EQ(c.sql_flavor(), "postgres");
  std::vector<std::string> fields;
  for (const auto& f : c.fields()) fields.push_back(f->GetPathStr());
  EXPECT_EQ(fields, (std::vector<std::string>{
                        R"("name")", R"("display_name")", R"("type")", R"("state")", R"("is_archived")",
                        R"("initiator")", R"("initiator_member_name")", R"("participant_state")",
                        R"("participant_role")", R"("result_type")", R"("create_time")", R"("update_time")",
                        R"("expire_time")"}));

  struct Case {
    const char* filter;
    const char* sql;
    std::vector<lib::filtering::Arg> args;
  } cases[] = {
      {"type = INSIGHTS", R"(("cleanrooms"."cleanroom_type" = $1))", {std::string("analysis")}},
      {"participant_role = INITIATOR", R"(("participants"."owner" = $1))", {std::string("true")}},
      {"result_type:ACTIVATION", R"(($1 = ANY(ARRAY["result_types"])))", {std::string("match")}},
      {"is_archived = T", R"(("participants"."archived" = TRUE))", {}},
      {R"(display_name = "a" AND state = ACTIVE AND expire_time < timestamp("2030-01-01T00:00:00Z"))",
       R"((("cleanrooms"."cleanroom_title" = $1) AND ("cleanrooms"."state" = $2) AND )"
       R"(("cleanrooms"."expire_time" < (TIMESTAMPTZ '2030-01-01T00:00:00Z'))))",
       {std::string("a"), std::string("in_progress")}},
  };
  for (const Case& t : cases) {
    auto out = c.CompileToSQL(t.filter);
    ASSERT_TRUE(out) << t.filter << ": " << out.error().Message();
    EXPECT_EQ(out->sql, t.sql);
    EXPECT_EQ(out->args, t.args);
  }
  for (const char* bad : {"type = PAIR", "type = insights", "participant_state = CONTRIBUTING",
                          "result_type = ACTIVATION", "cleanroom_title = x"}) {
    EXPECT_FALSE(c.CompileToSQL(bad)) << bad;
  }
  EXPECT_EQ(c.CompileToSQL("type = PAIR").error().Message(), "Applying transform: invalid enum value `PAIR`");
}

TEST(CleanroomInternalTest, MemberListFilter) {
  const auto& c = internal::MemberFilterCompiler();
  auto out = c.CompileToSQL(R"(member_name = "acme" AND create_time > timestamp("2024-01-01T00:00:00Z"))");
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->sql,
            R"((("members"."member_name" = $1) AND ("members"."created_at" > (TIMESTAMPTZ '2024-01-01T00:00:00Z'))))");
  EXPECT_FALSE(c.CompileToSQL("is_archived = true"));
  EXPECT_FALSE(c.CompileToSQL("type = ACTIVATION"));
}

}  // namespace
}  // namespace corvane::service::cleanroom
