// The version-0 binding against the fake node on 127.0.0.1: the service's
// method table, unary calls through the one call helper (replies, status
// errors with details, the context's deadline and cancellation, a caller's
// own set-up) and the profile stream.
#include "client/admin/call.h"
#include "client/admin/call_v0.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "admin/v0/accounts.pb.h"
#include "admin/v0/settings.pb.h"
#include "admin/v0/sources.pb.h"
#include "google/rpc/error_details.pb.h"
#include "google/rpc/status.pb.h"
#include "lib/prototest/descriptor_facts.h"
#include "tests/fakenode/fake_node.h"
#include "client/admin/node/node_client.h"
#include "lib/authenticators/token_source.h"
#include "lib/context/context.h"
#include "tests/fakenode/push_source.h"

namespace corvane::client::admin {
namespace {

namespace errors = lib::errors;
namespace fake = tests::fakenode;
using google::protobuf::util::MessageDifferencer;

TEST(NodeManagerV0Descriptor, ListsTheMethodsInOrderWithOneDeprecated) {
  const auto* file = lib::prototest::GeneratedFile("admin/v0/node_manager.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "admin");
  EXPECT_EQ(file->message_type_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  ASSERT_EQ(file->service_count(), 1);
  EXPECT_EQ(file->service(0)->full_name(), "admin.NodeManager");
  EXPECT_EQ(file->service(0)->options().ByteSizeLong(), 0u);
  EXPECT_EQ(lib::prototest::Imports(*file),
            (std::vector<std::string>{
                "admin/v0/account_notification_settings.proto", "admin/v0/accounts.proto",
                "admin/v0/audiences.proto", "admin/v0/cleanrooms.proto", "admin/v0/destinations.proto",
                "admin/v0/export_configurations.proto", "admin/v0/exports.proto", "admin/v0/file_uploads.proto",
                "admin/v0/insights.proto", "admin/v0/labels.proto", "admin/v0/match_results.proto",
                "admin/v0/matches.proto", "admin/v0/notifications.proto", "admin/v0/partners.proto",
                "admin/v0/privacy.proto", "admin/v0/roles.proto", "admin/v0/settings.proto",
                "admin/v0/sources.proto", "admin/v0/trait_schemas.proto", "google/protobuf/empty.proto"}));
  const std::vector<std::string> methods = {
      "NodeManager.GetCurrentAccount: GetCurrentAccountRequest -> Account",
      "NodeManager.UpdateCurrentUser: UpdateCurrentUserRequest -> Account",
      "NodeManager.ResendInvite: ResendInviteRequest -> google.protobuf.Empty",
      "NodeManager.ListAccounts: ListAccountsRequest -> ListAccountsResponse",
      "NodeManager.ListServiceAccountKey: ListServiceAccountKeyRequest -> ListServiceAccountKeyResponse",
      "NodeManager.PerformAccountsAction: PerformAccountsActionRequest -> google.protobuf.Empty",
      "NodeManager.GetAccount: GetAccountRequest -> Account",
      "NodeManager.CreateAccount: CreateAccountRequest -> Account",
      "NodeManager.UpdateAccount: UpdateAccountRequest -> Account",
      "NodeManager.DeleteAccount: DeleteAccountRequest -> google.protobuf.Empty",
      "NodeManager.CreateServiceAccountKey: CreateServiceAccountKeyRequest -> ServiceAccountKey",
      "NodeManager.DeleteServiceAccountKey: DeleteServiceAccountKeyRequest -> google.protobuf.Empty",
      "NodeManager.GetAccountNotificationSettings: google.protobuf.Empty -> AccountNotificationSettings",
      "NodeManager.UpdateAccountNotificationSettings: AccountNotificationSettings -> AccountNotificationSettings",
      "NodeManager.CreateSource: CreateSourceRequest -> Source",
      "NodeManager.GetSource: GetSourceRequest -> Source",
      "NodeManager.UpdateSource: UpdateSourceRequest -> Source",
      "NodeManager.ListSources: ListSourcesRequest -> ListSourcesResponse",
      "NodeManager.ListSourceIngestions: ListSourceIngestionsRequest -> ListSourceIngestionsResponse",
      "NodeManager.GetSourceIngestion: GetSourceIngestionRequest -> SourceIngestion",
      "NodeManager.ListSourceIngestionFieldsStatistics: ListSourceIngestionFieldsStatisticsRequest -> ListSourceIngestionFieldsStatisticsResponse",
      "NodeManager.ListSourceIngestionFieldsStatisticsErrors: ListSourceIngestionFieldsStatisticsErrorsRequest -> ListSourceIngestionFieldsStatisticsErrorsResponse",
      "NodeManager.DeleteSource: DeleteSourceRequest -> Source",
      "NodeManager.UndeleteSource: UndeleteSourceRequest -> Source",
      "NodeManager.TruncateSource: TruncateSourceRequest -> Source",
      "NodeManager.PushSource: PushSourceRequest -> PushSourceResponse",
      "NodeManager.PauseSource: PauseSourceRequest -> Source",
      "NodeManager.ResumeSource: ResumeSourceRequest -> Source",
      "NodeManager.IngestSource: IngestSourceRequest -> IngestSourceResponse",
      "NodeManager.RetrySourceIngestions: RetrySourceIngestionsRequest -> google.protobuf.Empty",
      "NodeManager.PushSourceStream: stream StreamingPushSourceRequest -> stream StreamingPushSourceResponse",
      "NodeManager.ClaimUploadUrl: ClaimUploadUrlRequest -> ClaimUploadUrlResponse",
      "NodeManager.CreateAudience: CreateAudienceRequest -> Audience",
      "NodeManager.GetAudience: GetAudienceRequest -> Audience",
      "NodeManager.UpdateAudience: UpdateAudienceRequest -> Audience",
      "NodeManager.ListAudiences: ListAudiencesRequest -> ListAudiencesResponse",
      "NodeManager.ArchiveAudience: ArchiveAudienceRequest -> ArchiveAudienceResponse",
      "NodeManager.CreateLabel: CreateLabelRequest -> Label",
      "NodeManager.GetLabel: GetLabelRequest -> Label",
      "NodeManager.UpdateLabel: UpdateLabelRequest -> Label",
      "NodeManager.ListLabels: ListLabelsRequest -> ListLabelsResponse",
      "NodeManager.DeleteLabel: DeleteLabelRequest -> google.protobuf.Empty",
      "NodeManager.CreateDSR: CreateDSRRequest -> CreateDSRResponse",
      "NodeManager.ListDSRs: ListDSRsRequest -> ListDSRsResponse",
      "NodeManager.GetSettings: GetSettingsRequest -> Settings",
      "NodeManager.UpdateSettings: Settings -> Settings",
      "NodeManager.Upsell: google.protobuf.Empty -> google.protobuf.Empty",
      "NodeManager.RequestUid2TokenSupport: google.protobuf.Empty -> google.protobuf.Empty",
      "NodeManager.RequestCapability: CapabilityRequest -> google.protobuf.Empty",
      "NodeManager.RequestPrivateIDSupport: google.protobuf.Empty -> google.protobuf.Empty",
      "NodeManager.DisableNode: google.protobuf.Empty -> DisableNodeResponse",
      "NodeManager.LookupPartner: LookupPartnerRequest -> LookupPartnerResponse",
      "NodeManager.GetPartner: GetPartnerRequest -> Partner",
      "NodeManager.UpdatePartner: UpdatePartnerRequest -> Partner",
      "NodeManager.ListPartners: ListPartnersRequest -> ListPartnersResponse",
      "NodeManager.DeletePartner: DeletePartnerRequest -> google.protobuf.Empty",
      "NodeManager.ConnectPartner: ConnectPartnerRequest -> Partner",
      "NodeManager.CancelPartner: CancelPartnerRequest -> google.protobuf.Empty",
      "NodeManager.ApprovePartner: ApprovePartnerRequest -> google.protobuf.Empty",
      "NodeManager.RejectPartner: RejectPartnerRequest -> google.protobuf.Empty",
      "NodeManager.DisconnectPartner: DisconnectPartnerRequest -> google.protobuf.Empty",
      "NodeManager.CreateInitToken: CreateExternalInitTokenRequest -> CreateExternalInitTokenResponse",
      "NodeManager.ResendInitToken: ResendPartnerInitTokenRequest -> ResendPartnerInitTokenResponse",
      "NodeManager.GetInitToken: GetInitTokenRequest -> GetInitTokenResponse",
      "NodeManager.GetPartnerMetadata: GetPartnerMetadataRequest -> GetPartnerMetadataResponse",
      "NodeManager.ListPrivacyTransactions: ListPrivacyTransactionsRequest -> ListPrivacyTransactionsResponse",
      "NodeManager.PrivacyTransactionsDailySummary: PrivacyTransactionsDailySummaryRequest -> PrivacyTransactionsDailySummaryResponse",
      "NodeManager.TraitTransferInvite: TraitTransferInviteRequest -> TraitTransferInviteResponse",
      "NodeManager.CreatePartnershipConnector: CreatePartnershipConnectorRequest -> PartnershipConnector",
      "NodeManager.GetPartnershipConnector: GetPartnershipConnectorRequest -> PartnershipConnector",
      "NodeManager.ListMatches: ListMatchesRequest -> ListMatchesResponse",
      "NodeManager.GetMatch: GetMatchRequest -> Match",
      "NodeManager.ResumeMatch: ResumeMatchRequest -> google.protobuf.Empty",
      "NodeManager.PauseMatch: PauseMatchRequest -> google.protobuf.Empty",
      "NodeManager.LockMatch: LockMatchRequest -> google.protobuf.Empty",
      "NodeManager.UnlockMatch: UnlockMatchRequest -> google.protobuf.Empty",
      "NodeManager.ArchiveMatch: ArchiveMatchRequest -> google.protobuf.Empty",
      "NodeManager.CreateMatchBatch: CreateMatchBatchRequest -> CreateMatchBatchResponse",
      "NodeManager.RunMatch: RunMatchRequest -> google.protobuf.Empty",
      "NodeManager.ListMatchResults: ListMatchResultsRequest -> ListMatchResultsResponse",
      "NodeManager.CreateDestination: CreateDestinationRequest -> Destination",
      "NodeManager.StartOAuthDestination: StartOAuthDestinationRequest -> StartOAuthDestinationResponse",
      "NodeManager.FinishOAuthDestination: FinishOAuthDestinationRequest -> FinishOAuthDestinationResponse",
      "NodeManager.GetDestination: GetDestinationRequest -> Destination",
      "NodeManager.UpdateDestination: UpdateDestinationRequest -> Destination",
      "NodeManager.ListDestinations: ListDestinationsRequest -> ListDestinationsResponse",
      "NodeManager.ArchiveDestination: ArchiveDestinationRequest -> google.protobuf.Empty",
      "NodeManager.ListS3Regions: ListS3RegionsRequest -> ListS3RegionsResponse",
      "NodeManager.ListMetaAdsDatasets: ListMetaAdsDatasetsRequest -> ListMetaAdsDatasetsResponse",
      "NodeManager.ListExports: ListExportsRequest -> ListExportsResponse",
      "NodeManager.CreateExportConfiguration: CreateExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.GetExportConfiguration: GetExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.ListExportConfigurations: ListExportConfigurationsRequest -> ListExportConfigurationsResponse",
      "NodeManager.DeleteExportConfiguration: DeleteExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.UndeleteExportConfiguration: UndeleteExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.PauseExportConfiguration: PauseExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.ResumeExportConfiguration: ResumeExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.UpdateExportConfiguration: UpdateExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.RunNowExportConfiguration: RunNowExportConfigurationRequest -> ExportConfiguration",
      "NodeManager.CreateTraitSchema: CreateTraitSchemaRequest -> TraitSchema",
      "NodeManager.BatchCreateTraitSchemas: BatchCreateTraitSchemasRequest -> BatchCreateTraitSchemasResponse",
      "NodeManager.UpdateTraitSchema: UpdateTraitSchemaRequest -> TraitSchema",
      "NodeManager.GetTraitSchema: GetTraitSchemaRequest -> TraitSchema",
      "NodeManager.ListTraitSchemas: ListTraitSchemasRequest -> ListTraitSchemasResponse",
      "NodeManager.DeleteTraitSchema: DeleteTraitSchemaRequest -> google.protobuf.Empty",
      "NodeManager.BatchDeleteTraitSchemas: BatchDeleteTraitSchemasRequest -> BatchDeleteTraitSchemasResponse",
      "NodeManager.ListNotifications: ListNotificationsRequest -> ListNotificationsResponse",
      "NodeManager.UpdateNotificationStatus: UpdateNotificationStatusRequest -> Notification",
      "NodeManager.UpdateBatchNotificationStatus: UpdateBatchNotificationStatusRequest -> google.protobuf.Empty",
      "NodeManager.GetAudienceInsights: GetAudienceInsightsRequest -> GetAudienceInsightsResponse",
      "NodeManager.GetMatchInsights: GetMatchInsightsRequest -> GetMatchInsightsResponse",
      "NodeManager.GetSourceInsights: GetSourceInsightsRequest -> GetSourceInsightsResponse deprecated",
      "NodeManager.GetUniverseInsights: GetUniverseInsightsRequest -> GetUniverseInsightsResponse",
      "NodeManager.CreateCleanroom: CreateCleanroomRequest -> Cleanroom",
      "NodeManager.BatchCreateCleanrooms: BatchCreateCleanroomsRequest -> BatchCreateCleanroomsResponse",
      "NodeManager.StartCleanroom: StartCleanroomRequest -> Cleanroom",
      "NodeManager.GetCleanroom: GetCleanroomRequest -> Cleanroom",
      "NodeManager.ListCleanrooms: ListCleanroomsRequest -> ListCleanroomsResponse",
      "NodeManager.UpdateCleanroom: UpdateCleanroomRequest -> Cleanroom",
      "NodeManager.DeleteCleanroom: DeleteCleanroomRequest -> google.protobuf.Empty",
      "NodeManager.ArchiveCleanroom: ArchiveCleanroomRequest -> Cleanroom",
      "NodeManager.AcceptCleanroomInvite: AcceptCleanroomInviteRequest -> Cleanroom",
      "NodeManager.RejectCleanroomInvite: RejectCleanroomInviteRequest -> Cleanroom",
      "NodeManager.CloseCleanroom: CloseCleanroomRequest -> Cleanroom",
      "NodeManager.CleanroomDataUpload: CleanroomDataUploadRequest -> Cleanroom",
      "NodeManager.GetCleanroomPrivacyCost: GetCleanroomPrivacyCostRequest -> GetCleanroomPrivacyCostResponse",
      "NodeManager.ShareCleanroomResult: ShareCleanroomResultRequest -> ShareCleanroomResultResponse",
      "NodeManager.CreateRole: CreateRoleRequest -> Role",
      "NodeManager.UpdateRole: UpdateRoleRequest -> Role",
      "NodeManager.GetRole: GetRoleRequest -> Role",
      "NodeManager.ListRoles: ListRolesRequest -> ListRolesResponse",
      "NodeManager.DeleteRole: DeleteRoleRequest -> google.protobuf.Empty",
      "NodeManager.ListPermissions: ListPermissionsRequest -> ListPermissionsResponse",
  };
  EXPECT_EQ(lib::prototest::Methods(*file), methods);
  // Only the deprecated mark is an option; no method carries anything else.
  for (int i = 0; i < file->service(0)->method_count(); ++i) {
    const auto* method = file->service(0)->method(i);
    google::protobuf::MethodOptions only_deprecated;
    if (method->name() == "GetSourceInsights") only_deprecated.set_deprecated(true);
    EXPECT_TRUE(MessageDifferencer::Equals(method->options(), only_deprecated)) << method->name();
  }
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = fake::FakeNode::Start();
    ASSERT_TRUE(node.has_value()) << node.error().Message();
    node_ = std::move(*node);
    v0_ = NewNodeManagerClient(node_->NewChannel());
  }

  std::unique_ptr<fake::FakeNode> node_;
  std::unique_ptr<NodeManagerV0> v0_;
  lib::context::Context ctx_;  // no deadline, never cancelled
};

TEST_F(BindingTest, UnaryCallReturnsTheScriptedReplyAndSendsTheRequestAsGiven) {
  ::admin::Account account;
  account.set_id(7);
  account.set_name("Ada");
  account.set_email("ada@example.com");
  node_->Push("/admin.NodeManager/GetAccount", fake::Reply::Of(account));
  ::admin::GetAccountRequest request;
  request.set_id(7);

  errors::Result<::admin::Account> got = Call(ctx_, *v0_, &NodeManagerV0::GetAccount, request);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(MessageDifferencer::Equals(*got, account)) << got->DebugString();

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/admin.NodeManager/GetAccount");
  ASSERT_NE(calls[0].Request<::admin::GetAccountRequest>(), nullptr);
  EXPECT_TRUE(MessageDifferencer::Equals(*calls[0].Request<::admin::GetAccountRequest>(), request));
}

TEST_F(BindingTest, UnaryCallsWithoutScriptGetAnEmptyResponseOfTheirType) {
  // Methods whose types are not named after them: Settings in and out, Empty in.
  ::admin::Settings settings;
  settings.set_organization("node");
  errors::Result<::admin::Settings> updated = Call(ctx_, *v0_, &NodeManagerV0::UpdateSettings, settings);
  ASSERT_TRUE(updated.has_value()) << updated.error().Message();
  EXPECT_EQ(updated->ByteSizeLong(), 0u);
  errors::Result<::admin::DisableNodeResponse> disabled =
      Call(ctx_, *v0_, &NodeManagerV0::DisableNode, google::protobuf::Empty());
  ASSERT_TRUE(disabled.has_value()) << disabled.error().Message();

  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_NE(calls[0].Request<::admin::Settings>(), nullptr);
  EXPECT_EQ(calls[0].Request<::admin::Settings>()->organization(), "node");
  EXPECT_EQ(calls[1].method, "/admin.NodeManager/DisableNode");
  EXPECT_NE(calls[1].Request<google::protobuf::Empty>(), nullptr);
}

TEST_F(BindingTest, StatusErrorArrivesWithItsCodeMessageAndDetails) {
  google::rpc::BadRequest bad_request;
  auto* violation = bad_request.add_field_violations();
  violation->set_field("id");
  violation->set_description("no such account");
  node_->Push("/admin.NodeManager/GetAccount",
              fake::Reply::Error(fake::StatusWithDetails(grpc::StatusCode::NOT_FOUND, "x", {&bad_request})));

  errors::Result<::admin::Account> got = Call(ctx_, *v0_, &NodeManagerV0::GetAccount, ::admin::GetAccountRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "rpc error: code = NotFound desc = x");
  EXPECT_EQ(errors::GetCode(got.error()), errors::Code::kNotFound);
  std::optional<grpc::Status> status = errors::StatusOf(got.error());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(status->error_message(), "x");
  google::rpc::Status details;
  ASSERT_TRUE(details.ParseFromString(status->error_details()));
  ASSERT_EQ(details.details_size(), 1);
  google::rpc::BadRequest got_bad_request;
  ASSERT_TRUE(details.details(0).UnpackTo(&got_bad_request));
  EXPECT_TRUE(MessageDifferencer::Equals(got_bad_request, bad_request));
}

TEST_F(BindingTest, TheContextsDeadlineBecomesTheCallsDeadline) {
  auto [ctx, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(30));
  ASSERT_TRUE(Call(ctx, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest()));
  cancel();
  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].deadline.has_value());
  EXPECT_LT(std::chrono::abs(*calls[0].deadline - *ctx.Deadline()), std::chrono::seconds(1));
}

TEST_F(BindingTest, AHangingCallEndsWhenTheContextEnds) {
  struct Case {
    bool cancel;  // else the deadline passes
    errors::Code want;
  };
  for (const Case& c : {Case{true, errors::Code::kCanceled}, Case{false, errors::Code::kDeadlineExceeded}}) {
    node_->Push("/admin.NodeManager/GetCurrentAccount", fake::Reply::Hang());
    auto [ctx, cancel] = c.cancel ? lib::context::WithCancel(ctx_)
                                  : lib::context::WithTimeout(ctx_, std::chrono::milliseconds(200));
    std::jthread canceller;
    if (c.cancel) {
      canceller = std::jthread([&, cancel = cancel] {
        node_->WaitForCalls([](const auto& calls) { return !calls.empty() && !calls.back().requests.empty(); });
        cancel();
      });
    }
    errors::Result<::admin::Account> got =
        Call(ctx, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(errors::GetCode(got.error()), c.want) << got.error().Message();
    EXPECT_EQ(got.error().Message(), c.cancel ? "rpc error: code = Canceled desc = context canceled"
                                              : "rpc error: code = DeadlineExceeded desc = context deadline exceeded");
    ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.back().done; }));
    EXPECT_EQ(node_->Calls().back().client_end, fake::ClientEnd::kCancelled);
    cancel();
  }

  // A context that has already ended (a timeout of zero) fails the call at once.
  auto [expired, cancel] = lib::context::WithTimeout(ctx_, std::chrono::seconds(0));
  errors::Result<::admin::Account> got =
      Call(expired, *v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(errors::GetCode(got.error()), errors::Code::kDeadlineExceeded);
  cancel();
}

// A set-up's scope, which counts how many are alive.
struct CountedScope {
  explicit CountedScope(int* live) : live(live) { ++*live; }
  CountedScope(CountedScope&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
  ~CountedScope() {
    if (live != nullptr) --*live;
  }
  int* live;
};

TEST_F(BindingTest, ACallersSetupPreparesTheCallKeepsItsScopeToTheEndOrFailsTheCall) {
  int live = 0;
  int live_during_reply = -1;
  node_->SetResponder("/admin.NodeManager/GetCurrentAccount", [&](const google::protobuf::Message&) {
    live_during_reply = live;
    return fake::Reply{};
  });
  auto setup = [&](grpc::ClientContext* call) -> errors::Result<CountedScope> {
    call->AddMetadata("authorization", "Bearer t0k3n");
    return CountedScope(&live);
  };
  ASSERT_TRUE(Call(*v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), setup));
  EXPECT_EQ(live_during_reply, 1);
  EXPECT_EQ(live, 0);
  ASSERT_EQ(node_->Calls().size(), 1u);
  EXPECT_EQ(node_->Calls()[0].Headers("authorization"), std::vector<std::string>{"Bearer t0k3n"});

  // A set-up that fails: its error, unchanged, and nothing reaches the node.
  errors::Error no_token = errors::New("missing authentication information, please log in");
  auto failing = [&](grpc::ClientContext*) -> errors::Result<CountedScope> { return errors::Fail(no_token); };
  auto got = Call(*v0_, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), failing);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), no_token);
  auto stream = OpenStream(*v0_, &NodeManagerV0::PushSourceStream, failing);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), no_token);
  EXPECT_EQ(node_->Calls().size(), 1u);
}

TEST_F(BindingTest, CallsOverTheAdminConnectionCarryItsTokenTraceHeaderAndGzip) {
  auto tokens = std::make_shared<lib::authenticators::TokenSourceFn>([](const lib::context::Context&) -> errors::Result<std::string> {
    return std::string("t0k3n");
  });
  NodeClientOptions options;
  options.insecure = true;
  auto node = NodeClient::New(node_->grpc_target(), tokens, options);
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  std::unique_ptr<NodeManagerV0> v0 = NewNodeManagerClient((*node)->channel());
  auto prepare = [&](grpc::ClientContext* call) { return (*node)->PrepareCall(ctx_, call); };

  ASSERT_TRUE(Call(*v0, &NodeManagerV0::GetCurrentAccount, ::admin::GetCurrentAccountRequest(), prepare));
  auto calls = node_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Headers("authorization"), std::vector<std::string>{"Bearer t0k3n"});
  EXPECT_EQ(calls[0].Headers("sentry-trace").size(), 1u);
  EXPECT_EQ(calls[0].encoding, "gzip");
}

::admin::StreamingPushSourceRequest OpenRequest(int source) {
  ::admin::StreamingPushSourceRequest request;
  request.mutable_sourceid()->set_id(source);
  return request;
}

::admin::StreamingPushSourceRequest Batch(const std::string& id) {
  ::admin::StreamingPushSourceRequest request;
  request.mutable_profiles()->add_profiles()->set_id(id);
  return request;
}

TEST_F(BindingTest, OpeningTheStreamSendsNothingUntilTheFirstSend) {
  auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(stream.has_value());
  // The node sees the call open with no message yet.
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1; }));
  EXPECT_TRUE(node_->Calls()[0].requests.empty());
  EXPECT_EQ(node_->Calls()[0].method, "/admin.NodeManager/PushSourceStream");

  // The first message it receives is the first one sent.
  ASSERT_FALSE((*stream)->Send(OpenRequest(42)));
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  const auto* first = node_->Calls()[0].Request<::admin::StreamingPushSourceRequest>(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->sourceid().id(), 42);

  ASSERT_FALSE((*stream)->CloseSend());
  errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF()));
  EXPECT_FALSE((*stream)->Finish());
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kHalfClosed);
  EXPECT_EQ(node_->Calls()[0].requests.size(), 1u);
}

TEST_F(BindingTest, AfterTheNodeEndsTheStreamRecvGivesEndOfStreamAndFinishTheStatus) {
  struct Case {
    grpc::Status status;
    std::string want;  // "" for no error
  };
  for (const Case& c : {Case{grpc::Status::OK, ""},
                        Case{grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "slow down"),
                             "rpc error: code = ResourceExhausted desc = slow down"}}) {
    fake::StreamScript script;
    script.end_after = 1;
    script.status = c.status;
    node_->PushStream(fake::kPushSourceStream, script);
    auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
    ASSERT_TRUE(stream.has_value());
    ASSERT_FALSE((*stream)->Send(OpenRequest(1)));
    errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
    ASSERT_FALSE(end.has_value());
    EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF()));
    EXPECT_EQ((*stream)->Finish().Message(), c.want);
  }
}

TEST_F(BindingTest, OneThreadSendsTenThousandMessagesWhileAnotherReceivesAndNoneIsLost) {
  constexpr int kMessages = 10000;
  fake::StreamScript script;
  script.on_message = [](const google::protobuf::Message&, size_t index) {
    ::admin::StreamingPushSourceResponse response;
    response.mutable_stats()->set_accepted(static_cast<int>(index));
    return std::vector<fake::MessagePtr>{fake::Share(std::move(response))};
  };
  node_->PushStream(fake::kPushSourceStream, script);
  auto opened = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(opened.has_value());
  PushSourceStream& stream = **opened;

  std::vector<int> received;
  errors::Error recv_end;
  std::jthread receiver([&] {
    for (;;) {
      auto response = stream.Recv();
      if (!response) {
        recv_end = response.error();
        return;
      }
      received.push_back(response->stats().accepted());
    }
  });
  errors::Error send_error;
  std::jthread sender([&] {
    for (int i = 0; i < kMessages && !send_error; ++i) send_error = stream.Send(Batch("e:" + std::to_string(i)));
    if (!send_error) send_error = stream.CloseSend();
  });
  sender.join();
  receiver.join();
  EXPECT_FALSE(send_error) << send_error.Message();
  EXPECT_TRUE(errors::Is(recv_end, errors::ErrEOF()));
  EXPECT_FALSE(stream.Finish());

  ASSERT_EQ(received.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(received[i], i);
  auto call = node_->Calls()[0];
  ASSERT_EQ(call.requests.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(call.Request<::admin::StreamingPushSourceRequest>(i)->profiles().profiles(0).id(),
              "e:" + std::to_string(i));
  }
}

TEST_F(BindingTest, DroppingAStreamBeforeFinishCancelsIt) {
  {
    auto stream = OpenStream(ctx_, *v0_, &NodeManagerV0::PushSourceStream);
    ASSERT_TRUE(stream.has_value());
    ASSERT_FALSE((*stream)->Send(OpenRequest(3)));
    ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  }
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kCancelled);
}

TEST_F(BindingTest, EndingTheContextEndsTheStream) {
  auto [ctx, cancel] = lib::context::WithCancel(ctx_);
  auto stream = OpenStream(ctx, *v0_, &NodeManagerV0::PushSourceStream);
  ASSERT_TRUE(stream.has_value());
  ASSERT_FALSE((*stream)->Send(OpenRequest(9)));
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls.size() == 1 && calls[0].requests.size() == 1; }));
  cancel();
  errors::Result<::admin::StreamingPushSourceResponse> end = (*stream)->Recv();
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(errors::Is(end.error(), errors::ErrEOF()));
  EXPECT_EQ(errors::GetCode((*stream)->Finish()), errors::Code::kCanceled);
  ASSERT_TRUE(node_->WaitForCalls([](const auto& calls) { return calls[0].done; }));
  EXPECT_EQ(node_->Calls()[0].client_end, fake::ClientEnd::kCancelled);
}

}  // namespace
}  // namespace corvane::client::admin
