// `settings`: the node-wide settings (version-0 API); the icon is uploaded as
// an asset through the version-1 API.
#include <array>

#include "admin/v0/node_manager.rpc.h"
#include "admin/v0/settings.pb.h"
#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/settings/group.h"
#include "cmd/corvane-cli/cli/commands/shared/asset_upload.h"
#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace rpc = client::admin::rpc;
using lib::cli::Command;
using lib::errors::Error;
using Settings = ::admin::Settings;
using EdgeConfig = ::admin::Settings::EdgeServiceConfig;
using Restrictions = EdgeConfig::EdgePrivacyRestrictions;

constexpr int kPurposes = 11;

const char* const kPurposeHelp[kPurposes] = {
    "Store and/or access information on a device.",
    "Use limited data to select advertising.",
    "Create profiles for personalised advertising.",
    "Use profiles to select personalised advertising.",
    "Create profiles to personalise content.",
    "Use profiles to select personalised content.",
    "Measure advertising performance.",
    "Measure content performance.",
    "Understand audiences through statistics or combinations of data from different sources.",
    "Develop and improve services.",
    "Use limited data to select content.",
};

// Words are lower-cased first; an unknown word is the unspecified kind, not
// an error.
EdgeConfig::AccessKind AccessKind(const std::string& word) {
  static const WordTable<EdgeConfig::AccessKind> table = {
      {"public", EdgeConfig::PUBLIC}, {"private", EdgeConfig::PRIVATE}, {"disabled", EdgeConfig::DISABLED}};
  const EdgeConfig::AccessKind* kind = table.Find(lib::unicode::ToLower(word));
  return kind ? *kind : EdgeConfig::ACCESS_KIND_UNSPECIFIED;
}

Restrictions::ConsentKind ConsentKind(const std::string& word) {
  static const WordTable<Restrictions::ConsentKind> table = {
      {"ignored", Restrictions::IGNORED}, {"implied", Restrictions::IMPLIED}, {"required", Restrictions::REQUIRED}};
  const Restrictions::ConsentKind* kind = table.Find(lib::unicode::ToLower(word));
  return kind ? *kind : Restrictions::CONSENT_KIND_UNSPECIFIED;
}

void SetPurpose(Restrictions& r, int number, Restrictions::ConsentKind kind) {
  using Setter = void (Restrictions::*)(Restrictions::ConsentKind);
  static constexpr Setter kSetters[kPurposes] = {
      &Restrictions::set_purpose_1, &Restrictions::set_purpose_2,  &Restrictions::set_purpose_3,
      &Restrictions::set_purpose_4, &Restrictions::set_purpose_5,  &Restrictions::set_purpose_6,
      &Restrictions::set_purpose_7, &Restrictions::set_purpose_8,  &Restrictions::set_purpose_9,
      &Restrictions::set_purpose_10, &Restrictions::set_purpose_11,
  };
  (r.*kSetters[number - 1])(kind);
}

// The consent switch and the eleven purposes of reading or of writing.
struct PurposeRestrictionParams {
  std::optional<bool> enabled;
  std::array<std::optional<std::string>, kPurposes> purposes;

  void Declare(Command& c, const std::string& verb, const std::string& enabled_help) {
    c.Flag(verb + "-purpose-restrictions-enabled", &enabled).Help(enabled_help);
    for (int i = 0; i < kPurposes; ++i) {
      c.Flag(verb + "-purpose-" + std::to_string(i + 1), &purposes[i])
          .Placeholder("<ignored|implied|required>")
          .Help(kPurposeHelp[i]);
    }
  }

  // A node without the record gets one with every purpose ignored and the
  // switch off, whether or not any flag is given.
  void Apply(bool has_record, Restrictions& r) const {
    if (!has_record) {
      for (int i = 1; i <= kPurposes; ++i) SetPurpose(r, i, Restrictions::IGNORED);
      r.set_purpose_restrictions_enabled(false);
    }
    if (enabled) r.set_purpose_restrictions_enabled(*enabled);
    for (int i = 0; i < kPurposes; ++i) {
      if (purposes[i]) SetPurpose(r, i + 1, ConsentKind(*purposes[i]));
    }
  }
};

struct SettingsGetCmd {
  void Declare(Command&) {}
  Error Run(CliContext& ctx) { return CallAndPrint(ctx, rpc::v0::GetSettings, ::admin::GetSettingsRequest()); }
};

struct SettingsUpdateCmd {
  std::optional<std::string> organization;
  std::optional<InputFile> icon_path;
  std::optional<int32_t> differential_privacy_threshold;
  std::vector<std::string> grants;
  std::optional<int32_t> num_values_computed, value_count_threshold, max_displayable_values;
  std::optional<std::string> identify_access, profile_access, resolve_access, targeting_access, witness_access,
      generate_uid2_token_access;
  PurposeRestrictionParams read, write;

  void Declare(Command& c) {
    c.Flag("organization", &organization).Placeholder("<name>").Help("Organization name.");
    c.Flag("icon-path", &icon_path).Placeholder("<path>").Help("Path to icon image file.");
    c.Flag("differential-privacy-threshold", &differential_privacy_threshold)
        .Placeholder("<threshold>")
        .Help("Global Differential Privacy Threshold value.");
    c.Flag("grants", &grants)
        .Placeholder("<grants>")
        .Help("Grants to the shared dataset, separated by commas, each as type:grantee with the types user, "
              "group, domain and serviceAccount.");
    c.Flag("traits-config-num-values-computed", &num_values_computed)
        .Placeholder("15")
        .Help("Number of trait values to compute before the rest are aggregated.");
    c.Flag("traits-config-value-count-threshold", &value_count_threshold)
        .Placeholder("1")
        .Help("Minimum count required for a trait value to be shown.");
    c.Flag("traits-config-max-displayable-values", &max_displayable_values)
        .Placeholder("15")
        .Help("Maximum trait values to be shown before the rest are aggregrated.");
    struct Access {
      const char* flag;
      const char* service;
      std::optional<std::string>* field;
    };
    for (const Access& a : {Access{"identify", "identify", &identify_access},
                            Access{"profile", "profile", &profile_access},
                            Access{"resolve", "resolve", &resolve_access},
                            Access{"targeting", "targeting", &targeting_access},
                            Access{"witness", "witness", &witness_access},
                            Access{"generate-uid2-token", "generate UID2 token", &generate_uid2_token_access}}) {
      c.Flag(std::string("edge-service-config-") + a.flag + "-access", a.field)
          .Placeholder("<access>")
          .Help(std::string("Edge service ") + a.service + " access. (public|private|disabled)");
    }
    read.Declare(c, "read",
                 "Whether APIs read from the graph only when tcf or gpp strings are provided and contain the "
                 "specified consent kind for each of the read purposes.");
    write.Declare(c, "write",
                  "Whether APIs write to the graph only when tcf or gpp strings are provided and contain the "
                  "specified consent kind for each of the write purposes.");
  }

  Error Run(CliContext& ctx) {
    auto settings = ctx.Call(rpc::v0::GetSettings, ::admin::GetSettingsRequest());
    if (!settings) return settings.error();
    if (organization) settings->set_organization(*organization);
    auto icon = MaybeUploadAsset(ctx, icon_path ? &*icon_path : nullptr, /*is_public=*/true);
    if (!icon) return icon.error();
    if (!icon->empty()) settings->set_icon_asset(*icon);
    if (differential_privacy_threshold) settings->set_differential_privacy_threshold(*differential_privacy_threshold);
    if (!grants.empty()) {
      settings->clear_shared_dataset_grants();
      for (const std::string& g : grants) settings->add_shared_dataset_grants()->set_grantee(g);
    }
    ApplyTraitsConfig(*settings);
    ApplyEdgeServiceConfig(*settings->mutable_edge_service_config());
    return CallAndPrint(ctx, rpc::v0::UpdateSettings, *settings);
  }

 private:
  // Sub-records the node left out are made when a flag writes into them.
  void ApplyTraitsConfig(Settings& s) const {
    if (num_values_computed) s.mutable_traits_config()->set_num_values_computed(*num_values_computed);
    if (value_count_threshold) s.mutable_traits_config()->set_value_count_threshold(*value_count_threshold);
    if (max_displayable_values) s.mutable_traits_config()->set_max_displayable_values(*max_displayable_values);
  }

  void ApplyEdgeServiceConfig(EdgeConfig& e) const {
    if (identify_access) e.mutable_identify()->set_access_kind(AccessKind(*identify_access));
    if (profile_access) e.mutable_profile()->set_access_kind(AccessKind(*profile_access));
    if (resolve_access) e.mutable_resolve()->set_access_kind(AccessKind(*resolve_access));
    if (targeting_access) e.mutable_targeting()->set_access_kind(AccessKind(*targeting_access));
    if (witness_access) e.mutable_witness()->set_access_kind(AccessKind(*witness_access));
    if (generate_uid2_token_access) {
      e.mutable_generate_uid2_token()->set_access_kind(AccessKind(*generate_uid2_token_access));
    }
    bool had_read = e.has_read_purpose_restrictions();
    read.Apply(had_read, *e.mutable_read_purpose_restrictions());
    bool had_write = e.has_write_purpose_restrictions();
    write.Apply(had_write, *e.mutable_write_purpose_restrictions());
  }
};

}  // namespace

void DeclareSettings(Command& root) {
  Command& group = root.Group("settings", "Settings commands");
  group.Leaf<SettingsGetCmd, CliContext>("get", "Get Settings.");
  group.Leaf<SettingsUpdateCmd, CliContext>("update", "Update Settings.");
}

}  // namespace corvane::cli::commands
