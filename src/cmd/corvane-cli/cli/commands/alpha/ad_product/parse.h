// The command-line text forms of an ad product's enumerations, pricing
// options and GAM ad units.
//
//   AdProductPricingOptionFromString("id=opt-1,model=cpm,fixed_price=10.5")
//     -> {pricing_option_id: "opt-1", pricing_model: CPM, fixed_price: 10.5}
//
// Status and delivery type take their exact lower-case words; line item type,
// channel and pricing model take the enumeration name's ending in any letter
// case, but never the unspecified value. Options and ad units are
// comma-separated key=value pieces: pieces are trimmed, empty ones skipped,
// keys are case-sensitive and a repeated key keeps its last value.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_PARSE_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_PARSE_H_

#include <string>
#include <string_view>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "lib/errors/errors.h"

namespace corvane::cli::commands {

namespace v1 = ::corvane::admin::v1alpha;

// "active" or "inactive"; else "invalid status: <text> (must be 'active' or 'inactive')".
lib::errors::Result<v1::AdProductStatus> AdProductStatusFromString(std::string_view text);

// "guaranteed" or "non_guaranteed"; else "invalid delivery type: <text> (must
// be 'guaranteed' or 'non_guaranteed')".
lib::errors::Result<v1::AdProductDeliveryType> AdProductDeliveryTypeFromString(std::string_view text);

// gam_sponsorship, gam_standard, ... in any case; else "invalid line item type: <text>".
lib::errors::Result<v1::AdProductLineItemType> AdProductLineItemTypeFromString(std::string_view text);

// cpm, vcpm, ... in any case; else "invalid pricing model: <text>".
lib::errors::Result<v1::AdProductPricingModel> AdProductPricingModelFromString(std::string_view text);

// Each text a channel (display, ctv, ...) in any case, order kept; the first
// bad one fails with "invalid channel: <text>". No texts give no channels.
lib::errors::Result<std::vector<v1::AdProductChannel>> AdProductChannelsFromStrings(
    const std::vector<std::string>& texts);

// One pricing option from keys id, model, currency, fixed_price, floor_price
// and min_spend_per_package; no key is required.
lib::errors::Result<v1::AdProductPricingOption> AdProductPricingOptionFromString(std::string_view text);
// One option per text, or the first failure.
lib::errors::Result<std::vector<v1::AdProductPricingOption>> AdProductPricingOptionsFromStrings(
    const std::vector<std::string>& texts);

// One ad unit from keys id, include_descendants and is_excluded; the id must
// be given and not 0.
lib::errors::Result<v1::AdProductGamAdUnit> AdProductGamAdUnitFromString(std::string_view text);
// One ad unit per text, or the first failure.
lib::errors::Result<std::vector<v1::AdProductGamAdUnit>> AdProductGamAdUnitsFromStrings(
    const std::vector<std::string>& texts);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_PARSE_H_
