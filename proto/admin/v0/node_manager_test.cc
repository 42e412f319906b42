// The version-0 admin service (admin.NodeManager) as the program calls it: its
// file, imports and methods in order, one of them deprecated.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include "lib/prototest/descriptor_facts.h"

namespace {

using google::protobuf::util::MessageDifferencer;

TEST(NodeManagerV0Descriptor, ListsTheMethodsInOrderWithOneDeprecated) {
  const auto* file = corvane::lib::prototest::GeneratedFile("admin/v0/node_manager.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "admin");
  EXPECT_EQ(file->message_type_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  ASSERT_EQ(file->service_count(), 1);
  EXPECT_EQ(file->service(0)->full_name(), "admin.NodeManager");
  EXPECT_EQ(file->service(0)->options().ByteSizeLong(), 0u);
  EXPECT_EQ(corvane::lib::prototest::Imports(*file),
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
  EXPECT_EQ(corvane::lib::prototest::Methods(*file), methods);
  // Only the deprecated mark is an option; no method carries anything else.
  for (int i = 0; i < file->service(0)->method_count(); ++i) {
    const auto* method = file->service(0)->method(i);
    google::protobuf::MethodOptions only_deprecated;
    if (method->name() == "GetSourceInsights") only_deprecated.set_deprecated(true);
    EXPECT_TRUE(MessageDifferencer::Equals(method->options(), only_deprecated)) << method->name();
  }
}

}  // namespace
