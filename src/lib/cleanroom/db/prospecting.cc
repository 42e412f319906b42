#include "lib/cleanroom/db/prospecting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "lib/base/no_destructor.h"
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
  static const base::NoDestructor<RE2> pattern(R"(^[A-Za-z_][A-Za-z0-9_-]*(?:\.[A-Za-z_][A-Za-z0-9_-]*){0,2}$)");
  return *pattern;
}

// The name back-quoted part by part; empty stays empty.
errors::Result<std::string> QuotedName(std::string_view field, const std::string& name) {
  if (name.empty()) return std::string();
  if (!RE2::FullMatch(name, NamePattern())) return errors::Fail(errors::New("prospecting: {}: invalid name", field));
  std::string out = "`";
  for (char c : name) out += c == '.' ? std::string("`.`") : std::string(1, c);
  return out + "`";
}

// Whether a field chain of a member names the field: the chain is the field
// or ends with it (".AudienceParameters.ProfileClustersTable",
// "$r.ModelNameID").
bool ChainNames(const std::string& chain, std::string_view field) {
  return chain == field || (chain.size() > field.size() && chain.ends_with(field) &&
                            chain[chain.size() - field.size() - 1] == '.');
}

std::vector<const RequiredName*> RequiredByMember(std::string_view member, std::vector<std::string_view>* seen) {
  std::vector<const RequiredName*> out;
  if (std::find(seen->begin(), seen->end(), member) != seen->end()) return out;
  seen->push_back(member);
  const gt::NamedIn named = gt::Names(MemberText(member));
  for (const RequiredName& r : RequiredNames()) {
    for (const std::string& chain : named.fields) {
      if (ChainNames(chain, r.field)) {
        out.push_back(&r);
        break;
      }
    }
  }
  for (const std::string& called : named.templates) {
    if (std::find(std::begin(kMembers), std::end(kMembers), called) == std::end(kMembers)) continue;
    for (const RequiredName* r : RequiredByMember(called, seen)) {
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
  }
  return out;
}

// The members parsed into one set, and what each requires.
struct Queries {
  Queries() : set("prospecting_queries") {
    // The root carries the function table and the namespace; it is never
    // parsed itself.
    set.Funcs({{"quoteLiteral", gt::MakeFunction([](const std::string& s) { return bqx::QuoteLiteral(s); })}});
    for (std::string_view name : kMembers) {
      MustParse(set.New(std::string(name)), MemberText(name));
      std::vector<std::string_view> seen;
      required.emplace(std::string(name), RequiredByMember(name, &seen));
    }
  }

  gt::Template set;
  // Per member, the required names it names itself or through the members it
  // includes.
  std::map<std::string, std::vector<const RequiredName*>, std::less<>> required;
};

const Queries& Prospecting() {
  static const base::NoDestructor<Queries> queries;
  return *queries;
}

}  // namespace

std::span<const RequiredName> RequiredNames() {
  static const RequiredName names[] = {
      {"SeedAudience", &ProspectingParams::seed_audience},
      {"MatchClustersTable", &ProspectingParams::match_clusters_table},
      {"FeaturesTable", &ProspectingParams::features_table},
      {"TrainingClustersTable", &ProspectingParams::training_clusters_table},
      {"UniverseTable", &ProspectingParams::universe_table},
      {"LearnedTraitValuesTable", &ProspectingParams::learned_trait_values_table},
      {"GraphDatasetFQDN", nullptr, &AudienceParameters::graph_dataset_fqdn},
      {"ProfileClustersTable", nullptr, &AudienceParameters::profile_clusters_table},
      {"AudienceMembershipTable", nullptr, &AudienceParameters::audience_membership_table},
      {"ReceiverAudience", nullptr, &AudienceParameters::receiver_audience},
      {"SenderAudience", nullptr, &AudienceParameters::sender_audience},
      {"ModelNameID", nullptr, nullptr, &ResultParameters::model_name_id},
      {"ContributingFeaturesTable", nullptr, nullptr, &ResultParameters::contributing_features_table},
      {"ProspectingScoringTable", nullptr, nullptr, &ResultParameters::prospecting_scoring_table},
      {"PercentileClusterScoresTable", nullptr, nullptr, &ResultParameters::percentile_cluster_scores_table},
      {"PercentileClusterDistTable", nullptr, nullptr, &ResultParameters::percentile_cluster_dist_table},
      {"PercentileProfileDistTable", nullptr, nullptr, &ResultParameters::percentile_profile_dist_table},
  };
  return names;
}

std::span<const std::string_view> ProspectingMembers() { return kMembers; }

const gt::Template& ProspectingQueries() { return Prospecting().set; }

errors::Result<gt::Value> ToTemplateValue(const ProspectingParams& p) {
  gt::Record r("db.ProspectingParams");
  gt::Record audience("db.AudienceParameters");
  gt::Record result("db.ResultParameters");
  for (const RequiredName& n : RequiredNames()) {
    auto quoted = QuotedName(n.field, n.In(p));
    if (!quoted) return errors::Fail(quoted.error());
    gt::Record& record = n.params ? r : n.audience ? audience : result;
    record.Set(std::string(n.field), *quoted);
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
  const Queries& queries = Prospecting();
  if (auto it = queries.required.find(member); it != queries.required.end()) {
    for (const RequiredName* n : it->second) {
      if (n->In(p).empty()) return errors::Fail(errors::New("prospecting: {}: must not be empty", n->field));
    }
  }
  auto value = ToTemplateValue(p);
  if (!value) return errors::Fail(value.error());
  std::string out;
  if (auto err = queries.set.ExecuteTemplate(out, member, *value)) return errors::Fail(err);
  return out;
}

}  // namespace corvane::lib::cleanroom::db
