// The external-match package: registered shape, wire forms and JSON forms.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "lib/protojson/print.h"
#include "lib/prototest/descriptor_facts.h"
#include "lib/prototest/hex.h"
#include "match/v1/common.pb.h"
#include "match/v1/external.pb.h"
#include "match/v1/identifier.pb.h"
#include "match/v1/insights.pb.h"
#include "match/v1/partners.pb.h"

namespace match::v1 {
namespace {

namespace pt = ::corvane::lib::prototest;
using ::corvane::lib::prototest::Hex;
using ::corvane::lib::prototest::Unhex;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

const google::protobuf::FileDescriptor& File(const char* path) {
  const auto* file = pt::GeneratedFile(path);
  if (file == nullptr) {
    ADD_FAILURE() << "not registered: " << path;
    std::abort();
  }
  return *file;
}

TEST(MatchSchemaTest, CommonIdentifierInsightsAndPartnersFiles) {
  const auto& common = File("match/v1/common.proto");
  EXPECT_EQ(common.package(), "match.v1");
  EXPECT_THAT(pt::Imports(common), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(common),
              ElementsAreArray(Lines{"SortField", "FieldError", "UnprocessableDetails", "Error"}));
  EXPECT_THAT(pt::Enums(common),
              ElementsAreArray(Lines{"Status: STATUS_OK=0 STATUS_BAD_REQUEST=1 STATUS_UNAUTHENTICATED=5 "
                                     "STATUS_FORBIDDEN=8 STATUS_NOT_FOUND=4 STATUS_UNPROCESSABLE=3 "
                                     "STATUS_INTERNAL=2 STATUS_UNAVAILABLE=6 STATUS_TIMEOUT=7"}));
  EXPECT_THAT(pt::MapEntries(common), ElementsAreArray(Lines{"FieldError.ParamsEntry: string -> string"}));

  const auto& identifier = File("match/v1/identifier.proto");
  EXPECT_THAT(pt::Imports(identifier), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(identifier), IsEmpty());
  EXPECT_THAT(pt::Enums(identifier),
              ElementsAreArray(Lines{"IdKind: ID_KIND_UNKNOWN=0 ID_KIND_EMAIL_HASH=1 ID_KIND_APPLE_IDFA=2 "
                                     "ID_KIND_GOOGLE_GAID=3 ID_KIND_IPV4=4 ID_KIND_IPV6=5 ID_KIND_SAMSUNG_TIFA=6 "
                                     "ID_KIND_ROKU_RIDA=7 ID_KIND_AMAZON_AFAI=8 ID_KIND_PHONE_NUMBER=9 "
                                     "ID_KIND_NETID=10 ID_KIND_POSTAL_CODE=11 ID_KIND_ID5=12 ID_KIND_UTIQ=13"}));

  const auto& insights = File("match/v1/insights.proto");
  EXPECT_THAT(pt::Imports(insights), ElementsAreArray(Lines{"google/protobuf/timestamp.proto"}));
  EXPECT_THAT(pt::TopLevelMessages(insights), ElementsAreArray(Lines{"Insights"}));
  EXPECT_THAT(pt::Enums(insights), IsEmpty());

  const auto& partners = File("match/v1/partners.proto");
  EXPECT_THAT(pt::Imports(partners), IsEmpty());
  EXPECT_THAT(pt::TopLevelMessages(partners), ElementsAreArray(Lines{"RegisterPartnerReq", "PartnerInitToken"}));
  EXPECT_EQ(pt::Reserved(*RegisterPartnerReq::descriptor()), "reserved 3 4 5 6");

  for (const auto* file : {&common, &identifier, &insights, &partners}) {
    EXPECT_THAT(pt::Methods(*file), IsEmpty()) << file->name();
    EXPECT_THAT(pt::NestedMessages(*file), IsEmpty()) << file->name();
  }
}

TEST(MatchSchemaTest, ExternalFile) {
  const auto& file = File("match/v1/external.proto");
  EXPECT_THAT(pt::Imports(file), ElementsAreArray(Lines{"google/protobuf/timestamp.proto",
                                                        "match/v1/identifier.proto", "match/v1/insights.proto"}));
  EXPECT_THAT(pt::TopLevelMessages(file),
              ElementsAreArray(Lines{
                  "ExternalMatchRefreshOnce", "ExternalMatchRefreshDaily", "ExternalMatchRefreshAdhoc",
                  "CreateExternalMatchReq", "CreateExternalMatchRes", "ExternalMatch", "ListExternalMatchReq",
                  "ListExternalMatchRes", "GetExternalMatchReq", "GetExternalMatchRes", "GetExternalMatchResultsReq",
                  "GetExternalMatchResultsRes", "RunExternalMatchReq", "RunExternalMatchRes",
                  "GetExternalMatchResultReq", "GetExternalMatchResultRes", "ExternalMatchResult",
                  "PauseExternalMatchReq", "ResumeExternalMatchReq", "LockExternalMatchReq",
                  "UnlockExternalMatchReq", "ArchiveExternalMatchReq"}));
  EXPECT_THAT(pt::NestedMessages(file),
              ElementsAreArray(Lines{"CreateExternalMatchReq.Audience", "CreateExternalMatchReq.Audience.Snowflake",
                                     "CreateExternalMatchReq.Audience.Aws"}));
  EXPECT_THAT(pt::Enums(file),
              ElementsAreArray(Lines{
                  "ExternalMatchResultState: EXTERNAL_MATCH_RESULT_STATE_UNKNOWN=0 "
                  "EXTERNAL_MATCH_RESULT_STATE_PENDING=1 EXTERNAL_MATCH_RESULT_STATE_COMPLETED=2 "
                  "EXTERNAL_MATCH_RESULT_STATE_ERRORED=3",
                  "ExternalMatchState: EXTERNAL_MATCH_STATE_UNKNOWN=0 EXTERNAL_MATCH_STATE_DONE=1 "
                  "EXTERNAL_MATCH_STATE_ACTIVE=2 EXTERNAL_MATCH_STATE_ARCHIVED=3 EXTERNAL_MATCH_STATE_ERRORED=4"}));
  EXPECT_THAT(pt::MapEntries(file),
              ElementsAreArray(Lines{"CreateExternalMatchRes.AnnotationEntry: string -> string",
                                     "ExternalMatch.TraitTransferRenameMapEntry: string -> string"}));
  EXPECT_THAT(pt::Methods(file), IsEmpty());
}

TEST(MatchSchemaTest, FieldSample) {
  const std::vector<std::pair<const google::protobuf::Descriptor*, Lines>> cases = {
      {FieldError::descriptor(),
       {"FieldError.field = 1 string json=field", "FieldError.message = 2 string json=message",
        "FieldError.params = 3 map<string, string> json=params", "FieldError.code = 4 string json=code"}},
      {Error::descriptor(),
       {"Error.code = 1 Status json=code", "Error.message = 2 string json=message",
        "Error.unprocessable = 3 UnprocessableDetails oneof details json=unprocessable"}},
      {Insights::descriptor(),
       {"Insights.computed_at = 1 google.protobuf.Timestamp json=computedAt", "Insights.emails = 2 int64 json=emails",
        "Insights.apple_idfas = 3 int64 json=appleIdfas", "Insights.google_gaids = 4 int64 json=googleGaids",
        "Insights.ipv4s = 5 int64 json=ipv4s", "Insights.ipv6s = 6 int64 json=ipv6s",
        "Insights.samsung_tifas = 7 int64 json=samsungTifas", "Insights.roku_ridas = 8 int64 json=rokuRidas",
        "Insights.amazon_afais = 9 int64 json=amazonAfais", "Insights.phone_numbers = 10 int64 json=phoneNumbers",
        "Insights.netids = 12 int64 json=netids", "Insights.postal_codes = 13 int64 json=postalCodes",
        "Insights.id5s = 14 int64 json=id5s", "Insights.utiqs = 15 int64 json=utiqs",
        "Insights.differential_privacy_threshold = 11 int32 json=differentialPrivacyThreshold"}},
      {RegisterPartnerReq::descriptor(),
       {"RegisterPartnerReq.public_key = 1 string json=publicKey", "RegisterPartnerReq.token = 2 string json=token"}},
      {CreateExternalMatchReq::descriptor(),
       {"CreateExternalMatchReq.match_uid = 1 string json=matchUid", "CreateExternalMatchReq.name = 2 string json=name",
        "CreateExternalMatchReq.description = 3 string json=description",
        "CreateExternalMatchReq.once = 4 ExternalMatchRefreshOnce oneof refresh_frequency json=once",
        "CreateExternalMatchReq.daily = 5 ExternalMatchRefreshDaily oneof refresh_frequency json=daily",
        "CreateExternalMatchReq.adhoc = 6 ExternalMatchRefreshAdhoc oneof refresh_frequency json=adhoc",
        "CreateExternalMatchReq.identifiers_filter = 17 repeated IdKind json=identifiersFilter",
        "CreateExternalMatchReq.transferred_traits = 18 repeated string json=transferredTraits",
        "CreateExternalMatchReq.audience = 19 CreateExternalMatchReq.Audience json=audience"}},
      {CreateExternalMatchReq::Audience::descriptor(),
       {"CreateExternalMatchReq.Audience.snowflake = 2 CreateExternalMatchReq.Audience.Snowflake oneof audience "
        "json=snowflake",
        "CreateExternalMatchReq.Audience.aws = 3 CreateExternalMatchReq.Audience.Aws oneof audience json=aws"}},
      {CreateExternalMatchReq::Audience::Snowflake::descriptor(),
       {"CreateExternalMatchReq.Audience.Snowflake.database = 1 string json=database",
        "CreateExternalMatchReq.Audience.Snowflake.schema = 2 string json=schema",
        "CreateExternalMatchReq.Audience.Snowflake.table = 3 string json=table"}},
      {CreateExternalMatchReq::Audience::Aws::descriptor(),
       {"CreateExternalMatchReq.Audience.Aws.s3_url = 1 string json=s3Url"}},
      {ExternalMatch::descriptor(),
       {"ExternalMatch.match_uid = 1 string json=matchUid", "ExternalMatch.name = 2 string json=name",
        "ExternalMatch.description = 3 string json=description",
        "ExternalMatch.results = 4 repeated ExternalMatchResult json=results",
        "ExternalMatch.transferred_traits = 5 repeated string json=transferredTraits",
        "ExternalMatch.trait_transfer_rename_map = 6 map<string, string> json=traitTransferRenameMap",
        "ExternalMatch.created_at = 7 google.protobuf.Timestamp json=createdAt",
        "ExternalMatch.state = 8 ExternalMatchState json=state"}},
      {RunExternalMatchRes::descriptor(),
       {"RunExternalMatchRes.match_result_uid = 1 string json=matchResultUid",
        "RunExternalMatchRes.endpoint = 2 string json=endpoint",
        "RunExternalMatchRes.server_certificate_pem = 3 string json=serverCertificatePem",
        "RunExternalMatchRes.error_msg = 4 string json=errorMsg",
        "RunExternalMatchRes.cleanroom_id = 5 string json=cleanroomId"}},
      {ExternalMatchResult::descriptor(),
       {"ExternalMatchResult.uid = 1 string json=uid", "ExternalMatchResult.state = 2 ExternalMatchResultState json=state",
        "ExternalMatchResult.error_msg = 3 string json=errorMsg",
        "ExternalMatchResult.insights = 4 Insights json=insights",
        "ExternalMatchResult.created_at = 5 google.protobuf.Timestamp json=createdAt",
        "ExternalMatchResult.updated_at = 6 google.protobuf.Timestamp json=updatedAt"}},
      {ArchiveExternalMatchReq::descriptor(), {"ArchiveExternalMatchReq.match_uid = 1 string json=matchUid"}},
  };
  for (const auto& [message, want] : cases) {
    EXPECT_THAT(pt::Fields(*message), ElementsAreArray(want)) << message->name();
  }
}

TEST(MatchWireTest, StatusNumbersAndUndeclaredValues) {
  Error e;
  ASSERT_TRUE(e.ParseFromString(Unhex("08 08")));
  EXPECT_EQ(e.code(), STATUS_FORBIDDEN);
  ASSERT_TRUE(e.ParseFromString(Unhex("08 02")));
  EXPECT_EQ(e.code(), STATUS_INTERNAL);
  ASSERT_TRUE(e.ParseFromString(Unhex("08 09")));
  EXPECT_EQ(static_cast<int>(e.code()), 9);
  EXPECT_EQ(Hex(e.SerializeAsString()), "08 09");
  EXPECT_EQ(e.details_case(), Error::DETAILS_NOT_SET);
  EXPECT_FALSE(e.has_unprocessable());
  EXPECT_EQ(Status_descriptor()->value(2)->name(), "STATUS_UNAUTHENTICATED");
  EXPECT_EQ(Status_descriptor()->value(2)->number(), 5);

  CreateExternalMatchReq req;
  ASSERT_TRUE(req.ParseFromString(Unhex("8a 01 01 0e")));
  ASSERT_EQ(req.identifiers_filter_size(), 1);
  EXPECT_EQ(req.identifiers_filter(0), 14);
  EXPECT_EQ(Hex(req.SerializeAsString()), "8a 01 01 0e");
}

TEST(MatchWireTest, InsightsWithoutThresholdAndNegativeThreshold) {
  Insights insights;
  insights.set_netids(1);
  insights.set_postal_codes(2);
  insights.set_id5s(3);
  insights.set_utiqs(4);
  EXPECT_EQ(Hex(insights.SerializeAsString()), "60 01 68 02 70 03 78 04");
  insights.set_differential_privacy_threshold(-1);
  Insights back;
  ASSERT_TRUE(back.ParseFromString(insights.SerializeAsString()));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(insights, back));
  EXPECT_EQ(back.differential_privacy_threshold(), -1);
}

TEST(MatchWireTest, ReservedAndUnusedNumbersStayAsUnknownFields) {
  RegisterPartnerReq partner;
  const std::string partner_hex = "0a 01 6b 18 01 22 01 78 28 02 30 03";
  ASSERT_TRUE(partner.ParseFromString(Unhex(partner_hex)));
  EXPECT_EQ(partner.public_key(), "k");
  EXPECT_EQ(partner.GetReflection()->GetUnknownFields(partner).field_count(), 4);
  EXPECT_EQ(Hex(partner.SerializeAsString()), partner_hex);

  CreateExternalMatchReq req;
  const std::string req_hex = "0a 01 6d 38 01 82 01 01 61";  // fields 1, 7 and 16
  ASSERT_TRUE(req.ParseFromString(Unhex(req_hex)));
  EXPECT_EQ(req.GetReflection()->GetUnknownFields(req).field_count(), 2);
  EXPECT_EQ(Hex(req.SerializeAsString()), req_hex);
}

TEST(MatchWireTest, RefreshFrequencyAndAudience) {
  CreateExternalMatchReq adhoc;
  adhoc.mutable_adhoc();
  EXPECT_EQ(Hex(adhoc.SerializeAsString()), "32 00");
  CreateExternalMatchReq back;
  ASSERT_TRUE(back.ParseFromString(adhoc.SerializeAsString()));
  EXPECT_EQ(back.refresh_frequency_case(), CreateExternalMatchReq::kAdhoc);
  EXPECT_FALSE(back.has_once());
  EXPECT_FALSE(back.has_daily());

  // once (4), then daily (5).
  ASSERT_TRUE(back.ParseFromString(Unhex("22 00 2a 00")));
  EXPECT_EQ(back.refresh_frequency_case(), CreateExternalMatchReq::kDaily);

  // An audience with no source is valid and kept.
  CreateExternalMatchReq empty_audience;
  empty_audience.mutable_audience();
  EXPECT_EQ(Hex(empty_audience.SerializeAsString()), "9a 01 00");
  ASSERT_TRUE(back.ParseFromString(empty_audience.SerializeAsString()));
  EXPECT_TRUE(back.has_audience());
  EXPECT_EQ(back.audience().audience_case(), CreateExternalMatchReq::Audience::AUDIENCE_NOT_SET);
}

TEST(MatchWireTest, IdentifierFilterIsPackedAndReadEitherWay) {
  CreateExternalMatchReq req;
  req.add_identifiers_filter(ID_KIND_EMAIL_HASH);
  req.add_identifiers_filter(ID_KIND_ID5);
  EXPECT_EQ(Hex(req.SerializeAsString()), "8a 01 02 01 0c");
  CreateExternalMatchReq unpacked;
  ASSERT_TRUE(unpacked.ParseFromString(Unhex("88 01 01 88 01 0c")));
  EXPECT_EQ(unpacked.SerializeAsString(), req.SerializeAsString());
}

TEST(MatchWireTest, MapEntryWithoutValueReadsAsEmptyText) {
  ExternalMatch match;
  EXPECT_EQ(Hex(match.SerializeAsString()), "");
  ASSERT_TRUE(match.ParseFromString(Unhex("32 03 0a 01 6b")));
  ASSERT_EQ(match.trait_transfer_rename_map_size(), 1);
  EXPECT_EQ(match.trait_transfer_rename_map().at("k"), "");
}

TEST(MatchJsonTest, Forms) {
  Error e;
  e.set_code(STATUS_UNPROCESSABLE);
  FieldError* f = e.mutable_unprocessable()->add_fields();
  f->set_field("name");
  (*f->mutable_params())["max"] = "10";
  auto json = corvane::lib::protojson::PrintCompact(e);
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  EXPECT_EQ(*json,
            R"({"code":"STATUS_UNPROCESSABLE","unprocessable":{"fields":[{"field":"name","params":{"max":"10"}}]}})");

  Insights insights;
  insights.set_emails(5);
  insights.set_differential_privacy_threshold(0);
  insights.set_utiqs(1);
  insights.set_differential_privacy_threshold(3);
  EXPECT_EQ(corvane::lib::protojson::PrintCompact(insights).value_or("?"),
            R"({"emails":"5","utiqs":"1","differential_privacy_threshold":3})");

  CreateExternalMatchReq req;
  req.add_identifiers_filter(ID_KIND_IPV4);
  req.add_identifiers_filter(static_cast<IdKind>(14));
  req.mutable_adhoc();
  EXPECT_EQ(corvane::lib::protojson::PrintCompact(req).value_or("?"),
            R"({"adhoc":{},"identifiers_filter":["ID_KIND_IPV4",14]})");
}

}  // namespace
}  // namespace match::v1
