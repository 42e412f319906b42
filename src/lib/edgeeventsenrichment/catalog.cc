#include "lib/edgeeventsenrichment/catalog.h"

#include "lib/base/no_destructor.h"

namespace corvane::lib::edgeeventsenrichment {
namespace {

constexpr Property kSlotRenderEnded[] = {
    {"advertiser_id", "advertiser_id", "KIND_STRING", "", ""},
    {"campaign_id", "campaign_id", "KIND_STRING", "", ""},
    {"creative_id", "creative_id", "KIND_STRING", "", ""},
    {"line_item_id", "line_item_id", "KIND_STRING", "", ""},
};

constexpr Property kBidWon[] = {
    {"advertiserDomains", "advertiser_domains", "KIND_LIST", "KIND_STRING", ","},
    {"bidder", "bidder", "KIND_STRING", "", ""},
    {"adUnitCode", "ad_unit_code", "KIND_STRING", "", ""},
    {"cpm", "cpm", "KIND_FLOAT64", "", ""},
};

constexpr Property kAuctionEnd[] = {
    {"advertiserDomains", "advertiser_domains", "KIND_LIST", "KIND_STRING", ","},
};

constexpr Property kContext[] = {
    {"pageTitle", "page_title", "KIND_STRING", "", ""},
    {"pathname", "pathname", "KIND_STRING", "", ""},
    {"referrer", "referrer", "KIND_STRING", "", ""},
};

constexpr Event kCatalog[] = {
    {"gpt_events_slot_render_ended", "edge_events_gpt_slot_rendered", kSlotRenderEnded},
    {"bidWon", "edge_events_bid_won", kBidWon},
    {"auctionEnd", "edge_events_auction_end", kAuctionEnd},
    {"context", "edge_events_context", kContext},
};

}  // namespace

std::span<const Event> Catalog() { return kCatalog; }

const errors::Error& ErrDuplicateEventType() {
  return base::MadeOnce([] { return errors::New("duplicate event_type in selection"); });
}

const errors::Error& ErrUnknownEventType() {
  return base::MadeOnce([] { return errors::New("unknown event_type in selection"); });
}

const errors::Error& ErrUnknownProperty() {
  return base::MadeOnce([] { return errors::New("unknown property in selection"); });
}

}  // namespace corvane::lib::edgeeventsenrichment
