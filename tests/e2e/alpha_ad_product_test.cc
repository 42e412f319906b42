// End-to-end tests of `alpha ad-product` and `alpha media-buy`.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

// What every create sends besides the flags under test.
constexpr char kCreated[] =
    R"(display_name: "Homepage" delivery_type: AD_PRODUCT_DELIVERY_TYPE_GUARANTEED
       line_item_type: AD_PRODUCT_LINE_ITEM_TYPE_GAM_STANDARD ad_server: "nodes/n1/salesAgentDirectAdServers/s1"
       is_custom: false)";

std::vector<std::string> Create(std::vector<std::string> extra) {
  std::vector<std::string> args = {"alpha", "ad-product", "create", "--display-name", "Homepage", "--delivery-type",
                                   "guaranteed", "--line-item-type", "Gam_Standard", "--ad-server",
                                   "nodes/n1/salesAgentDirectAdServers/s1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

constexpr char kStored[] =
    R"(name: "nodes/n1/adProducts/p1" display_name: "Old" description: "d" status: AD_PRODUCT_STATUS_ACTIVE
       channels: AD_PRODUCT_CHANNEL_OLV keywords: "k" ad_server: "nodes/n1/salesAgentDirectAdServers/s1"
       pricing_options { pricing_option_id: "old" } is_custom: true gam_placement_ids: 9
       standard_targeting { countries { hidden: "RU" readonly: "US" selectable: "FR" } })";

TEST(AlphaAdProductE2ETest, Create) {
  RunGroupCases({
      {.name = "pricing options and ad units keep their commas; channels any case; no status",
       .args = Create({"--channel", "display,CTV", "--pricing-option", "id=opt-1,model=cpm,fixed_price=10.5",
                       "--pricing-option", "id=opt-2,model=flat_rate,currency=USD", "--gam-ad-unit",
                       "id=7001,include_descendants=true", "--gam-placement", "5,6", "--keyword", "news",
                       "--country", "FR,DE", "--is-custom"}),
       .script = {Returns(V1("CreateAdProduct"), R"(name: "nodes/n1/adProducts/p1" display_name: "Homepage")")},
       .sent = {{V1("CreateAdProduct"),
                 R"(ad_product { display_name: "Homepage" delivery_type: AD_PRODUCT_DELIVERY_TYPE_GUARANTEED
                      line_item_type: AD_PRODUCT_LINE_ITEM_TYPE_GAM_STANDARD
                      ad_server: "nodes/n1/salesAgentDirectAdServers/s1"
                      channels: [AD_PRODUCT_CHANNEL_DISPLAY, AD_PRODUCT_CHANNEL_CTV] keywords: "news"
                      pricing_options { pricing_option_id: "opt-1" pricing_model: AD_PRODUCT_PRICING_MODEL_CPM
                                        fixed_price: 10.5 }
                      pricing_options { pricing_option_id: "opt-2" pricing_model: AD_PRODUCT_PRICING_MODEL_FLAT_RATE
                                        currency: "USD" }
                      is_custom: true gam_ad_units { gam_ad_unit_id: 7001 include_descendants: true }
                      gam_placement_ids: [5, 6]
                      standard_targeting { countries { selectable: ["FR", "DE"] } } })"}},
       .out = "{\n  \"name\": \"nodes/n1/adProducts/p1\",\n  \"display_name\": \"Homepage\"\n}\n"},
      {.name = "a status is converted; is_custom is always sent",
       .args = Create({"--status", "inactive", "--description", "Top"}),
       .sent = {{V1("CreateAdProduct"), std::string("ad_product { ") + kCreated +
                                            R"( description: "Top" status: AD_PRODUCT_STATUS_INACTIVE })"}},
       .out = "{}\n"},
      {.name = "an unknown pricing option key",
       .args = Create({"--pricing-option", "Model=cpm"}),
       .status = 1,
       .err = "corvane-cli: error: unknown pricing option field: Model\n"},
      {.name = "the unspecified channel",
       .args = Create({"--channel", "unspecified"}),
       .status = 1,
       .err = "corvane-cli: error: invalid channel: unspecified\n"},
      {.name = "the delivery type is checked first",
       .args = {"alpha", "ad-product", "create", "--display-name", "x", "--delivery-type", "GUARANTEED",
                "--line-item-type", "nope", "--ad-server", "s"},
       .status = 1,
       .err = "corvane-cli: error: invalid delivery type: GUARANTEED (must be 'guaranteed' or 'non_guaranteed')\n"},
      {.name = "a bad line item type",
       .args = {"alpha", "ad-product", "create", "--display-name", "x", "--delivery-type", "guaranteed",
                "--line-item-type", "unspecified", "--ad-server", "s"},
       .status = 1,
       .err = "corvane-cli: error: invalid line item type: unspecified\n"},
      {.name = "an ad unit without id",
       .args = Create({"--gam-ad-unit", "include_descendants=true"}),
       .status = 1,
       .err = "corvane-cli: error: gam ad unit \"include_descendants=true\" is missing an id\n"},
      {.name = "the status is checked after everything else",
       .args = Create({"--status", "Active", "--gam-ad-unit", "id=1"}),
       .status = 1,
       .err = "corvane-cli: error: invalid status: Active (must be 'active' or 'inactive')\n"},
  });
}

TEST(AlphaAdProductE2ETest, Update) {
  RunGroupCases({
      {.name = "countries replace only the selectable ones; the rest is sent back as read",
       .args = {"alpha", "ad-product", "update", "nodes/n1/adProducts/p1", "--country", "DE", "--display-name", "New",
                "--description", "", "--status", "inactive", "--line-item-type", "gam_bulk", "--channel", "radio",
                "--no-is-custom"},
       .script = {Returns(V1("GetAdProduct"), kStored)},
       .sent = {{V1("GetAdProduct"), R"(name: "nodes/n1/adProducts/p1")"},
                {V1("UpdateAdProduct"),
                 R"(ad_product { name: "nodes/n1/adProducts/p1" display_name: "New" description: "d"
                      status: AD_PRODUCT_STATUS_INACTIVE channels: AD_PRODUCT_CHANNEL_RADIO keywords: "k"
                      ad_server: "nodes/n1/salesAgentDirectAdServers/s1" pricing_options { pricing_option_id: "old" }
                      is_custom: false gam_placement_ids: 9 line_item_type: AD_PRODUCT_LINE_ITEM_TYPE_GAM_BULK
                      standard_targeting { countries { hidden: "RU" readonly: "US" selectable: "DE" } } })"}},
       .out = "{}\n"},
      {.name = "clearing flags empty their lists; countries made when missing",
       .args = {"alpha", "ad-product", "update", "p1", "--clear-channels", "--clear-keywords", "--clear-pricing",
                "--clear-countries"},
       .script = {Returns(V1("GetAdProduct"), R"(channels: AD_PRODUCT_CHANNEL_OLV keywords: "k"
                                                 pricing_options { pricing_option_id: "old" })")},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"},
                {V1("UpdateAdProduct"), R"(ad_product { name: "p1" standard_targeting { countries { } } })"}},
       .out = "{}\n"},
      {.name = "pricing options replace the stored ones, commas kept",
       .args = {"alpha", "ad-product", "update", "p1", "--pricing-option", "id=a,model=cpc,floor_price=1.25"},
       .script = {Returns(V1("GetAdProduct"), R"(pricing_options { pricing_option_id: "old" } is_custom: true)")},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"},
                {V1("UpdateAdProduct"),
                 R"(ad_product { name: "p1" is_custom: true pricing_options { pricing_option_id: "a"
                      pricing_model: AD_PRODUCT_PRICING_MODEL_CPC floor_price: 1.25 } })"}},
       .out = "{}\n"},
      {.name = "an empty pricing option is one empty option",
       .args = {"alpha", "ad-product", "update", "p1", "--pricing-option", ""},
       .script = {Returns(V1("GetAdProduct"), R"(pricing_options { pricing_option_id: "old" })")},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"},
                {V1("UpdateAdProduct"), R"(ad_product { name: "p1" pricing_options { } })"}},
       .out = "{}\n"},
      {.name = "a flag and its clearing flag exclude each other, before any call",
       .args = {"alpha", "ad-product", "update", "p1", "--keyword", "a", "--clear-keywords"},
       .status = 80,
       .err = "corvane-cli: error: --keyword and --clear-keywords can't be used together\n"},
      {.name = "a bad value ends the command after the read",
       .args = {"alpha", "ad-product", "update", "p1", "--delivery-type", "sometimes"},
       .script = {Returns(V1("GetAdProduct"), "")},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"}},
       .status = 1,
       .err = "corvane-cli: error: invalid delivery type: sometimes (must be 'guaranteed' or 'non_guaranteed')\n"},
      {.name = "the status is checked before the pricing options, after the read",
       .args = {"alpha", "ad-product", "update", "p1", "--pricing-option", "Model=cpm", "--status", "on"},
       .script = {Returns(V1("GetAdProduct"), "")},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"}},
       .status = 1,
       .err = "corvane-cli: error: invalid status: on (must be 'active' or 'inactive')\n"},
      {.name = "a failed read writes nothing",
       .args = {"alpha", "ad-product", "update", "p1", "--display-name", "x"},
       .script = {Fails(V1("GetAdProduct"), grpc::Status(grpc::StatusCode::NOT_FOUND, "gone"))},
       .sent = {{V1("GetAdProduct"), R"(name: "p1")"}},
       .status = 1,
       .err = "corvane-cli: error: NotFound: gone\n"},
  });
}

TEST(AlphaAdProductE2ETest, OneCallCommands) {
  RunGroupCases({
      {.name = "get",
       .args = {"alpha", "ad-product", "get", "nodes/n1/adProducts/p1", "--show-deleted"},
       .script = {Returns(V1("GetAdProduct"), kStored)},
       .sent = {{V1("GetAdProduct"), R"(name: "nodes/n1/adProducts/p1" show_deleted: true)"}},
       .out = R"({
  "name": "nodes/n1/adProducts/p1",
  "display_name": "Old",
  "description": "d",
  "status": "AD_PRODUCT_STATUS_ACTIVE",
  "channels": [
    "AD_PRODUCT_CHANNEL_OLV"
  ],
  "keywords": [
    "k"
  ],
  "pricing_options": [
    {
      "pricing_option_id": "old"
    }
  ],
  "is_custom": true,
  "gam_placement_ids": [
    "9"
  ],
  "ad_server": "nodes/n1/salesAgentDirectAdServers/s1",
  "standard_targeting": {
    "countries": {
      "hidden": [
        "RU"
      ],
      "readonly": [
        "US"
      ],
      "selectable": [
        "FR"
      ]
    }
  }
}
)"},
      {.name = "list",
       .args = {"alpha", "ad-product", "list", "--page-size", "2", "--page-token", "t", "--skip", "1", "--order-by",
                "name desc", "--filter", "status = 'active'", "--show-deleted"},
       .sent = {{V1("ListAdProducts"), R"(page_size: 2 page_token: "t" skip: 1 order_by: "name desc"
                                          filter: "status = 'active'" show_deleted: true)"}},
       .out = "{}\n"},
      {.name = "delete prints the deleted product",
       .args = {"alpha", "ad-product", "delete", "p1"},
       .script = {Returns(V1("DeleteAdProduct"), R"(name: "p1")")},
       .sent = {{V1("DeleteAdProduct"), R"(name: "p1")"}},
       .out = "{\n  \"name\": \"p1\"\n}\n"},
      {.name = "search asks for ten by default",
       .args = {"alpha", "ad-product", "search", "sports fans"},
       .sent = {{V1("SearchAdProducts"), R"(query: "sports fans" limit: 10)"}},
       .out = "{}\n"},
      {.name = "creative sizes",
       .args = {"alpha", "ad-product", "creative-sizes", "p1"},
       .sent = {{V1("ListAdProductCreativeSizes"), R"(ad_product: "p1")"}},
       .out = "{}\n"},
      {.name = "media buy get",
       .args = {"alpha", "media-buy", "get", "nodes/n1/mediaBuys/m1"},
       .sent = {{V1("GetMediaBuy"), R"(name: "nodes/n1/mediaBuys/m1")"}},
       .out = "{}\n"},
      {.name = "media buy list",
       .args = {"alpha", "media-buy", "list", "--page-size", "5", "--skip", "2", "--order-by", "create_time desc",
                "--filter", "x", "--page-token", "p"},
       .sent = {{V1("ListMediaBuys"), R"(page_size: 5 page_token: "p" skip: 2 order_by: "create_time desc"
                                         filter: "x")"}},
       .out = "{}\n"},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
