#include "lib/cleanroom/db/prospecting.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <re2/re2.h>

#include "lib/bqx/bqx.h"
#include "lib/cleanroom/db/db.h"
#include "lib/cleanroom/db/prospecting_template_files.h"
#include "lib/embed/embed.h"

namespace corvane::lib::cleanroom::db {
namespace {

namespace gt = corvane::lib::gotemplate;

constexpr std::string_view kMembers[] = {
    "ComputeLookalikeIntersection",
    "LookalikeCreateModelAndWeightsTable",
    "lookalike_query",
    "PreprocessAudiences",
    "ComputeClusterIntersection",
    "CreateFeatureInformationValueFunction",
    "CreateFeaturesTable",
    "CreateTrainingClustersTable",
    "CreateModelAndWeightsTable",
    "prospecting_cleanroom",
};

const gt::Template* g_set = nullptr;

std::string_view MemberText(std::string_view name) {
  std::string path = "templates/prospecting/" + std::string(name) + ".sql";
  std::optional<std::string_view> text = embed::Find(ProspectingTemplateFiles(), path);
  if (!text) {
    std::fprintf(stderr, "cleanroom/db: template file %s is not built in\n", path.c_str());
    std::abort();
  }
  return *text;
}

const RE2& NamePattern() {
  static const RE2 pattern(R"(^[A-Za-z_][A-Za-z0-9_-]*(?:\.[A-Za-z_][A-Za-z0-9_-]*){0,2}$)");
  return pattern;
}

// The name back-quoted part by part; empty stays empty.
errors::Result<std::string> QuotedName(std::string_view field, const std::string& name) {
  if (name.empty()) return std::string();
  if (!RE2::FullMatch(name, NamePattern())) return errors::Fail(errors::New("prospecting: {}: invalid name", field));
  std::string out = "`";
  for (char c : name) out += c == '.' ? std::string("`.`") : std::string(1, c);
  return out + "`";
}

}  // namespace

std::span<const std::string_view> ProspectingMembers() { return kMembers; }

const gt::Template& ProspectingQueries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The root carries the function table and the namespace; it is never
    // parsed itself.
    auto* root = new gt::Template("prospecting_queries");
    root->Funcs({{"quoteLiteral", gt::MakeFunction([](const std::string& s) { return bqx::QuoteLiteral(s); })}});
    for (std::string_view name : kMembers) MustParse(root->New(std::string(name)), MemberText(name));
    g_set = root;
  });
  return *g_set;
}

errors::Result<gt::Value> ToTemplateValue(const ProspectingParams& p) {
  gt::Record r("db.ProspectingParams");
  gt::Record audience("db.AudienceParameters");
  gt::Record result("db.ResultParameters");
  struct Name {
    gt::Record* record;
    std::string_view field;
    const std::string* value;
  };
  const Name names[] = {
      {&r, "SeedAudience", &p.seed_audience},
      {&r, "MatchClustersTable", &p.match_clusters_table},
      {&r, "FeaturesTable", &p.features_table},
      {&r, "TrainingClustersTable", &p.training_clusters_table},
      {&r, "UniverseTable", &p.universe_table},
      {&r, "LearnedTraitValuesTable", &p.learned_trait_values_table},
      {&audience, "GraphDatasetFQDN", &p.audience.graph_dataset_fqdn},
      {&audience, "ProfileClustersTable", &p.audience.profile_clusters_table},
      {&audience, "AudienceMembershipTable", &p.audience.audience_membership_table},
      {&audience, "ReceiverAudience", &p.audience.receiver_audience},
      {&audience, "SenderAudience", &p.audience.sender_audience},
      {&result, "ModelNameID", &p.result.model_name_id},
      {&result, "ContributingFeaturesTable", &p.result.contributing_features_table},
      {&result, "ProspectingScoringTable", &p.result.prospecting_scoring_table},
      {&result, "PercentileClusterScoresTable", &p.result.percentile_cluster_scores_table},
      {&result, "PercentileClusterDistTable", &p.result.percentile_cluster_dist_table},
      {&result, "PercentileProfileDistTable", &p.result.percentile_profile_dist_table},
  };
  for (const Name& n : names) {
    auto quoted = QuotedName(n.field, *n.value);
    if (!quoted) return errors::Fail(quoted.error());
    n.record->Set(std::string(n.field), *quoted);
  }
  r.Set("GroupSeparator", p.group_separator);
  r.Set("MaxIDsPerCluster", p.max_ids_per_cluster);

  audience.Set("AudienceNumber", p.audience.audience_number);
  audience.Set("SelectedIDS", p.audience.selected_ids);
  gt::List delimiters;
  for (const ListKeyDelimiter& d : p.audience.list_key_delimiters) {
    delimiters.push_back(
        gt::MakeRecord(gt::Record("db.ListKeyDelimiter").Set("ListKey", d.list_key).Set("Delimiter", d.delimiter)));
  }
  audience.Set("ListKeyDelimiters", std::move(delimiters));

  r.Set("AudienceParameters", gt::MakeRecord(std::move(audience)));
  r.Set("ResultParameters", gt::MakeRecord(std::move(result)));
  return gt::MakeRecord(std::move(r));
}

errors::Result<std::string> RenderProspecting(std::string_view member, const ProspectingParams& p) {
  auto value = ToTemplateValue(p);
  if (!value) return errors::Fail(value.error());
  std::string out;
  if (auto err = ProspectingQueries().ExecuteTemplate(out, member, *value)) return errors::Fail(err);
  return out;
}

}  // namespace corvane::lib::cleanroom::db
