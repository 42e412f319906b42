// `alpha source create <kind>` and `alpha source update <kind>` for the
// sources that collect visitor identities at the edge: sites, applications
// and the real-time API. An update finds the source by its display name and
// kind, changes what its flags name and writes the whole source back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/corvane-cli/cli/command_patterns.h"
#include "cmd/corvane-cli/cli/commands/alpha/source/source.h"
#include "cmd/corvane-cli/cli/io/annotations.h"
#include "lib/cli/value.h"
#include "lib/timex/duration.h"

namespace corvane::cli::commands::alpha_source {
namespace {

using lib::cli::Duration;
using lib::errors::Error;

constexpr char kDisplayNameHelp[] = "Display name of the source.";
constexpr char kDescriptionHelp[] = "Description of the source.";
constexpr char kLabelsHelp[] = "Comma separated list of label ids to attach to the Source.";
constexpr char kAnnotationsHelp[] =
    "Annotations to attach to the Source. Accepts a json object. For example: '{\"key\": \"value\"}'.";
constexpr char kRejectionThresholdHelp[] = "Rejection threshold of the source.";
constexpr char kDefaultExpiry[] = "2592000s";
constexpr char kOriginsHelp[] =
    "Comma separated list of allowed HTTP origins (as URLs) from which visitor identities are expected to be "
    "sourced from.";
constexpr char kIntegrationHelp[] =
    "AIP resource name of the Integration carrying the source's edge settings (disabled resolvers, region "
    "timeouts, split test). Defaults to the node's default integration. ex: "
    "nodes/exampleCo/integrations/my-integration";
constexpr char kUpdateIntegrationHelp[] =
    "AIP resource name of the Integration carrying the source's edge settings (disabled resolvers, region "
    "timeouts, split test). ex: nodes/exampleCo/integrations/my-integration";
constexpr char kUpdateIdentityExpiryHelp[] =
    "Duration after which visitor identities expire (distinct from data expiry). Keeps the stored value when you "
    "omit this flag.";

// The pieces of `text` between commas, none trimmed: "" gives one empty
// piece and "a,b," three.
std::vector<std::string> SplitEveryComma(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) break;
    out.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  out.emplace_back(text.substr(start));
  return out;
}

void SetDuration(Duration d, google::protobuf::Duration* out) {
  out->set_seconds(d.count() / 1000000000);
  out->set_nanos(static_cast<int32_t>(d.count() % 1000000000));
}

// Replaces the labels with the pieces of `text`.
void SetLabels(v1::Source& source, const std::string& text) {
  source.clear_labels();
  for (std::string& label : SplitEveryComma(text)) source.add_labels(std::move(label));
}

// Replaces the annotations with the decoded object (an empty text clears them).
Error SetAnnotations(v1::Source& source, const std::string& text) {
  auto parsed = io::ParseAnnotations(text);
  if (!parsed) return parsed.error();
  source.clear_annotations();
  if (*parsed) source.mutable_annotations()->insert((*parsed)->begin(), (*parsed)->end());
  return Error();
}

// What every create leaf shares.
struct CreateParams {
  std::string source_id;
  std::optional<std::string> description, labels, annotations;
  std::optional<float> rejection_threshold;
  Duration expiry{};
  std::string identity_expiry;

  void Declare(Command& c) {
    c.Flag("source-id", &source_id)
        .Help("Optional source ID used only for AIP name. If not provided, one will be generated automatically.");
    c.Flag("description", &description).Help(kDescriptionHelp);
    c.Flag("labels", &labels).Help(kLabelsHelp);
    c.Flag("annotations", &annotations).Help(kAnnotationsHelp);
    c.Flag("rejection-threshold", &rejection_threshold).Help(kRejectionThresholdHelp);
    c.Flag("expiry", &expiry)
        .Default(kDefaultExpiry)
        .Help("Duration after which ingested data expires (data TTL). Defaults to 720h (one month)");
    c.Flag("identity-expiry", &identity_expiry)
        .Default("720h")
        .Help("Duration after which visitor identities expire (distinct from data expiry). Defaults to 720h (one "
              "month)");
  }

  errors::Result<google::protobuf::Duration> IdentityExpiry() const {
    auto d = lib::timex::ParseDuration(identity_expiry);
    if (!d) return lib::errors::Fail(lib::errors::Wrap(d.error(), "failed to parse identity expiry duration"));
    google::protobuf::Duration out;
    SetDuration(*d, &out);
    return out;
  }

  // Names and kinds the source, applies the shared fields and sends it.
  Error Create(CliContext& ctx, v1::Source source) const {
    if (description) source.set_description(*description);
    if (labels) SetLabels(source, *labels);
    if (annotations) {
      if (Error err = SetAnnotations(source, *annotations)) return err;
    }
    if (rejection_threshold) source.set_rejection_threshold(*rejection_threshold);
    SetDuration(expiry, source.mutable_expiry());
    v1::CreateSourceRequest req;
    req.set_source_id(source_id);
    *req.mutable_source() = std::move(source);
    auto created = alpha_source::Create(ctx, req);
    if (!created) return created.error();
    return PrintMessage(ctx, *created);
  }
};

v1::Source NewSource(const std::string& display_name, v1::Source::Kind kind) {
  v1::Source source;
  source.set_display_name(display_name);
  source.set_kind(kind);
  return source;
}

struct SiteCreateCmd {
  std::string display_name, slug;
  CreateParams params;
  std::optional<std::string> allowed_http_origins, integration;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("slug", &slug).Help("URL-friendly identifier for the site source.");
    params.Declare(c);
    c.Flag("allowed-http-origins", &allowed_http_origins).Help(kOriginsHelp);
    c.Flag("integration", &integration).Help(kIntegrationHelp);
  }
  Error Run(CliContext& ctx) {
    auto identity_expiry = params.IdentityExpiry();
    if (!identity_expiry) return identity_expiry.error();
    v1::Source source = NewSource(display_name, v1::Source::SITE);
    v1::SiteSource* site = source.mutable_site();
    site->set_slug(slug);
    *site->mutable_identity_expiry() = *identity_expiry;
    if (allowed_http_origins && !allowed_http_origins->empty()) {
      for (std::string& o : SplitEveryComma(*allowed_http_origins)) site->add_allowed_http_origins(std::move(o));
    }
    if (integration) site->set_integration(*integration);
    return params.Create(ctx, std::move(source));
  }
};

struct ApplicationCreateCmd {
  std::string display_name, kind, slug;
  CreateParams params;
  std::optional<std::string> integration;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("kind", &kind).Enum({"ios", "android"}).Help("Application Kind: 'ios' or 'android'");
    c.Arg("slug", &slug).Help("URL-friendly identifier for the application source.");
    params.Declare(c);
    c.Flag("integration", &integration).Help(kIntegrationHelp);
  }
  Error Run(CliContext& ctx) {
    std::string lower = kind;
    for (char& ch : lower) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    v1::Source::Kind source_kind;
    if (lower == "ios") {
      source_kind = v1::Source::IOS;
    } else if (lower == "android") {
      source_kind = v1::Source::ANDROID;
    } else {
      return lib::errors::New("invalid kind: {} (must be 'ios' or 'android')", kind);
    }
    auto identity_expiry = params.IdentityExpiry();
    if (!identity_expiry) return identity_expiry.error();
    v1::Source source = NewSource(display_name, source_kind);
    v1::ApplicationSource* app = source.mutable_application();
    app->set_slug(slug);
    *app->mutable_identity_expiry() = *identity_expiry;
    if (integration) app->set_integration(*integration);
    return params.Create(ctx, std::move(source));
  }
};

struct RealtimeAPICreateCmd {
  std::string display_name, slug;
  CreateParams params;
  std::string integration;
  void Declare(Command& c) {
    c.Arg("display-name", &display_name).Help(kDisplayNameHelp);
    c.Arg("slug", &slug).Help("URL-friendly identifier addressing this source on edge calls.");
    params.Declare(c);
    c.Flag("integration", &integration)
        .Help("Resource name of the Integration to attach. Defaults to the node's default integration.");
  }
  Error Run(CliContext& ctx) {
    auto identity_expiry = params.IdentityExpiry();
    if (!identity_expiry) return identity_expiry.error();
    v1::Source source = NewSource(display_name, v1::Source::REALTIME_API);
    v1::RealtimeAPISource* api = source.mutable_realtime_api();
    api->set_slug(slug);
    *api->mutable_identity_expiry() = *identity_expiry;
    api->set_integration(integration);
    return params.Create(ctx, std::move(source));
  }
};

// What both update leaves share.
struct UpdateParams {
  std::string name;
  std::optional<std::string> display_name, description;
  bool clear_labels = false;
  std::optional<std::string> labels, annotations;
  std::optional<float> rejection_threshold;
  Duration expiry{};
  bool allow_missing = false;

  void Declare(Command& c) {
    c.Flag("name", &name).Help("Name of the Source.");
    c.Flag("display-name", &display_name).Help(kDisplayNameHelp);
    c.Flag("description", &description).Help(kDescriptionHelp);
    c.Flag("clear-labels", &clear_labels).Help("Pass flag to remove all labels from the Source.");
    c.Flag("labels", &labels).Help(kLabelsHelp);
    c.Flag("annotations", &annotations).Help(kAnnotationsHelp);
    c.Flag("rejection-threshold", &rejection_threshold).Help(kRejectionThresholdHelp);
    c.Flag("expiry", &expiry)
        .Default(kDefaultExpiry)
        .Help("Duration after which ingested data expires. Defaults to 720h (one month)");
    c.Flag("allow-missing", &allow_missing).Help("If true, the source will be created if it does not exist.");
    c.Exclusive({"clear-labels", "labels"});
  }

  // The first source that `kinds` (a filter term) and the name select; the
  // name is quoted for the filter language, so it cannot add terms.
  errors::Result<v1::Source> Find(CliContext& ctx, std::string_view kinds, std::string_view not_found) const {
    v1::ListSourcesRequest req;
    req.set_filter("name=" + FilterString(name) + " AND " + std::string(kinds));
    auto found = List(ctx, req);
    if (!found) return lib::errors::Fail(found.error());
    if (found->sources().empty()) {
      return lib::errors::Fail(lib::errors::New("{} not found for given name: {}", not_found, name));
    }
    return found->sources(0);
  }

  Error Apply(v1::Source& source) const {
    if (display_name) source.set_display_name(*display_name);
    if (description) source.set_description(*description);
    if (labels) SetLabels(source, *labels);
    if (clear_labels) source.clear_labels();
    if (annotations) {
      if (Error err = SetAnnotations(source, *annotations)) return err;
    }
    if (rejection_threshold) source.set_rejection_threshold(*rejection_threshold);
    SetDuration(expiry, source.mutable_expiry());
    return Error();
  }

  Error Send(CliContext& ctx, v1::Source source) const {
    v1::UpdateSourceRequest req;
    *req.mutable_source() = std::move(source);
    req.set_allow_missing(allow_missing);
    auto updated = Update(ctx, req);
    if (!updated) return updated.error();
    return PrintMessage(ctx, *updated);
  }
};

struct SiteUpdateCmd {
  UpdateParams params;
  std::optional<std::string> allowed_http_origins;
  std::optional<Duration> identity_expiry;
  std::optional<std::string> integration;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("allowed-http-origins", &allowed_http_origins).Help(kOriginsHelp);
    c.Flag("identity-expiry", &identity_expiry).Help(kUpdateIdentityExpiryHelp);
    c.Flag("integration", &integration).Help(kUpdateIntegrationHelp);
  }
  Error Run(CliContext& ctx) {
    auto source = params.Find(ctx, "kind=SITE", "site source");
    if (!source) return source.error();
    if (Error err = params.Apply(*source)) return err;
    v1::SiteSource* site = source->mutable_site();
    if (allowed_http_origins) {
      site->clear_allowed_http_origins();
      for (std::string& o : SplitEveryComma(*allowed_http_origins)) site->add_allowed_http_origins(std::move(o));
    }
    if (identity_expiry) SetDuration(*identity_expiry, site->mutable_identity_expiry());
    if (integration) site->set_integration(*integration);
    return params.Send(ctx, std::move(*source));
  }
};

struct ApplicationUpdateCmd {
  UpdateParams params;
  std::optional<Duration> identity_expiry;
  std::optional<std::string> integration;
  void Declare(Command& c) {
    params.Declare(c);
    c.Flag("identity-expiry", &identity_expiry).Help(kUpdateIdentityExpiryHelp);
    c.Flag("integration", &integration).Help(kUpdateIntegrationHelp);
  }
  Error Run(CliContext& ctx) {
    auto source = params.Find(ctx, "(kind=ANDROID OR kind=IOS)", "application source (iOS or Android)");
    if (!source) return source.error();
    if (Error err = params.Apply(*source)) return err;
    v1::ApplicationSource* app = source->mutable_application();
    if (identity_expiry) SetDuration(*identity_expiry, app->mutable_identity_expiry());
    if (integration) app->set_integration(*integration);
    return params.Send(ctx, std::move(*source));
  }
};

}  // namespace

void DeclareCreate(Command& create) {
  create.Leaf<SiteCreateCmd, CliContext>("site", "Create a Site Source.");
  create.Leaf<ApplicationCreateCmd, CliContext>("application", "Create an Application Source (iOS or Android).");
  create.Leaf<RealtimeAPICreateCmd, CliContext>("realtime-api", "Create an Corvane Real Time API Source.");
}

void DeclareUpdate(Command& update) {
  update.Leaf<SiteUpdateCmd, CliContext>("site", "Update a Site Source.");
  update.Leaf<ApplicationUpdateCmd, CliContext>("application", "Update an Application Source (iOS or Android).");
}

}  // namespace corvane::cli::commands::alpha_source
