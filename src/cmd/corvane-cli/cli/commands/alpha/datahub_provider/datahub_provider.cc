// `alpha datahub-provider`: the identity-data providers a node can request,
// enable or disable, with the resolver matchers it disables and the EID
// mapping kinds it enables.
#include <algorithm>
#include <string>
#include <vector>

#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/datahub_provider/group.h"

namespace corvane::cli::commands {
namespace {

namespace v1 = ::corvane::admin::v1alpha;
namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Provider = v1::DatahubProvider;

// The names of EID mapping kinds. The flags admit only the first twelve
// (through "yieldmo"); the rest of the table is reached by no command line.
const WordTable<Provider::EIDMappingKind>& EIDMappingKinds() {
  static const WordTable<Provider::EIDMappingKind> table = {
      {"appnexus", Provider::AppNexus},
      {"bidswitch", Provider::Bidswitch},
      {"gumgum", Provider::GumGum},
      {"indexexchange", Provider::IndexExchange},
      {"kargo", Provider::Kargo},
      {"magnite", Provider::Magnite},
      {"openx", Provider::OpenX},
      {"pubmatic", Provider::PubMatic},
      {"smart", Provider::Smart},
      {"thetradedesk", Provider::TheTradeDesk},
      {"triplelift", Provider::Triplelift},
      {"yieldmo", Provider::Yieldmo},
      {"taboola", Provider::Taboola},
      {"basiscentro", Provider::BasisCentro},
      {"criteo", Provider::Criteo},
      {"sovrn", Provider::Sovrn},
      {"improvedigital", Provider::ImproveDigital},
      {"inmobi", Provider::Inmobi},
      {"unruly", Provider::Unruly},
  };
  return table;
}

constexpr size_t kSelectableEIDMappingKinds = 12;

std::vector<std::string> SelectableEIDMappingKinds() {
  std::vector<std::string> words = EIDMappingKinds().Words();
  words.resize(kSelectableEIDMappingKinds);
  return words;
}

lib::errors::Result<Provider::EIDMappingKind> LookUpEIDMappingKind(const std::string& value) {
  std::string lower = value;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  const Provider::EIDMappingKind* kind = EIDMappingKinds().Find(lower);
  if (kind == nullptr) return lib::errors::Fail(lib::errors::New("invalid eid mapping kind: {}", value));
  return *kind;
}

struct DatahubProviderListCmd {
  int32_t page_size = 0;
  std::string page_token;
  int32_t skip = 0;
  std::string order_by;
  std::string filter;
  void Declare(Command& c) {
    c.Flag("page-size", &page_size).Help("The maximum number of datahub providers to be listed.");
    c.Flag("page-token", &page_token)
        .Help("A token returned from a previous list call to fetch the next page of datahub providers.");
    c.Flag("skip", &skip).Help("Skip the number of datahub providers in the listing request.");
    c.Flag("order-by", &order_by)
        .Help("Order datahub providers by a field according to AIP-132/ordering. Supported fields: id, name, kind, "
              "provider_node_id. ex: name, kind desc");
    c.Flag("filter", &filter)
        .Help("Filter datahub providers. Supported fields: name, display_name, kind, provider_node_id, "
              "identifier_type. ex: kind = 'TRUEDATA' AND identifier_type = 'IP' OR identifier_type = 'MAID'");
  }
  Error Run(CliContext& ctx) {
    v1::ListDatahubProvidersRequest req;
    req.set_page_size(page_size);
    req.set_page_token(page_token);
    req.set_skip(skip);
    req.set_filter(filter);
    req.set_order_by(order_by);
    return CallAndPrint(ctx, rpc::v1::ListDatahubProviders, req);
  }
};

struct DatahubProviderGetCmd {
  std::string name;
  void Declare(Command& c) { c.Arg("name", &name).Help("Name of the datahub provider."); }
  Error Run(CliContext& ctx) {
    v1::GetDatahubProviderRequest req;
    req.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetDatahubProvider, req);
  }
};

// Reads the provider, applies the list changes and the rank (0 when not
// given), and sends it back with the action.
struct DatahubProviderUpdateCmd {
  std::string name, action;
  std::vector<std::string> add_matchers, remove_matchers, add_kinds, remove_kinds;
  int32_t rank = 0;
  void Declare(Command& c) {
    c.Arg("name", &name).Help("Name of the datahub provider.");
    c.Arg("action", &action)
        .Enum({"request", "enable", "disable"})
        .Help("Action to perform on the datahub provider. Possible actions: request,enable,disable");
    c.Flag("add-disabled-resolver-matchers", &add_matchers)
        .Help("Disabled resolver matchers to be added to the datahub provider. ex: supports empty value "
              "--add-disabled-resolver-matchers ''");
    c.Flag("remove-disabled-resolver-matchers", &remove_matchers)
        .Help("Disabled resolver matchers to be removed from the datahub provider. ex: supports empty value "
              "--remove-disabled-resolver-matchers ''");
    c.Flag("add-enabled-eid-mapping-kinds", &add_kinds)
        .Enum(SelectableEIDMappingKinds())
        .Help("Enabled eid mapping kinds to be added to the datahub provider. ex: supports empty value "
              "--add-enabled-eid-mapping-kinds ''");
    c.Flag("remove-enabled-eid-mapping-kinds", &remove_kinds)
        .Enum(SelectableEIDMappingKinds())
        .Help("Enabled eid mapping kinds to be removed from the datahub provider. ex: "
              "--remove-enabled-eid-mapping-kinds ''");
    c.Flag("rank", &rank).Default("0").Help("Rank of the datahub provider. ex: --rank 1");
  }
  Error Run(CliContext& ctx) {
    v1::GetDatahubProviderRequest get;
    get.set_name(name);
    auto provider = ctx.Call(rpc::v1::GetDatahubProvider, get);
    if (!provider) return provider.error();

    v1::UpdateDatahubProviderRequest req;
    if (action == "enable") {
      req.set_action(v1::UpdateDatahubProviderRequest::ENABLE);
    } else if (action == "disable") {
      req.set_action(v1::UpdateDatahubProviderRequest::DISABLE);
    } else if (action == "request") {
      req.set_action(v1::UpdateDatahubProviderRequest::REQUEST);
    }

    // Matchers are added as given, duplicates and all, then every entry
    // equal to a removed one goes.
    std::vector<std::string> matchers(provider->disabled_resolver_matchers().begin(),
                                      provider->disabled_resolver_matchers().end());
    matchers.insert(matchers.end(), add_matchers.begin(), add_matchers.end());
    std::erase_if(matchers, [&](const std::string& m) {
      return std::find(remove_matchers.begin(), remove_matchers.end(), m) != remove_matchers.end();
    });

    // A kind is enabled once; an unknown name ends the command unsent.
    std::vector<int> kinds(provider->enabled_eid_mapping_kinds().begin(), provider->enabled_eid_mapping_kinds().end());
    for (const std::string& value : add_kinds) {
      auto kind = LookUpEIDMappingKind(value);
      if (!kind) return kind.error();
      if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) kinds.push_back(*kind);
    }
    for (const std::string& value : remove_kinds) {
      auto kind = LookUpEIDMappingKind(value);
      if (!kind) return kind.error();
      std::erase(kinds, static_cast<int>(*kind));
    }

    provider->clear_disabled_resolver_matchers();
    for (std::string& m : matchers) provider->add_disabled_resolver_matchers(std::move(m));
    provider->clear_enabled_eid_mapping_kinds();
    for (int k : kinds) provider->add_enabled_eid_mapping_kinds(static_cast<Provider::EIDMappingKind>(k));
    provider->set_rank(rank);
    *req.mutable_datahub_provider() = std::move(*provider);
    return CallAndPrint(ctx, rpc::v1::UpdateDatahubProvider, req);
  }
};

}  // namespace

void DeclareAlphaDatahubProvider(Command& alpha) {
  Command& group = alpha.Group("datahub-provider", "Datahub Provider commands.");
  group.Leaf<DatahubProviderListCmd, CliContext>("list", "List all datahub providers.");
  group.Leaf<DatahubProviderGetCmd, CliContext>("get", "Get a datahub provider.");
  group.Leaf<DatahubProviderUpdateCmd, CliContext>("update", "Update a datahub provider.");
}

}  // namespace corvane::cli::commands
