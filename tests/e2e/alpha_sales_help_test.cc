// The help of the alpha groups of the sell side, audiences, estimates,
// cluster insights and clean rooms: every help text, exactly as written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

TEST(AlphaSalesHelpE2ETest, SellSide) {
  RunGroupCases({
      HelpCase({"alpha"},
           {"Sales Agent integration commands.", "Ad product commands.", "Media buy commands.",
            "Audience estimate commands.", "Cluster insight commands.", "Audience commands.", "Activation commands.",
            "Lookalike audience model commands.", "Cleanroom commands."}),
      HelpCase({"alpha", "sales-agent-integrations"},
           {"Get the Sales Agent integration for a node and platform.", "List Sales Agent integrations for a node.",
            "Update (upsert) a Sales Agent integration for a node and platform."}),
      HelpCase({"alpha", "sales-agent-integrations", "get"},
           {"The resource name. e.g. nodes/{node}/salesAgentIntegrations/{platform}"}),
      HelpCase({"alpha", "sales-agent-integrations", "list"}, {"The parent node. e.g. nodes/{node}"}),
      HelpCase({"alpha", "sales-agent-integrations", "update"},
           {"--[no-]enabled", "Whether the integration is enabled for this node. Omit to leave unchanged.",
            "The destination resource name backing this integration. e.g. nodes/{node}/destinations/{destination}. "
            "Omit to leave unchanged."}),
      HelpCase({"alpha", "audience"},
           {"Get a specified audience.", "List all audiences.", "Update an existing audience.",
            "Per-audience Sales Agent integration commands."}),
      HelpCase({"alpha", "audience", "sales-agent-integrations"},
           {"List per-audience Sales Agent integrations.",
            "Update (or upsert with --allow-missing) a per-audience Sales Agent integration."}),
      HelpCase({"alpha", "audience", "sales-agent-integrations", "list"},
           {"The audience for which to list Sales Agent integrations. e.g. nodes/{node}/audiences/{audience}",
            "The maximum number of items to return.", "Number of items to skip.",
            "Sort order. Supported fields: platform, enabled, cpm_price, create_time, update_time. e.g. cpm_price "
            "desc",
            "Filter expression. e.g. enabled = true"}),
      HelpCase({"alpha", "audience", "sales-agent-integrations", "update"},
           {"The resource name. e.g. nodes/{node}/audiences/{audience}/salesAgentIntegrations/{platform}",
            "Whether this audience opts in to be offered via the Sales Agent on this platform.", "<decimal>",
            "CPM price for this audience on this platform (decimal string, at most 4 decimal places).",
            "If true, create the row if it does not already exist (upsert)."}),
      HelpCase({"alpha", "ad-product"},
           {"Get an ad product.", "List ad products.", "Create an ad product.", "Update an ad product.",
            "Delete an ad product.", "Semantically search ad products by natural-language query.",
            "List the creative sizes an ad product's inventory accepts."}),
      HelpCase({"alpha", "ad-product", "get"},
           {"The resource name of the ad product. e.g. nodes/{node}/adProducts/{id}",
            "If true, also return the ad product when it has been soft-deleted."}),
      HelpCase({"alpha", "ad-product", "list"},
           {"Sort order. Supported fields: name, display_name, status, delivery_type, create_time, update_time. e.g. "
            "name desc",
            "Filter expression. e.g. status = 'active'", "If true, also return soft-deleted ad products."}),
      HelpCase({"alpha", "ad-product", "create"},
           {"The delivery type (guaranteed or non_guaranteed).",
            "The ad server line item type (gam_sponsorship, gam_standard, gam_price_priority, gam_bulk or "
            "gam_network).",
            "The ad server whose inventory this product sells. e.g. "
            "nodes/{node}/salesAgentDirectAdServers/{sales_agent_direct_ad_server}",
            "The status (active or inactive). Defaults to inactive.",
            "Marketing channel(s). Repeatable. e.g. --channel display --channel ctv",
            "Selectable country code(s), set as standardTargeting.countries.selectable. Repeatable.",
            "Pricing option(s) as comma-separated key=value pairs. Repeatable. Keys: id, model, currency, "
            "fixed_price, floor_price, min_spend_per_package. e.g. --pricing-option "
            "'id=opt-1,model=cpm,currency=USD,fixed_price=10.5'",
            "Whether the ad product is custom.",
            "GAM ad unit(s) to sell as comma-separated key=value pairs. Repeatable. Keys: id, include_descendants, "
            "is_excluded. e.g. --gam-ad-unit 'id=7001,include_descendants=true'",
            "GAM placement ID(s) to sell. Repeatable."}),
      HelpCase({"alpha", "ad-product", "update"},
           {"Remove all marketing channels.",
            "Replacement selectable country code(s) (standardTargeting.countries.selectable). Hidden and readonly "
            "countries are kept. Repeatable.",
            "Remove all selectable country codes (standardTargeting.countries.selectable). Hidden and readonly "
            "countries are kept.",
            "--[no-]is-custom", "Whether the ad product is custom. Omit to leave unchanged."}),
      HelpCase({"alpha", "ad-product", "search"},
           {"The natural-language query to match ad products against.", "--limit <limit>=10",
            "The maximum number of matches to return."}),
      HelpCase({"alpha", "media-buy"}, {"Get a media buy.", "List media buys."}),
      HelpCase({"alpha", "media-buy", "get"}, {"The resource name of the media buy. e.g. nodes/{node}/mediaBuys/{id}"}),
      HelpCase({"alpha", "media-buy", "list"},
           {"Sort order. Supported fields: id, status, currency, create_time, update_time. e.g. create_time desc",
            "Filter expression. e.g. status = 'active'"}),
  });
}

TEST(AlphaSalesHelpE2ETest, AudiencesAndEstimates) {
  RunGroupCases({
      HelpCase({"alpha", "audience-estimate"},
           {"Get an audience estimate. Pass a resource name as the positional arg, or --operation-name to resolve "
            "via a CreateAudienceEstimate operation.",
            "List audience estimates under the current node.",
            "Create an audience estimate. Returns the operation name; use --wait to block until the estimate "
            "finishes.",
            "Delete an audience estimate."}),
      HelpCase({"alpha", "audience-estimate", "get"},
           {"Fully qualified name. ex: nodes/exampleCo/audienceEstimates/<id>",
            "Fully qualified name of a CreateAudienceEstimate operation. ex: operations/<id>. Mutually exclusive "
            "with the positional name."}),
      HelpCase({"alpha", "audience-estimate", "list"},
           {"Order by a field according to AIP-132. Supported: create_time, cluster_count.",
            "Filter expression. Supported fields: audience, created_by, breakdown."}),
      HelpCase({"alpha", "audience-estimate", "create"},
           {"Audience expression to estimate. Optional if --audience is set, in which case the audience's stored "
            "expression is used; if both are provided this explicit expression wins.",
            "--breakdown <breakdown>=ID_TYPE"}),
      HelpCase({"alpha", "cluster-insight"},
           {"List cluster insights.",
            "Estimate resulting cluster insights from the ingestion of an external source table.",
            "Get the result of an EstimateClusterInsights asynchronous operation by name."}),
      HelpCase({"alpha", "cluster-insight", "list"},
           {"Filter according to AIP-160. Supported fields: cluster_status, id_prefix, id_scope, source. ex: "
            "cluster_status=HEALTHY",
            "Order the result by a field according to AIP-132/ordering. Supported fields: cluster_size, "
            "cluster_count, cluster_status, id_prefix. ex: cluster_count desc",
            "Comma separated list of group by options. Possible values are: [CLUSTER_STATUS, CLUSTER_SIZE, "
            "IDENTIFIER_PREFIX]. Default: CLUSTER_STATUS"}),
      HelpCase({"alpha", "cluster-insight", "estimate"},
           {"External source table for which to estimate the impact ingestion would have on cluster insights. "
            "Should be in the format of '<project>.<dataset>.<table>'.",
            "The maximum neighbors per profile during Cluster Insights evaluation (1-32). If not provided, will "
            "default to 32.",
            "The maximum cluster size during graph clustering (1-2048). If not provided, will default to 2048.",
            "The maximum traits per profile when building the profiles view. Caps the ARRAY_CONCAT_AGG of traits to "
            "stay under BigQuery row size limits. If not provided, will default to 4096.",
            "The maximum sources per profile when building the profiles view. Caps the ARRAY_CONCAT_AGG of sources "
            "to stay under BigQuery row size limits. If not provided, will default to 32000.",
            "Whether tertiary sources are included in the cluster sources. By default they don't contribute to the "
            "cluster sources.",
            "Comma separated list of source IDs to exclude from the resulting estimate cluster insights "
            "computation.",
            "Order the result by a field according to AIP-132/ordering. Supported fields: count, status, "
            "identifier_prefix. ex: identifier_prefix asc",
            "--[no-]wait",
            "Poll the operation until it completes. Pass --no-wait to enqueue and print the operation name "
            "instead."}),
      HelpCase({"alpha", "cluster-insight", "get-estimate"},
           {"Fully qualified name to specify an asynchronous operation for estimating cluster insights. ex: "
            "operations/exampleCo/longrunningOperations/estimate-cluster-insights-async"}),
      HelpCase({"alpha", "audience", "list"},
           {"Order audiences by a field according to AIP-132/ordering. Supported fields: name, display_name, "
            "create_time, update_time. ex: display_name, update_time desc"}),
      HelpCase({"alpha", "audience", "update"},
           {"Comma separated list of labels for the audience.", "--display-name <display-name>"}),
      HelpCase({"alpha", "activation"},
           {"Get an activation.", "List all activations.", "Create an activation.", "Update an activation."}),
      HelpCase({"alpha", "activation", "list"},
           {"Order activations by a field according to AIP-132/ordering. Supported fields: name, create_time, "
            "update_time. ex: name, update_time desc"}),
      HelpCase({"alpha", "activation", "create"},
           {"must be formatted as IdSlugPattern or UUIDPattern", "overriding the one set on the Destination"}),
      HelpCase({"alpha", "activation", "update"}, {"Whether the activation is enabled."}),
      HelpCase({"alpha", "lookalike-audience-model"},
           {"Get a lookalike audience model.", "List lookalike audience models.",
            "Create a lookalike audience model."}),
      HelpCase({"alpha", "lookalike-audience-model", "list"},
           {"Order results by a field per AIP-132/ordering. Supported: name, create_time, update_time.",
            "View of the lookalike audience model. Possible values: [basic, full]. FULL populates the result field "
            "on each model."}),
      HelpCase({"alpha", "lookalike-audience-model", "create"},
           {"Fully qualified seed audience name. ex: nodes/node1/audiences/aud1",
            "Comma-separated fully qualified trait schema names to use as features. ex: "
            "nodes/node1/traitSchemas/trait1",
            "Optional ID for the model; a UUID is generated if omitted."}),
  });
}

TEST(AlphaSalesHelpE2ETest, Cleanrooms) {
  RunGroupCases({
      HelpCase({"alpha", "cleanroom"},
           {"Get a specified Cleanroom.", "List Cleanrooms.", "Create a cleanroom", "Update a cleanroom",
            "Participate a cleanroom", "Close a cleanroom", "Archive a cleanroom",
            "Reject an invitation to a cleanroom", "Share the result of a cleanroom"}),
      HelpCase({"alpha", "cleanroom", "create"}, {"Create an insights cleanroom", "Create a prospecting cleanroom"}),
      HelpCase({"alpha", "cleanroom", "get"}, {"Cleanroom unique name."}),
      HelpCase({"alpha", "cleanroom", "list"},
           {"Supported fields: name, display_name, create_time. ex: display_name, update_time desc",
            "Filter cleanrooms according to AIP-160. Supported fields: name, display_name, create_time, update_time, "
            "expire_time, type, state, is_archived, initiator, participant_state, participant_role, and "
            "result_type. ex: state=ACTIVE AND participant_state=RUNNING OR result_type:INSIGHTS_PAIR_SHARED"}),
      HelpCase({"alpha", "cleanroom", "create", "prospecting"},
           {"Display name of cleanroom", "Partners of cleanroom",
            "Selected the audience name to be used in this cleanroom. If nothing is passed then the entire universe "
            "is assuemd.",
            "--trait-keys <keys>",
            "Comma separated list of trait keys associated with the specified audience. E.g.: "
            "[gender,city,favorite_sport, ...].",
            "Comma separated identifier prefixes. Defaults to all matchable identifiers. E.g.: [e,p, ...]",
            "Description of cleanroom", "Duration in seconds of cleanroom, cannot be more than 604800 (7 days)",
            "Threshold of cleanroom", "If true, the request is validated but not executed.",
            "ID of cleanroom, if set, the cleanroom name will be 'cleanrooms/<id>'",
            "Maximum number of trait keys for initiator", "Maximum number of trait keys for participants"}),
      HelpCase({"alpha", "cleanroom", "update"}, {"Duration in seconds of cleanroom, cannot be more than 604800 (7 days)"}),
      HelpCase({"alpha", "cleanroom", "participate"},
           {"Comma separated identifier prefixes. Defaults to all Matchable identifiers. E.g.: [e,p, ...]"}),
      HelpCase({"alpha", "cleanroom", "share-cleanroom-result"},
           {"Partner to share the cleanroom result",
            "Name of the source audience, this is used to rename the audience name in the shared report",
            "A map of trait key names, it is a list of ';' separated <key>=<value>, where <key> is the name of the "
            "trait key to share with the partner from your report, <value> is the trait key name received at the "
            "partner side."}),
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
