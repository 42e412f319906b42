// `alpha edge-resolvers-config`: the node's configuration of the resolvers
// that turn a visitor's identifiers into EIDs. The update reads the record,
// changes only what the flags name and writes the whole record back.
#include "admin/v1/node_manager_service.pb.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/edge_resolvers_config/group.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
namespace v1 = ::corvane::admin::v1alpha;
using Config = v1::EdgeResolversConfig;

constexpr char kNameHelp[] = "Fully qualified name of edge resolvers config. ex: nodes/exampleCo/edgeResolversConfig.";

// One resolver's switch: --enable-X sets it true, --disable-X false; absent
// unless given (the last one given holds).
void DeclareSwitch(Command& c, std::optional<bool>* field, const std::string& name, const std::string& what) {
  c.Flag("enable-" + name, field).Negatable("disable-" + name).Help("Enable " + what + ".");
}

struct EdgeResolversConfigGetCmd {
  std::string name;

  void Declare(Command& c) { c.Arg("name", &name).Help(kNameHelp); }

  Error Run(CliContext& ctx) {
    v1::GetEdgeResolversConfigRequest request;
    request.set_name(name);
    return CallAndPrint(ctx, rpc::v1::GetEdgeResolversConfig, request);
  }
};

struct EdgeResolversConfigUpdateCmd {
  std::string name;
  std::optional<bool> criteo, id5, id5_ctv, id5_web, hadron, liveramp_ats;
  std::optional<std::string> id5_idfv_name, id5_puid_name;
  std::optional<std::string> id5_ctv_idfv_name, id5_ctv_puid_name;
  std::optional<std::string> id5_web_puid_name;
  std::optional<int32_t> hadron_partner_id;
  std::optional<std::string> hadron_idfv_identifier_name, hadron_puid_identifier_name;
  std::optional<int32_t> liveramp_ats_placement_id;
  std::optional<std::string> liveramp_ats_custom_id_name, liveramp_ats_account_id;  // no field to send them in
  std::optional<bool> enable_yahoo;
  std::optional<std::string> yahoo_client_id, yahoo_private_key, yahoo_key_id;
  std::optional<int32_t> yahoo_publisher_id;
  std::optional<bool> enable_epsilon;
  std::optional<std::string> epsilon_api_key;
  std::optional<bool> enable_uid2;
  std::optional<int32_t> uid2_first_party, uid2_third_party;
  std::optional<bool> enable_corvane;
  std::optional<std::vector<std::string>> corvane_targetable_identifier_types;

  void Declare(Command& c) {
    c.Arg("name", &name).Help(kNameHelp);
    DeclareSwitch(c, &criteo, "criteo", "Criteo EID resolver");
    DeclareSwitch(c, &id5, "id5", "ID5 EID resolver");
    c.Flag("id5-idfv-name", &id5_idfv_name)
        .Help("The AIP name of the identifier to be used for IDFV in ID5 requests.");
    c.Flag("id5-puid-name", &id5_puid_name)
        .Help("The AIP name of the identifier to be used for PUID in ID5 requests.");
    DeclareSwitch(c, &id5_ctv, "id5-ctv", "ID5 CTV EID resolver");
    c.Flag("id5-ctv-idfv-name", &id5_ctv_idfv_name);
    c.Flag("id5-ctv-puid-name", &id5_ctv_puid_name);
    DeclareSwitch(c, &id5_web, "id5-web", "ID5 Web EID resolver");
    c.Flag("id5-web-puid-name", &id5_web_puid_name);
    DeclareSwitch(c, &hadron, "hadron", "Hadron EID resolver");
    c.Flag("hadron-partner-id", &hadron_partner_id).Help("Hadron partner ID.");
    c.Flag("hadron-idfv-identifier-name", &hadron_idfv_identifier_name);
    c.Flag("hadron-puid-identifier-name", &hadron_puid_identifier_name);
    DeclareSwitch(c, &liveramp_ats, "liveramp-ats", "Liveramp ATS EID resolver");
    c.Flag("liveramp-ats-placement-id", &liveramp_ats_placement_id).Help("Liveramp ATS Placement ID.");
    c.Flag("liveramp-ats-custom-id-name", &liveramp_ats_custom_id_name)
        .Help("The AIP name of the identifier to be used for custom ID in Liveramp ATS requests.");
    c.Flag("liveramp-ats-account-id", &liveramp_ats_account_id)
        .Help("The Account ID provided by Liveramp to link custom ID in Liveramp ATS requests.");
    c.Flag("enable-yahoo", &enable_yahoo).Negatable().Help("Enable Yahoo Connect ID resolver.");
    c.Flag("yahoo-client-id", &yahoo_client_id);
    c.Flag("yahoo-private-key", &yahoo_private_key).Help("Yahoo Connect ID RSA private key (PEM-encoded).");
    c.Flag("yahoo-key-id", &yahoo_key_id)
        .Help("Yahoo Connect ID JWT kid header. Optional; defaults to v0. Set when Yahoo provisions v1, v2, etc.");
    c.Flag("yahoo-publisher-id", &yahoo_publisher_id);
    c.Flag("enable-epsilon", &enable_epsilon).Negatable().Help("Enable Epsilon PubLink ID resolver.");
    c.Flag("epsilon-api-key", &epsilon_api_key).Help("Epsilon PubLink ID API key.");
    c.Flag("enable-uid2", &enable_uid2).Negatable().Help("Enable UID2 resolver.");
    c.Flag("uid2-first-party", &uid2_first_party)
        .Help("Limit number of first party profiles to be resolved per request.");
    c.Flag("uid2-third-party", &uid2_third_party)
        .Help("Limit number of third party profiles to be resolved per request.");
    c.Flag("enable-corvane", &enable_corvane).Negatable().Help("Enable Corvane resolver.");
    c.Flag("corvane-targetable-identifier-types", &corvane_targetable_identifier_types)
        .Help("Corvane targetable identifier types.");
  }

  Error Run(CliContext& ctx) {
    v1::GetEdgeResolversConfigRequest get;
    get.set_name(name);
    auto config = ctx.Call(rpc::v1::GetEdgeResolversConfig, get);
    if (!config) return config.error();
    if (Error err = Apply(*config)) return err;
    v1::UpdateEdgeResolversConfigRequest request;
    *request.mutable_edge_resolvers_config() = std::move(*config);
    return CallAndPrint(ctx, rpc::v1::UpdateEdgeResolversConfig, request);
  }

 private:
  Error Apply(Config& c) const {
    if (criteo) c.mutable_criteo_eid()->set_enabled(*criteo);

    if (enable_yahoo || yahoo_client_id || yahoo_private_key || yahoo_key_id || yahoo_publisher_id) {
      auto* y = c.mutable_yahoo_connect_id();
      if (enable_yahoo) y->set_enabled(*enable_yahoo);
      if (yahoo_client_id) y->set_client_id(*yahoo_client_id);
      if (yahoo_private_key) y->set_private_key(*yahoo_private_key);
      if (yahoo_key_id) y->set_key_id(*yahoo_key_id);
      if (yahoo_publisher_id) y->set_publisher_id(*yahoo_publisher_id);
    }

    if (enable_epsilon || epsilon_api_key) {
      auto* e = c.mutable_epsilon_publink_id();
      if (enable_epsilon) e->set_enabled(*enable_epsilon);
      if (epsilon_api_key) e->set_api_key(*epsilon_api_key);
    }

    if (enable_uid2 || uid2_first_party || uid2_third_party) {
      auto* u = c.mutable_uid2();
      if (enable_uid2) u->set_enabled(*enable_uid2);
      if (uid2_first_party) u->set_first_party_limit(*uid2_first_party);
      if (uid2_third_party) u->set_third_party_limit(*uid2_third_party);
    }

    if (enable_corvane || corvane_targetable_identifier_types) {
      auto* own = c.mutable_corvane();
      if (enable_corvane) own->set_enabled(*enable_corvane);
      if (corvane_targetable_identifier_types) {
        own->clear_targetable_identifier_types();
        for (const std::string& t : *corvane_targetable_identifier_types) own->add_targetable_identifier_types(t);
      }
    }

    // The identifier names of ID5 and its variants change only together
    // with their switch.
    if (id5) {
      auto* r = c.mutable_id5();
      if (id5_idfv_name) r->set_idfv_identifier_name(*id5_idfv_name);
      if (id5_puid_name) r->set_puid_identifier_name(*id5_puid_name);
      r->set_enabled(*id5);
    }
    if (id5_ctv) {
      auto* r = c.mutable_id5_ctv();
      if (id5_ctv_idfv_name) r->set_idfv_identifier_name(*id5_ctv_idfv_name);
      if (id5_ctv_puid_name) r->set_puid_identifier_name(*id5_ctv_puid_name);
      r->set_enabled(*id5_ctv);
    }
    if (id5_web) {
      auto* r = c.mutable_id5_web();
      if (id5_web_puid_name) r->set_puid_identifier_name(*id5_web_puid_name);
      r->set_enabled(*id5_web);
    }

    if (hadron || hadron_partner_id) {
      auto* r = c.mutable_hadron();
      if (hadron) {
        if (*hadron && !hadron_partner_id) return lib::errors::New("Hadron partner ID is required");
        if (hadron_partner_id) r->set_partner_id(*hadron_partner_id);
        if (hadron_idfv_identifier_name) r->set_idfv_identifier_name(*hadron_idfv_identifier_name);
        if (hadron_puid_identifier_name) r->set_puid_identifier_name(*hadron_puid_identifier_name);
        r->set_enabled(*hadron);
      }
    }

    if (liveramp_ats || liveramp_ats_placement_id) {
      auto* r = c.mutable_liveramp_ats();
      if (liveramp_ats) {
        if (*liveramp_ats && !liveramp_ats_placement_id) {
          return lib::errors::New("Liveramp ATS partner ID is required");
        }
        if (liveramp_ats_placement_id) r->set_placement_id(*liveramp_ats_placement_id);
        r->set_enabled(*liveramp_ats);
      }
    }
    return Error();
  }
};

}  // namespace

void DeclareAlphaEdgeResolversConfig(Command& alpha) {
  Command& group = alpha.Group("edge-resolvers-config", "Edge resolvers config commands.");
  group.Leaf<EdgeResolversConfigGetCmd, CliContext>("get", "Get the edge resolvers config.");
  group.Leaf<EdgeResolversConfigUpdateCmd, CliContext>("update", "Update the edge resolvers config.");
}

}  // namespace corvane::cli::commands
