// `partner`: invitations, the partnership life cycle and the settings of a
// partner (version-0 API). Privacy transactions and partnership connectors
// are declared by their own files, in the group's help order.
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/empty.pb.h>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/partners.pb.h"
#include "admin/v0/settings.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/partner/group.h"
#include "cmd/corvane-cli/cli/commands/partner/partner.h"
#include "cmd/corvane-cli/cli/sort_fields.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {

void DeclarePartnerIdArg(lib::cli::Command& c, int32_t* id) { c.Arg("id", id).Help("ID of the partner"); }

lib::errors::Error PrintOneLine(CliContext& ctx, const google::protobuf::Message& message, bool every_field) {
  auto text = lib::protojson::Print(message, {.multiline = false, .emit_unpopulated = every_field});
  if (!text) return text.error();
  return ctx.Print(*text + "\n");
}

namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;

struct InitTokenCmd {
  std::string name, email;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Name of the account");
    c.Arg("email", &email).Help("Email address where to send the token to");
  }
  Error Run(CliContext& ctx) {
    ::admin::CreateExternalInitTokenRequest req;
    req.set_name(name);
    req.set_email(email);
    auto reply = ctx.Call(rpc::v0::CreateInitToken, req);
    if (!reply) return reply.error();
    return ctx.Print(reply->token() + "\n");
  }
};

// Sends the token again, to the address it was first sent to.
struct ResendInitTokenCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("id", &id).Help("ID of the partner whose token to resend"); }
  Error Run(CliContext& ctx) {
    ::admin::GetInitTokenRequest get;
    get.set_id(id);
    auto token = ctx.Call(rpc::v0::GetInitToken, get);
    if (!token) return token.error();
    ::admin::ResendPartnerInitTokenRequest req;
    req.set_id(id);
    req.set_email(token->sent_to_email());
    auto reply = ctx.Call(rpc::v0::ResendInitToken, req);
    if (!reply) return reply.error();
    return ctx.Print(reply->token() + "\n");
  }
};

struct GetInitTokenCmd {
  int32_t id = 0;
  void Declare(Command& c) { c.Arg("slug", &id).Help("ID of partner to get the token"); }
  Error Run(CliContext& ctx) {
    ::admin::GetInitTokenRequest req;
    req.set_id(id);
    return CallAndPrint(ctx, rpc::v0::GetInitToken, req);
  }
};

struct ConnectCmd {
  std::string node_id;
  void Declare(Command& c) { c.Arg("node-id", &node_id); }
  Error Run(CliContext& ctx) {
    ::admin::ConnectPartnerRequest req;
    req.set_node_id(node_id);
    return CallAndPrint(ctx, rpc::v0::ConnectPartner, req);
  }
};

// How a partner leaf prints its reply.
enum class Form { kNothing, kLine, kLineEveryField };

// A leaf that sends the partner's id and prints the reply in `kForm`.
template <typename Request, const auto& kMethod, Form kForm>
struct PartnerActionCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclarePartnerIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    Request req;
    req.set_id(id);
    auto reply = ctx.Call(kMethod, req);
    if (!reply) return reply.error();
    if (kForm == Form::kNothing) return Error();
    return PrintOneLine(ctx, *reply, kForm == Form::kLineEveryField);
  }
};

struct GetMetadataCmd {
  int32_t id = 0;
  void Declare(Command& c) { DeclarePartnerIdArg(c, &id); }
  Error Run(CliContext& ctx) {
    ::admin::GetPartnerMetadataRequest req;
    req.set_partner_id(id);
    auto reply = ctx.Call(rpc::v0::GetPartnerMetadata, req);
    if (!reply) return reply.error();
    return PrintOneLine(ctx, *reply, /*every_field=*/true);
  }
};

// The filter words of `partner list`, matched with their case.
const WordTable<::admin::PartnerState>& StateWords() {
  static const WordTable<::admin::PartnerState> table = {
      {"sent", ::admin::PARTNER_STATE_SENT},
      {"received", ::admin::PARTNER_STATE_RECEIVED},
      {"connected", ::admin::PARTNER_STATE_CONNECTED},
      {"disconnected", ::admin::PARTNER_STATE_DISCONNECTED},
      {"rejected", ::admin::PARTNER_STATE_REJECTED},
      {"error", ::admin::PARTNER_STATE_ERROR},
      {"cancelled", ::admin::PARTNER_STATE_CANCELLED},
      {"registered", ::admin::PARTNER_STATE_REGISTERED},
      {"connecting", ::admin::PARTNER_STATE_CONNECTING},
  };
  return table;
}

const WordTable<::admin::PartnerKind>& KindWords() {
  static const WordTable<::admin::PartnerKind> table = {
      {"corvane", ::admin::PARTNER_KIND_INTERNAL},
      {"headless", ::admin::PARTNER_KIND_HEADLESS},
      {"snowflake", ::admin::PARTNER_KIND_SNOWFLAKE},
      {"aws", ::admin::PARTNER_KIND_AWS},
  };
  return table;
}

const WordTable<::admin::NodeTier>& TierWords() {
  static const WordTable<::admin::NodeTier> table = {
      {"stradel", ::admin::NODE_TIER_STRADEL},
      {"vimble", ::admin::NODE_TIER_VIMBLE},
  };
  return table;
}

const WordTable<::admin::TraitTransferIncomingStatus>& IncomingWords() {
  static const WordTable<::admin::TraitTransferIncomingStatus> table = {
      {"requested", ::admin::TRAIT_TRANSFER_INCOMING_STATUS_REQUESTED},
      {"enabled", ::admin::TRAIT_TRANSFER_INCOMING_STATUS_ENABLED},
      {"disabled", ::admin::TRAIT_TRANSFER_INCOMING_STATUS_DISABLED},
  };
  return table;
}

const WordTable<::admin::TraitTransferOutgoingStatus>& OutgoingWords() {
  static const WordTable<::admin::TraitTransferOutgoingStatus> table = {
      {"pending", ::admin::TRAIT_TRANSFER_OUTGOING_STATUS_PENDING},
      {"enabled", ::admin::TRAIT_TRANSFER_OUTGOING_STATUS_ENABLED},
      {"disabled", ::admin::TRAIT_TRANSFER_OUTGOING_STATUS_DISABLED},
  };
  return table;
}

// Converts the words of one filter into `out`; the first unknown word fails
// with `unknown`.
template <typename Value, typename Field>
Error ConvertWords(const std::vector<std::string>& words, const WordTable<Value>& table, const char* unknown,
                   Field* out) {
  for (const std::string& word : words) {
    const Value* value = table.Find(word);
    if (value == nullptr) return lib::errors::New(unknown);
    out->Add(*value);
  }
  return Error();
}

struct ListCmd {
  pagination::ListOptions list;
  std::string order_by;
  std::vector<std::string> state, kind, node_tier, incoming, outgoing;
  void Declare(Command& c) {
    list.Declare(c);
    c.Flag("order-by", &order_by)
        .Default("created_at")
        .Help("Sort by name, create time, or partner state. Comma separated list of fields. Possible values: [name, "
              "created_at, updated_at, state]. Default order is ascending. To show descending order add '-' at the "
              "beginning of the selection, e.g.'-name'.");
    c.Flag("state", &state).Placeholder("<partner-state>").Help(
        "Filter partners by state. Possible values: [connected, disconnected, sent, received, cancelled].");
    c.Flag("kind", &kind).Placeholder("<partner-kind>").Help(
        "Filter partners by kind. Possible values: [corvane, snowflake, aws].");
    c.Flag("node-tier", &node_tier).Placeholder("<node-tier>").Help(
        "Filter partners by node-tier. Possible values: [stradel, vimble].");
    c.Flag("trait-transfer-incoming-status", &incoming)
        .Placeholder("<trait-transfer-incoming>")
        .Help("Filter partners by incoming trait transfer status. Possible values: [enabled, disabled, requested].");
    c.Flag("trait-transfer-outgoing-status", &outgoing)
        .Placeholder("<trait-transfer-outgoing>")
        .Help("Filter partners by outgoing trait transfer status. Possible values: [enabled, disabled, pending].");
  }
  Error Run(CliContext& ctx) {
    ::admin::ListPartnersRequest req;
    ::admin::PartnerFilters* filters = req.mutable_filters();
    if (Error err = ConvertWords(state, StateWords(), "unknown partner state", filters->mutable_states())) return err;
    if (Error err = ConvertWords(kind, KindWords(), "unknown partner kind", filters->mutable_kinds())) return err;
    if (Error err = ConvertWords(node_tier, TierWords(), "unknown node tier", filters->mutable_node_tiers())) {
      return err;
    }
    if (Error err = ConvertWords(incoming, IncomingWords(), "unknown trait transfer incoming status",
                                 filters->mutable_trait_transfer_incoming_status())) {
      return err;
    }
    if (Error err = ConvertWords(outgoing, OutgoingWords(), "unknown trait transfer outgoing status",
                                 filters->mutable_trait_transfer_outgoing_status())) {
      return err;
    }
    if (!order_by.empty()) {
      for (auto& field : SortFields(order_by)) *req.add_sorts() = std::move(field);
    }
    return ListV0(ctx, list, rpc::v0::ListPartners, req, [](const auto& r) -> auto& { return r.data(); });
  }
};

// --differential-privacy-setting words, in any letter case.
const WordTable<::admin::PartnerDifferentialPrivacySettingKind>& PrivacySettingWords() {
  static const WordTable<::admin::PartnerDifferentialPrivacySettingKind> table = {
      {"default", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_DEFAULT},
      {"on", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_ON},
      {"yes", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_ON},
      {"true", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_ON},
      {"off", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_OFF},
      {"no", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_OFF},
      {"false", ::admin::PARTNER_DIFFERENTIAL_PRIVACY_SETTING_KIND_OFF},
  };
  return table;
}

// Only the privacy setting and the threshold are carried over from the
// stored partner; the trait-transfer fields not given are sent as zero.
struct UpdateCmd {
  int32_t id = 0;
  std::optional<int32_t> threshold;
  std::optional<std::string> privacy_setting;
  std::optional<bool> trait_transfer_enabled;
  std::optional<std::string> trait_transfer_prefix;
  std::optional<int32_t> max_incoming_traits;
  void Declare(Command& c) {
    DeclarePartnerIdArg(c, &id);
    c.Flag("threshold", &threshold).Help("Threshold for the partner.");
    c.Flag("differential-privacy-setting", &privacy_setting)
        .Placeholder("<default/on/off>")
        .Help("Privacy setting for the partner.");
    c.Flag("trait-transfer-enabled", &trait_transfer_enabled).Help("Enable/disable trait transfer.");
    c.Flag("trait-transfer-prefix", &trait_transfer_prefix)
        .Placeholder("<prefix>")
        .Help("Trait transfer prefix for the traits being transferred to the partner.");
    c.Flag("max-incoming-traits", &max_incoming_traits).Help("Maximum number of incoming traits.");
  }
  Error Run(CliContext& ctx) {
    ::admin::GetPartnerRequest get;
    get.set_id(id);
    auto partner = ctx.Call(rpc::v0::GetPartner, get);
    if (!partner) return partner.error();
    ::admin::UpdatePartnerRequest req;
    req.set_id(id);
    req.set_differential_privacy_setting(partner->differential_privacy_setting());
    req.set_threshold(partner->threshold());
    if (threshold) req.set_threshold(*threshold);
    req.set_has_threshold(req.threshold() >= 1);
    if (privacy_setting) {
      const auto* kind = PrivacySettingWords().Find(lib::unicode::ToLower(*privacy_setting));
      if (kind == nullptr) {
        return lib::errors::New(
            "<differential-privacy-setting> must be one of \"default\", \"off\", \"on\" but got \"{}\"",
            *privacy_setting);
      }
      req.set_differential_privacy_setting(*kind);
    }
    if (trait_transfer_enabled) {
      req.set_trait_transfer_incoming_status(*trait_transfer_enabled
                                                 ? ::admin::TRAIT_TRANSFER_INCOMING_STATUS_ENABLED
                                                 : ::admin::TRAIT_TRANSFER_INCOMING_STATUS_DISABLED);
    }
    if (trait_transfer_prefix) req.set_trait_transfer_prefix(*trait_transfer_prefix);
    if (max_incoming_traits) req.set_max_incoming_traits(*max_incoming_traits);
    return CallAndPrint(ctx, rpc::v0::UpdatePartner, req, Output::kEveryField);
  }
};

template <typename Request, const auto& kMethod>
using SilentCmd = PartnerActionCmd<Request, kMethod, Form::kNothing>;

}  // namespace

void DeclarePartner(Command& root) {
  Command& partner = root.Group("partner", "Partner commands");
  partner.Leaf<InitTokenCmd, CliContext>("init-token", "Create an initial token for connecting to an ad-hoc partner.");
  partner.Leaf<ResendInitTokenCmd, CliContext>("resend-init-token",
                                               "Resend the initial token for connecting to an ad-hoc partner.");
  partner.Leaf<GetInitTokenCmd, CliContext>("get-init-token", "Get a partner's initial token.");
  partner.Leaf<ConnectCmd, CliContext>("connect", "Connect to a partner's Corvane sandbox.");
  partner.Leaf<SilentCmd<::admin::CancelPartnerRequest, rpc::v0::CancelPartner>, CliContext>(
      "cancel", "Cancel a request to connect with a partner.");
  partner.Leaf<SilentCmd<::admin::ApprovePartnerRequest, rpc::v0::ApprovePartner>, CliContext>(
      "approve", "Approve a partner's request.");
  partner.Leaf<SilentCmd<::admin::RejectPartnerRequest, rpc::v0::RejectPartner>, CliContext>(
      "reject", "Reject a partner's request.");
  partner.Leaf<SilentCmd<::admin::DisconnectPartnerRequest, rpc::v0::DisconnectPartner>, CliContext>(
      "disconnect", "Disconnect from a partner.");
  partner.Leaf<ListCmd, CliContext>("list", "List the partners.");
  partner.Leaf<PartnerActionCmd<::admin::GetPartnerRequest, rpc::v0::GetPartner, Form::kLine>, CliContext>(
      "get", "Get a partner");
  partner.Leaf<UpdateCmd, CliContext>("update", "Update a partner.");
  partner.Leaf<SilentCmd<::admin::DeletePartnerRequest, rpc::v0::DeletePartner>, CliContext>(
      "delete", "Delete a partner.");
  DeclarePrivacyTransactions(partner);
  DeclarePrivacyTransactionsDailySummary(partner);
  partner.Leaf<PartnerActionCmd<::admin::TraitTransferInviteRequest, rpc::v0::TraitTransferInvite,
                                Form::kLineEveryField>,
               CliContext>("request-enable-trait-transfer", "Request partner to enable trait transfer");
  DeclareCreatePartnershipConnector(partner);
  partner.Leaf<GetMetadataCmd, CliContext>("get-metadata", "Get a partner's node metadata.");
  DeclareGetPartnershipConnector(partner);
}

}  // namespace corvane::cli::commands
