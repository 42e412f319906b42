// `alpha ad-product`: the node's ad products (version-1 API). Create and
// update parse the text forms of alpha_ad_product_parse.h before any write.
#include <optional>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/ad_product/group.h"
#include "cmd/corvane-cli/cli/commands/alpha/ad_product/parse.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

template <typename List>
void Replace(google::protobuf::RepeatedField<int>* field, const List& values) {
  field->Clear();
  for (auto v : values) field->Add(v);
}

void Replace(google::protobuf::RepeatedPtrField<std::string>* field, const std::vector<std::string>& values) {
  field->Clear();
  for (const std::string& v : values) field->Add(std::string(v));
}

struct AdProductGetCmd {
  std::string name;
  bool show_deleted = false;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("The resource name of the ad product. e.g. nodes/{node}/adProducts/{id}");
    c.Flag("show-deleted", &show_deleted).Help("If true, also return the ad product when it has been soft-deleted.");
  }
  Error Run(CliContext& ctx) {
    v1::GetAdProductRequest req;
    req.set_name(name);
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::GetAdProduct, req);
  }
};

struct AdProductListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  bool show_deleted = false;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size);
    c.Flag("page-token", &page_token);
    c.Flag("skip", &skip);
    c.Flag("order-by", &order_by)
        .Help("Sort order. Supported fields: name, display_name, status, delivery_type, create_time, update_time. "
              "e.g. name desc");
    c.Flag("filter", &filter).Help("Filter expression. e.g. status = 'active'");
    c.Flag("show-deleted", &show_deleted).Help("If true, also return soft-deleted ad products.");
  }
  Error Run(CliContext& ctx) {
    v1::ListAdProductsRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_order_by(order_by);
    req.set_filter(filter);
    req.set_show_deleted(show_deleted);
    return CallAndPrint(ctx, rpc::v1::ListAdProducts, req);
  }
};

constexpr char kPricingOptionHelp[] =
    "Pricing option(s) as comma-separated key=value pairs. Repeatable. Keys: id, model, currency, fixed_price, "
    "floor_price, min_spend_per_package. e.g. --pricing-option 'id=opt-1,model=cpm,currency=USD,fixed_price=10.5'";
constexpr char kDeliveryTypeHelp[] = "The delivery type (guaranteed or non_guaranteed).";
constexpr char kLineItemTypeHelp[] =
    "The ad server line item type (gam_sponsorship, gam_standard, gam_price_priority, gam_bulk or gam_network).";
constexpr char kStatusHelp[] = "The status (active or inactive). Defaults to inactive.";
constexpr char kChannelHelp[] = "Marketing channel(s). Repeatable. e.g. --channel display --channel ctv";

struct AdProductCreateCmd {
  std::string display_name, delivery_type, line_item_type, ad_server, description, status;
  std::vector<std::string> channels, countries, keywords;
  std::vector<std::string> pricing_options, gam_ad_units;  // one value per text, commas kept
  bool is_custom = false;
  std::vector<int64_t> gam_placements;
  void Declare(Command& c) {
    c.Flag("display-name", &display_name).Required();
    c.Flag("delivery-type", &delivery_type).Required().Help(kDeliveryTypeHelp);
    c.Flag("line-item-type", &line_item_type).Required().Help(kLineItemTypeHelp);
    c.Flag("ad-server", &ad_server)
        .Required()
        .Help("The ad server whose inventory this product sells. e.g. "
              "nodes/{node}/salesAgentDirectAdServers/{sales_agent_direct_ad_server}");
    c.Flag("description", &description);
    c.Flag("status", &status).Help(kStatusHelp);
    c.Flag("channel", &channels).Help(kChannelHelp);
    c.Flag("country", &countries).Help("Selectable country code(s), set as standardTargeting.countries.selectable. "
                                       "Repeatable.");
    c.Flag("keyword", &keywords);
    c.Flag("pricing-option", &pricing_options).KeepCommas().Help(kPricingOptionHelp);
    c.Flag("is-custom", &is_custom).Help("Whether the ad product is custom.");
    c.Flag("gam-ad-unit", &gam_ad_units)
        .KeepCommas()
        .Help("GAM ad unit(s) to sell as comma-separated key=value pairs. Repeatable. Keys: id, include_descendants, "
              "is_excluded. e.g. --gam-ad-unit 'id=7001,include_descendants=true'");
    c.Flag("gam-placement", &gam_placements).Help("GAM placement ID(s) to sell. Repeatable.");
  }
  Error Run(CliContext& ctx) {
    auto delivery = AdProductDeliveryTypeFromString(delivery_type);
    if (!delivery) return delivery.error();
    auto line_item = AdProductLineItemTypeFromString(line_item_type);
    if (!line_item) return line_item.error();
    auto channel_values = AdProductChannelsFromStrings(channels);
    if (!channel_values) return channel_values.error();
    auto options = AdProductPricingOptionsFromStrings(pricing_options);
    if (!options) return options.error();
    auto units = AdProductGamAdUnitsFromStrings(gam_ad_units);
    if (!units) return units.error();

    v1::CreateAdProductRequest req;
    v1::AdProduct* product = req.mutable_ad_product();
    product->set_display_name(display_name);
    product->set_description(description);
    product->set_delivery_type(*delivery);
    product->set_line_item_type(*line_item);
    product->set_ad_server(ad_server);
    Replace(product->mutable_channels(), *channel_values);
    Replace(product->mutable_keywords(), keywords);
    for (auto& option : *options) *product->add_pricing_options() = std::move(option);
    product->set_is_custom(is_custom);
    for (auto& unit : *units) *product->add_gam_ad_units() = std::move(unit);
    for (int64_t id : gam_placements) product->add_gam_placement_ids(id);
    if (!countries.empty()) {
      Replace(product->mutable_standard_targeting()->mutable_countries()->mutable_selectable(), countries);
    }
    // Without --status the node applies its own default (inactive).
    if (!status.empty()) {
      auto value = AdProductStatusFromString(status);
      if (!value) return value.error();
      product->set_status(*value);
    }
    return CallAndPrint(ctx, rpc::v1::CreateAdProduct, req);
  }
};

// Read, change what was given, write the whole product back.
struct AdProductUpdateCmd {
  std::string name, display_name, description, delivery_type, line_item_type, status;
  std::vector<std::string> channels, countries, keywords;
  bool clear_channels = false, clear_countries = false, clear_keywords = false, clear_pricing = false;
  std::vector<std::string> pricing_options;  // one value per text, commas kept
  std::optional<bool> is_custom;
  void Declare(Command& c) {
    c.Arg("name", &name);
    c.Flag("display-name", &display_name).Help("The new display name.");
    c.Flag("description", &description).Help("The new description.");
    c.Flag("delivery-type", &delivery_type).Help("The new delivery type (guaranteed or non_guaranteed).");
    c.Flag("line-item-type", &line_item_type)
        .Help("The new ad server line item type (gam_sponsorship, gam_standard, gam_price_priority, gam_bulk or "
              "gam_network).");
    c.Flag("status", &status).Help("The new status (active or inactive).");
    c.Flag("channel", &channels).Help("Replacement marketing channel(s). Repeatable.");
    c.Flag("clear-channels", &clear_channels).Help("Remove all marketing channels.");
    c.Flag("country", &countries)
        .Help("Replacement selectable country code(s) (standardTargeting.countries.selectable). Hidden and readonly "
              "countries are kept. Repeatable.");
    c.Flag("clear-countries", &clear_countries)
        .Help("Remove all selectable country codes (standardTargeting.countries.selectable). Hidden and readonly "
              "countries are kept.");
    c.Flag("keyword", &keywords).Help("Replacement keyword(s). Repeatable.");
    c.Flag("clear-keywords", &clear_keywords).Help("Remove all keywords.");
    c.Flag("pricing-option", &pricing_options).KeepCommas().Help("Replacement pricing option(s). Repeatable.");
    c.Flag("clear-pricing", &clear_pricing).Help("Remove all pricing options.");
    c.Flag("is-custom", &is_custom).Negatable().Help("Whether the ad product is custom. Omit to leave unchanged.");
    c.Exclusive({"channel", "clear-channels"});
    c.Exclusive({"country", "clear-countries"});
    c.Exclusive({"keyword", "clear-keywords"});
    c.Exclusive({"pricing-option", "clear-pricing"});
  }

  Error Run(CliContext& ctx) {
    v1::GetAdProductRequest get;
    get.set_name(name);
    auto product = ctx.Call(rpc::v1::GetAdProduct, get);
    if (!product) return product.error();
    product->set_name(name);
    if (!display_name.empty()) product->set_display_name(display_name);
    if (!description.empty()) product->set_description(description);
    if (!delivery_type.empty()) {
      auto value = AdProductDeliveryTypeFromString(delivery_type);
      if (!value) return value.error();
      product->set_delivery_type(*value);
    }
    if (!status.empty()) {
      auto value = AdProductStatusFromString(status);
      if (!value) return value.error();
      product->set_status(*value);
    }
    if (!line_item_type.empty()) {
      auto value = AdProductLineItemTypeFromString(line_item_type);
      if (!value) return value.error();
      product->set_line_item_type(*value);
    }
    if (!channels.empty()) {
      auto values = AdProductChannelsFromStrings(channels);
      if (!values) return values.error();
      Replace(product->mutable_channels(), *values);
    } else if (clear_channels) {
      product->clear_channels();
    }
    if (!countries.empty() || clear_countries) {
      Replace(product->mutable_standard_targeting()->mutable_countries()->mutable_selectable(), countries);
    }
    if (!keywords.empty() || clear_keywords) Replace(product->mutable_keywords(), keywords);
    if (!pricing_options.empty()) {
      auto values = AdProductPricingOptionsFromStrings(pricing_options);
      if (!values) return values.error();
      product->clear_pricing_options();
      for (auto& option : *values) *product->add_pricing_options() = std::move(option);
    } else if (clear_pricing) {
      product->clear_pricing_options();
    }
    if (is_custom) product->set_is_custom(*is_custom);
    v1::UpdateAdProductRequest req;
    *req.mutable_ad_product() = std::move(*product);
    return CallAndPrint(ctx, rpc::v1::UpdateAdProduct, req);
  }
};

struct AdProductDeleteCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::DeleteAdProductRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::DeleteAdProduct, req);
  }
};

struct AdProductSearchCmd {
  std::string query;
  int32_t limit = 0;
  void Declare(Command& c) {
    c.Arg("query", &query).Help("The natural-language query to match ad products against.");
    c.Flag("limit", &limit).Default("10").Help("The maximum number of matches to return.");
  }
  Error Run(CliContext& ctx) {
    v1::SearchAdProductsRequest req;
    req.set_query(query);
    req.set_limit(limit);
    return CallAndPrint(ctx, rpc::v1::SearchAdProducts, req);
  }
};

struct AdProductCreativeSizesCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name); }
  Error Run(CliContext& ctx) {
    v1::ListAdProductCreativeSizesRequest req;
    req.set_ad_product(name);
    return CallAndPrint(ctx, rpc::v1::ListAdProductCreativeSizes, req);
  }
};

}  // namespace

void DeclareAlphaAdProduct(Command& alpha) {
  Command& group = alpha.Group("ad-product", "Ad product commands.");
  group.Leaf<AdProductGetCmd, CliContext>("get", "Get an ad product.");
  group.Leaf<AdProductListCmd, CliContext>("list", "List ad products.");
  group.Leaf<AdProductCreateCmd, CliContext>("create", "Create an ad product.");
  group.Leaf<AdProductUpdateCmd, CliContext>("update", "Update an ad product.");
  group.Leaf<AdProductDeleteCmd, CliContext>("delete", "Delete an ad product.");
  group.Leaf<AdProductSearchCmd, CliContext>("search", "Semantically search ad products by natural-language query.");
  group.Leaf<AdProductCreativeSizesCmd, CliContext>("creative-sizes",
                                                    "List the creative sizes an ad product's inventory accepts.");
}

}  // namespace corvane::cli::commands
