// Checks the node manager's service against its catalogue: the 244 methods in
// declaration order with their request and response messages, the one client
// stream, and the options that some methods declare (long-running operation
// types, HTTP bindings, method signatures, deprecation).
#include <string>
#include <string_view>
#include <vector>

#include <google/api/annotations.pb.h>
#include <google/api/client.pb.h>
#include <google/api/http.pb.h>
#include <google/longrunning/operations.pb.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "admin/v1/node_manager_service.pb.h"

namespace corvane::admin::v1alpha {
namespace {

namespace pb = ::google::protobuf;

constexpr std::string_view kPackage = "corvane.admin.v1alpha.";

std::string Strip(std::string_view full_name) {
  if (full_name.starts_with(kPackage)) full_name.remove_prefix(kPackage.size());
  return std::string(full_name);
}

enum Streaming { kUnary, kClientStream };

struct Rpc {
  std::string name;
  std::string request;   // relative to the package, or a full name of another package
  std::string response;
  Streaming streaming;
};

// The catalogue, in service order.
const std::vector<Rpc>& Catalogue() {
  static const std::vector<Rpc> rpcs = {
    {"GetSource", "GetSourceRequest", "Source", kUnary},
    {"ListSources", "ListSourcesRequest", "ListSourcesResponse", kUnary},
    {"ListSourceInsights", "ListSourceInsightsRequest", "ListSourceInsightsResponse", kUnary},
    {"ListSourceTraitInsights", "ListSourceTraitInsightsRequest", "ListSourceTraitInsightsResponse", kUnary},
    {"CreateSource", "CreateSourceRequest", "Source", kUnary},
    {"UpdateSource", "UpdateSourceRequest", "Source", kUnary},
    {"BatchUpdateSources", "BatchUpdateSourcesRequest", "BatchUpdateSourcesResponse", kUnary},
    {"DeleteSource", "DeleteSourceRequest", "Source", kUnary},
    {"UndeleteSource", "UndeleteSourceRequest", "Source", kUnary},
    {"GetConnector", "GetConnectorRequest", "Connector", kUnary},
    {"ListConnectors", "ListConnectorsRequest", "ListConnectorsResponse", kUnary},
    {"CreateConnector", "CreateConnectorRequest", "Connector", kUnary},
    {"UpdateConnector", "UpdateConnectorRequest", "Connector", kUnary},
    {"DeleteConnector", "DeleteConnectorRequest", "google.protobuf.Empty", kUnary},
    {"TestConnector", "TestConnectorRequest", "TestConnectorResponse", kUnary},
    {"GetPartnershipSettings", "GetPartnershipSettingsRequest", "PartnershipSettings", kUnary},
    {"UpdatePartnershipSettings", "UpdatePartnershipSettingsRequest", "PartnershipSettings", kUnary},
    {"GetGraphInsightsSettings", "GetGraphInsightsSettingsRequest", "GraphInsightsSettings", kUnary},
    {"UpdateGraphInsightsSettings", "UpdateGraphInsightsSettingsRequest", "GraphInsightsSettings", kUnary},
    {"GetEdgeSettings", "GetEdgeSettingsRequest", "EdgeSettings", kUnary},
    {"UpdateEdgeSettings", "UpdateEdgeSettingsRequest", "EdgeSettings", kUnary},
    {"ListAwsRegions", "ListAwsRegionsRequest", "ListAwsRegionsResponse", kUnary},
    {"GetIdentifierType", "GetIdentifierTypeRequest", "IdentifierType", kUnary},
    {"ListIdentifierTypes", "ListIdentifierTypesRequest", "ListIdentifierTypesResponse", kUnary},
    {"UpdateIdentifierType", "UpdateIdentifierTypeRequest", "IdentifierType", kUnary},
    {"BatchUpdateIdentifierTypes", "BatchUpdateIdentifierTypesRequest",
     "BatchUpdateIdentifierTypesResponse", kUnary},
    {"GetAudienceInsight", "GetAudienceInsightRequest", "DetailedInsight", kUnary},
    {"ListAudienceTraitInsights", "ListAudienceTraitInsightsRequest",
     "ListAudienceTraitInsightsResponse", kUnary},
    {"ListAudienceInsights", "ListAudienceInsightsRequest", "ListAudienceInsightsResponse", kUnary},
    {"GetUniverseInsight", "GetUniverseInsightRequest", "DetailedInsight", kUnary},
    {"ListUniverseTraitInsights", "ListUniverseTraitInsightsRequest",
     "ListUniverseTraitInsightsResponse", kUnary},
    {"ListUniverseInsights", "ListUniverseInsightsRequest", "ListUniverseInsightsResponse", kUnary},
    {"ListEventInsights", "ListEventInsightsRequest", "ListEventInsightsResponse", kUnary},
    {"ListAudienceOverlapInsights", "ListAudienceOverlapInsightsRequest",
     "ListAudienceOverlapInsightsResponse", kUnary},
    {"ListProfileInsights", "ListProfileInsightsRequest", "ListProfileInsightsResponse", kUnary},
    {"ListProfileCompositionInsights", "ListProfileCompositionInsightsRequest",
     "ListProfileCompositionInsightsResponse", kUnary},
    {"GetTraitSchema", "GetTraitSchemaRequest", "TraitSchema", kUnary},
    {"ListTraitSchemas", "ListTraitSchemasRequest", "ListTraitSchemasResponse", kUnary},
    {"ReplaceTraitValueConfigs", "ReplaceTraitValueConfigsRequest", "google.protobuf.Empty", kUnary},
    {"ListTraitValueConfigs", "ListTraitValueConfigsRequest", "ListTraitValueConfigsResponse", kUnary},
    {"ListTraitValues", "ListTraitValuesRequest", "ListTraitValuesResponse", kUnary},
    {"SearchTraitValues", "SearchTraitValuesRequest", "SearchTraitValuesResponse", kUnary},
    {"GetAudience", "GetAudienceRequest", "Audience", kUnary},
    {"ListAudiences", "ListAudiencesRequest", "ListAudiencesResponse", kUnary},
    {"UpdateAudience", "UpdateAudienceRequest", "Audience", kUnary},
    {"DeleteAudience", "DeleteAudienceRequest", "Audience", kUnary},
    {"CreateLookalikeAudienceModel", "CreateLookalikeAudienceModelRequest", "LookalikeAudienceModel", kUnary},
    {"GetLookalikeAudienceModel", "GetLookalikeAudienceModelRequest", "LookalikeAudienceModel", kUnary},
    {"ListLookalikeAudienceModels", "ListLookalikeAudienceModelsRequest",
     "ListLookalikeAudienceModelsResponse", kUnary},
    {"RetrainLookalikeAudienceModel", "RetrainLookalikeAudienceModelRequest",
     "LookalikeAudienceModel", kUnary},
    {"GetPartner", "GetPartnerRequest", "Partner", kUnary},
    {"ListPartners", "ListPartnersRequest", "ListPartnersResponse", kUnary},
    {"GetEventSchema", "GetEventSchemaRequest", "EventSchema", kUnary},
    {"ListEventSchemas", "ListEventSchemasRequest", "ListEventSchemasResponse", kUnary},
    {"CreateEventSchema", "CreateEventSchemaRequest", "EventSchema", kUnary},
    {"UpdateEventSchema", "UpdateEventSchemaRequest", "EventSchema", kUnary},
    {"DeleteEventSchema", "DeleteEventSchemaRequest", "google.protobuf.Empty", kUnary},
    {"GetMetaCapiEventActivation", "GetMetaCapiEventActivationRequest", "MetaCapiEventActivation", kUnary},
    {"ListMetaCapiEventActivations", "ListMetaCapiEventActivationsRequest",
     "ListMetaCapiEventActivationsResponse", kUnary},
    {"CreateMetaCapiEventActivation", "CreateMetaCapiEventActivationRequest",
     "MetaCapiEventActivation", kUnary},
    {"UpdateMetaCapiEventActivation", "UpdateMetaCapiEventActivationRequest",
     "MetaCapiEventActivation", kUnary},
    {"DeleteMetaCapiEventActivation", "DeleteMetaCapiEventActivationRequest",
     "google.protobuf.Empty", kUnary},
    {"ReplaceEventPropertyValueConfigs", "ReplaceEventPropertyValueConfigsRequest",
     "google.protobuf.Empty", kUnary},
    {"ReplaceEventPropertyValueConfigsStream", "ReplaceEventPropertyValueConfigsStreamRequest",
     "google.protobuf.Empty", kClientStream},
    {"ListEventPropertyValueConfigs", "ListEventPropertyValueConfigsRequest",
     "ListEventPropertyValueConfigsResponse", kUnary},
    {"SearchEventPropertyValueConfigs", "SearchEventPropertyValueConfigsRequest",
     "SearchEventPropertyValueConfigsResponse", kUnary},
    {"GetContentTaxonomy", "GetContentTaxonomyRequest", "ContentTaxonomy", kUnary},
    {"GetSentimentThresholds", "GetSentimentThresholdsRequest", "SentimentThresholds", kUnary},
    {"SearchEventSchemaProperties", "SearchEventSchemaPropertiesRequest",
     "SearchEventSchemaPropertiesResponse", kUnary},
    {"SearchEventPropertyValues", "SearchEventPropertyValuesRequest",
     "SearchEventPropertyValuesResponse", kUnary},
    {"CreateAwsRole", "CreateAwsRoleRequest", "AwsRole", kUnary},
    {"GetDimensionTable", "GetDimensionTableRequest", "DimensionTable", kUnary},
    {"ListDimensionTables", "ListDimensionTablesRequest", "ListDimensionTablesResponse", kUnary},
    {"CreateDimensionTable", "CreateDimensionTableRequest", "DimensionTable", kUnary},
    {"UpdateDimensionTable", "UpdateDimensionTableRequest", "DimensionTable", kUnary},
    {"DeleteDimensionTable", "DeleteDimensionTableRequest", "google.protobuf.Empty", kUnary},
    {"AttachDimensionTableAsset", "AttachDimensionTableAssetRequest", "google.longrunning.Operation", kUnary},
    {"CreateAsset", "CreateAssetRequest", "Asset", kUnary},
    {"GetAccount", "GetAccountRequest", "Account", kUnary},
    {"GetCurrentAccount", "GetCurrentAccountRequest", "Account", kUnary},
    {"CreateServiceAccountKey", "CreateServiceAccountKeyRequest", "ServiceAccountKey", kUnary},
    {"DeleteServiceAccountKey", "DeleteServiceAccountKeyRequest", "google.protobuf.Empty", kUnary},
    {"ListServiceAccountKeys", "ListServiceAccountKeysRequest", "ListServiceAccountKeysResponse", kUnary},
    {"GetServiceAccountKey", "GetServiceAccountKeyRequest", "ServiceAccountKey", kUnary},
    {"GetCleanroom", "GetCleanroomRequest", "Cleanroom", kUnary},
    {"ListCleanrooms", "ListCleanroomsRequest", "ListCleanroomsResponse", kUnary},
    {"CreateCleanroom", "CreateCleanroomRequest", "Cleanroom", kUnary},
    {"UpdateCleanroom", "UpdateCleanroomRequest", "Cleanroom", kUnary},
    {"CloseCleanroom", "CloseCleanroomRequest", "Cleanroom", kUnary},
    {"ArchiveCleanroom", "ArchiveCleanroomRequest", "Cleanroom", kUnary},
    {"ParticipateCleanroom", "ParticipateCleanroomRequest", "Cleanroom", kUnary},
    {"RejectCleanroomInvite", "RejectCleanroomInviteRequest", "Cleanroom", kUnary},
    {"ShareCleanroomResult", "ShareCleanroomResultRequest", "Cleanroom", kUnary},
    {"EstimateAudience", "EstimateAudienceRequest", "EstimateAudienceResponse", kUnary},
    {"EstimateAudienceAsync", "EstimateAudienceRequest", "google.longrunning.Operation", kUnary},
    {"GetEstimateResult", "GetEstimateResultRequest", "EstimateAudienceResponse", kUnary},
    {"ComputeAudienceInsights", "ComputeAudienceInsightsRequest", "google.longrunning.Operation", kUnary},
    {"LookupContentClassification", "LookupContentClassificationRequest",
     "LookupContentClassificationResponse", kUnary},
    {"ListClassifiedContentUrls", "ListClassifiedContentUrlsRequest",
     "ListClassifiedContentUrlsResponse", kUnary},
    {"GetConversion", "GetConversionRequest", "Conversion", kUnary},
    {"ListConversions", "ListConversionsRequest", "ListConversionsResponse", kUnary},
    {"CreateConversion", "CreateConversionRequest", "Conversion", kUnary},
    {"UpdateConversion", "UpdateConversionRequest", "Conversion", kUnary},
    {"DeleteConversion", "DeleteConversionRequest", "google.protobuf.Empty", kUnary},
    {"ListConversionSyncs", "ListConversionSyncsRequest", "ListConversionSyncsResponse", kUnary},
    {"GetActivation", "GetActivationRequest", "Activation", kUnary},
    {"ListActivations", "ListActivationsRequest", "ListActivationsResponse", kUnary},
    {"CreateActivation", "CreateActivationRequest", "Activation", kUnary},
    {"UpdateActivation", "UpdateActivationRequest", "Activation", kUnary},
    {"GetExportAttempt", "GetExportAttemptRequest", "ExportAttempt", kUnary},
    {"ListExportAttempts", "ListExportAttemptsRequest", "ListExportAttemptsResponse", kUnary},
    {"BatchTriggerDestinationExports", "BatchTriggerDestinationExportsRequest",
     "BatchTriggerDestinationExportsResponse", kUnary},
    {"ResetDestinationSyncState", "ResetDestinationSyncStateRequest",
     "ResetDestinationSyncStateResponse", kUnary},
    {"SummarizeDestinationGamExports", "SummarizeDestinationGamExportsRequest",
     "SummarizeDestinationGamExportsResponse", kUnary},
    {"ListDestinationGamExportRejectionsByAudience", "ListDestinationGamExportRejectionsByAudienceRequest",
     "ListDestinationGamExportRejectionsByAudienceResponse", kUnary},
    {"TriggerDestinationGamEntitiesImport", "TriggerDestinationGamEntitiesImportRequest",
     "TriggerDestinationGamEntitiesImportResponse", kUnary},
    {"GetDestinationGamEntitiesImportStatus", "GetDestinationGamEntitiesImportStatusRequest",
     "DestinationGamEntitiesImportStatus", kUnary},
    {"GetEdgeResolversConfig", "GetEdgeResolversConfigRequest", "EdgeResolversConfig", kUnary},
    {"UpdateEdgeResolversConfig", "UpdateEdgeResolversConfigRequest", "EdgeResolversConfig", kUnary},
    {"GetIntegration", "GetIntegrationRequest", "Integration", kUnary},
    {"ListIntegrations", "ListIntegrationsRequest", "ListIntegrationsResponse", kUnary},
    {"CreateIntegration", "CreateIntegrationRequest", "Integration", kUnary},
    {"UpdateIntegration", "UpdateIntegrationRequest", "Integration", kUnary},
    {"DeleteIntegration", "DeleteIntegrationRequest", "google.protobuf.Empty", kUnary},
    {"GetGeoLocation", "GetGeoLocationRequest", "GeoLocation", kUnary},
    {"ListGeoLocations", "ListGeoLocationsRequest", "ListGeoLocationsResponse", kUnary},
    {"SearchGeoLocations", "SearchGeoLocationsRequest", "SearchGeoLocationsResponse", kUnary},
    {"AbortSourceIngestions", "AbortSourceIngestionsRequest", "AbortSourceIngestionsResponse", kUnary},
    {"ListDatahubProviders", "ListDatahubProvidersRequest", "ListDatahubProvidersResponse", kUnary},
    {"GetDatahubProvider", "GetDatahubProviderRequest", "DatahubProvider", kUnary},
    {"UpdateDatahubProvider", "UpdateDatahubProviderRequest", "DatahubProvider", kUnary},
    {"ListEdgeResolveInsights", "ListEdgeResolveInsightsRequest", "ListEdgeResolveInsightsResponse", kUnary},
    {"ListClusterInsights", "ListClusterInsightsRequest", "ListClusterInsightsResponse", kUnary},
    {"EstimateClusterInsights", "EstimateClusterInsightsRequest", "EstimateClusterInsightsResponse", kUnary},
    {"EstimateClusterInsightsAsync", "EstimateClusterInsightsRequest",
     "google.longrunning.Operation", kUnary},
    {"GetEstimateClusterInsights", "GetEstimateClusterInsightsRequest",
     "GetEstimateClusterInsightsResponse", kUnary},
    {"EstimateProfileInsights", "EstimateProfileInsightsRequest", "EstimateProfileInsightsResponse", kUnary},
    {"ListAudienceSalesAgentIntegrations", "ListAudienceSalesAgentIntegrationsRequest",
     "ListAudienceSalesAgentIntegrationsResponse", kUnary},
    {"UpdateAudienceSalesAgentIntegration", "UpdateAudienceSalesAgentIntegrationRequest",
     "AudienceSalesAgentIntegration", kUnary},
    {"GetSalesAgentIntegration", "GetSalesAgentIntegrationRequest", "SalesAgentIntegration", kUnary},
    {"ListSalesAgentIntegrations", "ListSalesAgentIntegrationsRequest",
     "ListSalesAgentIntegrationsResponse", kUnary},
    {"UpdateSalesAgentIntegration", "UpdateSalesAgentIntegrationRequest", "SalesAgentIntegration", kUnary},
    {"CreateSalesAgentDirectAdServer", "CreateSalesAgentDirectAdServerRequest",
     "SalesAgentDirectAdServer", kUnary},
    {"GetSalesAgentDirectAdServer", "GetSalesAgentDirectAdServerRequest", "SalesAgentDirectAdServer", kUnary},
    {"ListSalesAgentDirectAdServers", "ListSalesAgentDirectAdServersRequest",
     "ListSalesAgentDirectAdServersResponse", kUnary},
    {"UpdateSalesAgentDirectAdServer", "UpdateSalesAgentDirectAdServerRequest",
     "SalesAgentDirectAdServer", kUnary},
    {"GetSalesAgentDirectAdServerRules", "GetSalesAgentDirectAdServerRulesRequest",
     "SalesAgentDirectAdServerRules", kUnary},
    {"GetSalesAgentDirectSettings", "GetSalesAgentDirectSettingsRequest", "SalesAgentDirectSettings", kUnary},
    {"UpdateSalesAgentDirectSettings", "UpdateSalesAgentDirectSettingsRequest",
     "SalesAgentDirectSettings", kUnary},
    {"ListSalesAgentDirectBuyerAuthorizations", "ListSalesAgentDirectBuyerAuthorizationsRequest",
     "ListSalesAgentDirectBuyerAuthorizationsResponse", kUnary},
    {"AuthorizeSalesAgentDirectBuyers", "AuthorizeSalesAgentDirectBuyersRequest",
     "google.protobuf.Empty", kUnary},
    {"RevokeSalesAgentDirectBuyers", "RevokeSalesAgentDirectBuyersRequest", "google.protobuf.Empty", kUnary},
    {"SetSalesAgentDirectBuyerAudienceTargeting", "SetSalesAgentDirectBuyerAudienceTargetingRequest",
     "SetSalesAgentDirectBuyerAudienceTargetingResponse", kUnary},
    {"ListSalesAgentDirectAdvertisers", "ListSalesAgentDirectAdvertisersRequest",
     "ListSalesAgentDirectAdvertisersResponse", kUnary},
    {"ListNodeBuyerAdvertisers", "ListNodeBuyerAdvertisersRequest",
     "ListNodeBuyerAdvertisersResponse", kUnary},
    {"ListAdvertiserAccounts", "ListAdvertiserAccountsRequest", "ListAdvertiserAccountsResponse", kUnary},
    {"SetAdvertiserAccounts", "SetAdvertiserAccountsRequest", "SetAdvertiserAccountsResponse", kUnary},
    {"SetAdvertiserGamMapping", "SetAdvertiserGamMappingRequest", "SetAdvertiserGamMappingResponse", kUnary},
    {"UnsetAdvertiserGamMapping", "UnsetAdvertiserGamMappingRequest",
     "UnsetAdvertiserGamMappingResponse", kUnary},
    {"ListAdvertiserGamMappings", "ListAdvertiserGamMappingsRequest",
     "ListAdvertiserGamMappingsResponse", kUnary},
    {"GetEdgeEventsEnrichmentConfig", "GetEdgeEventsEnrichmentConfigRequest",
     "EdgeEventsEnrichmentConfig", kUnary},
    {"UpdateEdgeEventsEnrichmentConfig", "UpdateEdgeEventsEnrichmentConfigRequest",
     "EdgeEventsEnrichmentConfig", kUnary},
    {"CreateAdProduct", "CreateAdProductRequest", "AdProduct", kUnary},
    {"GetAdProduct", "GetAdProductRequest", "AdProduct", kUnary},
    {"UpdateAdProduct", "UpdateAdProductRequest", "AdProduct", kUnary},
    {"UpsertAdProduct", "UpsertAdProductRequest", "AdProduct", kUnary},
    {"ListAdProducts", "ListAdProductsRequest", "ListAdProductsResponse", kUnary},
    {"DeleteAdProduct", "DeleteAdProductRequest", "AdProduct", kUnary},
    {"SearchAdProducts", "SearchAdProductsRequest", "SearchAdProductsResponse", kUnary},
    {"ListAdProductCreativeSizes", "ListAdProductCreativeSizesRequest",
     "ListAdProductCreativeSizesResponse", kUnary},
    {"ListInventoryCreativeSizes", "ListInventoryCreativeSizesRequest",
     "ListInventoryCreativeSizesResponse", kUnary},
    {"FetchAdProductForecast", "FetchAdProductForecastRequest", "BookingForecast", kUnary},
    {"GetMediaBuy", "GetMediaBuyRequest", "MediaBuy", kUnary},
    {"ListMediaBuys", "ListMediaBuysRequest", "ListMediaBuysResponse", kUnary},
    {"ActivateMediaBuy", "ActivateMediaBuyRequest", "MediaBuy", kUnary},
    {"UpdateMediaBuyActivation", "UpdateMediaBuyActivationRequest", "MediaBuyActivation", kUnary},
    {"ListSentMediaBuys", "ListSentMediaBuysRequest", "ListSentMediaBuysResponse", kUnary},
    {"GetSentMediaBuy", "GetSentMediaBuyRequest", "SentMediaBuy", kUnary},
    {"GetMediaBuyDelivery", "GetMediaBuyDeliveryRequest", "MediaBuyDelivery", kUnary},
    {"GetSentMediaBuyDelivery", "GetSentMediaBuyDeliveryRequest", "MediaBuyDelivery", kUnary},
    {"FetchMediaBuyPackageForecast", "FetchMediaBuyPackageForecastRequest", "BookingForecast", kUnary},
    {"FetchMediaBuyForecast", "FetchMediaBuyForecastRequest", "MediaBuyForecast", kUnary},
    {"ListAudienceGrants", "ListAudienceGrantsRequest", "ListAudienceGrantsResponse", kUnary},
    {"GetIncomingBrief", "GetIncomingBriefRequest", "IncomingBrief", kUnary},
    {"ListIncomingBriefs", "ListIncomingBriefsRequest", "ListIncomingBriefsResponse", kUnary},
    {"GetSentBrief", "GetSentBriefRequest", "SentBrief", kUnary},
    {"ListSentBriefs", "ListSentBriefsRequest", "ListSentBriefsResponse", kUnary},
    {"GetIncomingCreative", "GetIncomingCreativeRequest", "IncomingCreative", kUnary},
    {"ListIncomingCreatives", "ListIncomingCreativesRequest", "ListIncomingCreativesResponse", kUnary},
    {"UpdateIncomingCreative", "UpdateIncomingCreativeRequest", "IncomingCreative", kUnary},
    {"ListAdServerCreatives", "ListAdServerCreativesRequest", "ListAdServerCreativesResponse", kUnary},
    {"GetCreative", "GetCreativeRequest", "Creative", kUnary},
    {"ListCreatives", "ListCreativesRequest", "ListCreativesResponse", kUnary},
    {"CreateCreative", "CreateCreativeRequest", "Creative", kUnary},
    {"UpdateCreative", "UpdateCreativeRequest", "Creative", kUnary},
    {"DeleteCreative", "DeleteCreativeRequest", "google.protobuf.Empty", kUnary},
    {"ListOperations", "google.longrunning.ListOperationsRequest",
     "google.longrunning.ListOperationsResponse", kUnary},
    {"GetOperation", "google.longrunning.GetOperationRequest", "google.longrunning.Operation", kUnary},
    {"DeleteOperation", "google.longrunning.DeleteOperationRequest", "google.protobuf.Empty", kUnary},
    {"CancelOperation", "google.longrunning.CancelOperationRequest", "google.protobuf.Empty", kUnary},
    {"WaitOperation", "google.longrunning.WaitOperationRequest", "google.longrunning.Operation", kUnary},
    {"GetEnrichmentReport", "GetEnrichmentReportRequest", "GetEnrichmentReportResponse", kUnary},
    {"GetLiftReport", "GetLiftReportRequest", "GetLiftReportResponse", kUnary},
    {"GetFilterValues", "GetFilterValuesRequest", "GetFilterValuesResponse", kUnary},
    {"ListEnrichmentDatasets", "ListEnrichmentDatasetsRequest", "ListEnrichmentDatasetsResponse", kUnary},
    {"GetEnrichmentDataset", "GetEnrichmentDatasetRequest", "EnrichmentDataset", kUnary},
    {"RequestEnrichmentDataset", "RequestEnrichmentDatasetRequest", "EnrichmentDataset", kUnary},
    {"EnableEnrichmentDataset", "EnableEnrichmentDatasetRequest", "EnrichmentDataset", kUnary},
    {"DisableEnrichmentDataset", "DisableEnrichmentDatasetRequest", "EnrichmentDataset", kUnary},
    {"ListCampaignInsightConfigs", "ListCampaignInsightConfigsRequest",
     "ListCampaignInsightConfigsResponse", kUnary},
    {"UpdateCampaignInsightConfig", "UpdateCampaignInsightConfigRequest", "CampaignInsightConfig", kUnary},
    {"ListCampaignInsightOrders", "ListCampaignInsightOrdersRequest",
     "ListCampaignInsightOrdersResponse", kUnary},
    {"GetCampaignInsightOrder", "GetCampaignInsightOrderRequest", "CampaignInsightOrder", kUnary},
    {"ListCampaignInsights", "ListCampaignInsightsRequest", "ListCampaignInsightsResponse", kUnary},
    {"SummarizeCampaignInsights", "SummarizeCampaignInsightsRequest",
     "SummarizeCampaignInsightsResponse", kUnary},
    {"ListCampaignInsightFilterValues", "ListCampaignInsightFilterValuesRequest",
     "ListCampaignInsightFilterValuesResponse", kUnary},
    {"GetGamAdUnit", "GetGamAdUnitRequest", "GamAdUnit", kUnary},
    {"ListGamAdUnits", "ListGamAdUnitsRequest", "ListGamAdUnitsResponse", kUnary},
    {"GetGamPlacement", "GetGamPlacementRequest", "GamPlacement", kUnary},
    {"ListGamPlacements", "ListGamPlacementsRequest", "ListGamPlacementsResponse", kUnary},
    {"ListGamCustomTargetingKeys", "ListGamCustomTargetingKeysRequest",
     "ListGamCustomTargetingKeysResponse", kUnary},
    {"ListGamCustomTargetingValues", "ListGamCustomTargetingValuesRequest",
     "ListGamCustomTargetingValuesResponse", kUnary},
    {"ListGamLineItems", "ListGamLineItemsRequest", "ListGamLineItemsResponse", kUnary},
    {"ListGamAdvertisers", "ListGamAdvertisersRequest", "ListGamAdvertisersResponse", kUnary},
    {"ListStackAdaptAdvertisers", "ListStackAdaptAdvertisersRequest",
     "ListStackAdaptAdvertisersResponse", kUnary},
    {"FetchGamAvailabilityForecast", "FetchGamAvailabilityForecastRequest",
     "GamAvailabilityForecast", kUnary},
    {"FetchGamDeliveryForecasts", "FetchGamDeliveryForecastsRequest",
     "FetchGamDeliveryForecastsResponse", kUnary},
    {"GetSDKBuild", "GetSDKBuildRequest", "SDKBuild", kUnary},
    {"CreateSDKBuild", "CreateSDKBuildRequest", "SDKBuild", kUnary},
    {"ListSDKBuilds", "ListSDKBuildsRequest", "ListSDKBuildsResponse", kUnary},
    {"PromoteSDKBuild", "PromoteSDKBuildRequest", "SDKBuild", kUnary},
    {"GetSlackInstallation", "GetSlackInstallationRequest", "SlackInstallation", kUnary},
    {"StartSlackOAuth", "StartSlackOAuthRequest", "StartSlackOAuthResponse", kUnary},
    {"CompleteSlackOAuth", "CompleteSlackOAuthRequest", "SlackInstallation", kUnary},
    {"UpdateSlackInstallation", "UpdateSlackInstallationRequest", "SlackInstallation", kUnary},
    {"DisconnectSlack", "DisconnectSlackRequest", "DisconnectSlackResponse", kUnary},
    {"TestSlackMessage", "TestSlackMessageRequest", "TestSlackMessageResponse", kUnary},
    {"ListSlackChannels", "ListSlackChannelsRequest", "ListSlackChannelsResponse", kUnary},
    {"CreateAudienceEstimate", "CreateAudienceEstimateRequest", "google.longrunning.Operation", kUnary},
    {"GetAudienceEstimate", "GetAudienceEstimateRequest", "AudienceEstimate", kUnary},
    {"GetAudienceEstimateOperation", "GetAudienceEstimateOperationRequest", "AudienceEstimate", kUnary},
    {"ListAudienceEstimates", "ListAudienceEstimatesRequest", "ListAudienceEstimatesResponse", kUnary},
    {"DeleteAudienceEstimate", "DeleteAudienceEstimateRequest", "google.protobuf.Empty", kUnary},
    {"TestDestinationPermissions", "TestDestinationPermissionsRequest",
     "TestDestinationPermissionsResponse", kUnary},
  };
  return rpcs;
}

const pb::ServiceDescriptor* Service() {
  return pb::DescriptorPool::generated_pool()->FindServiceByName("corvane.admin.v1alpha.NodeManager");
}

TEST(NodeManagerServiceTest, MethodsFollowTheCatalogueInOrder) {
  const pb::ServiceDescriptor* service = Service();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->file()->name(), "admin/v1/node_manager_service.proto");
  ASSERT_EQ(service->method_count(), static_cast<int>(Catalogue().size()));
  ASSERT_EQ(Catalogue().size(), 244u);
  int client_streams = 0;
  for (int i = 0; i < service->method_count(); ++i) {
    const pb::MethodDescriptor* m = service->method(i);
    const Rpc& want = Catalogue()[i];
    SCOPED_TRACE("RPC " + std::to_string(i + 1) + " " + want.name);
    EXPECT_EQ(m->name(), want.name);
    EXPECT_EQ(Strip(m->input_type()->full_name()), want.request);
    EXPECT_EQ(Strip(m->output_type()->full_name()), want.response);
    EXPECT_EQ(m->client_streaming(), want.streaming == kClientStream);
    EXPECT_FALSE(m->server_streaming());
    client_streams += m->client_streaming();
  }
  EXPECT_EQ(client_streams, 1);
  EXPECT_EQ(service->method(63)->name(), "ReplaceEventPropertyValueConfigsStream");
  EXPECT_TRUE(service->method(63)->client_streaming());
}

// The options that methods declare, each with the methods that declare it;
// every other method declares none of them.
TEST(NodeManagerServiceTest, MethodOptions) {
  struct LongRunning {
    std::string method, response, metadata;
  };
  const std::vector<LongRunning> long_running = {
      {"AttachDimensionTableAsset", "AttachDimensionTableAssetResponse", "AttachDimensionTableAssetMetadata"},
      {"EstimateAudienceAsync", "EstimateAudienceResponse", "EstimateAudienceMetadata"},
      {"ComputeAudienceInsights", "ComputeAudienceInsightsResponse", "ComputeAudienceInsightsMetadata"},
      {"EstimateClusterInsightsAsync", "EstimateClusterInsightsResponse", "EstimateClusterInsightsMetadata"},
      {"CreateAudienceEstimate", "AudienceEstimate", "CreateAudienceEstimateMetadata"},
  };
  const std::vector<std::string> deprecated = {"EstimateAudience", "EstimateAudienceAsync", "GetEstimateResult",
                                               "EstimateClusterInsights"};
  struct Http {
    std::string method, verb, path, body;
  };
  const std::vector<Http> http = {
      {"ListAudienceInsights", "get", "/v1alpha/{parent=nodes/*/audiences/*}/insights", ""},
      {"ListUniverseInsights", "get", "/v1alpha/universe/insights", ""},
      {"ListProfileInsights", "get", "/v1alpha/profile-insights", ""},
      {"ListProfileCompositionInsights", "get", "/v1alpha/profile-composition-insights", ""},
      {"ResetDestinationSyncState", "post", "/v1/{name=nodes/*/destinations/*}:resetSyncState", "*"},
      {"EstimateProfileInsights", "get", "/v1alpha/estimate-profile-insights", ""},
  };
  struct Signature {
    std::string method, fields;
  };
  const std::vector<Signature> signatures = {
      {"ListAudienceInsights", "parent"},
      {"CreateMetaCapiEventActivation", "parent,meta_capi_event_activation"},
      {"CreateConversion", "parent,conversion,conversion_id"},
      {"ListOperations", "name,filter"},
      {"GetOperation", "name"},
      {"DeleteOperation", "name"},
      {"CancelOperation", "name"},
      {"WaitOperation", "name"},
  };

  const pb::ServiceDescriptor* service = Service();
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(service->options().deprecated());
  int with_lro = 0, with_deprecated = 0, with_http = 0, with_signature = 0;
  for (int i = 0; i < service->method_count(); ++i) {
    const pb::MethodDescriptor* m = service->method(i);
    const auto& o = m->options();
    with_lro += o.HasExtension(google::longrunning::operation_info);
    with_deprecated += o.deprecated();
    with_http += o.HasExtension(google::api::http);
    with_signature += o.ExtensionSize(google::api::method_signature) > 0;
  }
  EXPECT_EQ(with_lro, static_cast<int>(long_running.size()));
  EXPECT_EQ(with_deprecated, static_cast<int>(deprecated.size()));
  EXPECT_EQ(with_http, static_cast<int>(http.size()));
  EXPECT_EQ(with_signature, static_cast<int>(signatures.size()));

  const auto* pool = pb::DescriptorPool::generated_pool();
  for (const auto& want : long_running) {
    SCOPED_TRACE(want.method);
    const pb::MethodDescriptor* m = service->FindMethodByName(want.method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->output_type()->full_name(), "google.longrunning.Operation");
    const auto& info = m->options().GetExtension(google::longrunning::operation_info);
    EXPECT_EQ(info.response_type(), want.response);
    EXPECT_EQ(info.metadata_type(), want.metadata);
    // The named types exist in the package, so a client can unpack them.
    EXPECT_NE(pool->FindMessageTypeByName(std::string(kPackage) + info.response_type()), nullptr);
    EXPECT_NE(pool->FindMessageTypeByName(std::string(kPackage) + info.metadata_type()), nullptr);
  }
  for (const auto& name : deprecated) {
    const pb::MethodDescriptor* m = service->FindMethodByName(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_TRUE(m->options().deprecated()) << name;
  }
  for (const auto& want : http) {
    SCOPED_TRACE(want.method);
    const pb::MethodDescriptor* m = service->FindMethodByName(want.method);
    ASSERT_NE(m, nullptr);
    const auto& rule = m->options().GetExtension(google::api::http);
    EXPECT_EQ(want.verb == "get" ? rule.get() : rule.post(), want.path);
    EXPECT_EQ(rule.body(), want.body);
  }
  for (const auto& want : signatures) {
    SCOPED_TRACE(want.method);
    const pb::MethodDescriptor* m = service->FindMethodByName(want.method);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->options().ExtensionSize(google::api::method_signature), 1);
    EXPECT_EQ(m->options().GetExtension(google::api::method_signature, 0), want.fields);
  }
}

}  // namespace
}  // namespace corvane::admin::v1alpha
