// The BigQuery scripts of the prospecting clean room and of the look-alike
// audience model: the template set "prospecting_queries".
//
// Both scripts build a seed audience and a match, measure which traits set
// the match apart from the universe (information value), train a logistic
// regression on them, score every cluster and publish percentile tables.
// `lookalike_query` and `prospecting_cleanroom` are the whole scripts; the
// other members are their steps, which they include by name. The set is
// parsed on first use; rendering is safe from any thread.
//
// The query parameters @selected_trait_keys and @prefix_filter are bound by
// the caller when the script runs.
#ifndef CORVANE_LIB_CLEANROOM_DB_PROSPECTING_H_
#define CORVANE_LIB_CLEANROOM_DB_PROSPECTING_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/gotemplate/template.h"
#include "lib/gotemplate/value.h"

namespace corvane::lib::cleanroom::db {

// A list-valued trait: values of the key are split at the delimiter.
struct ListKeyDelimiter {
  std::string list_key;
  std::string delimiter;
};

struct AudienceParameters {
  std::string graph_dataset_fqdn;  // the dataset holding filter_by_trait_keys and filter_by_prefixes
  std::string profile_clusters_table;
  std::string audience_membership_table;
  int64_t audience_number = 0;
  bool selected_ids = false;  // the caller restricted the identifier kinds (@prefix_filter)
  std::vector<ListKeyDelimiter> list_key_delimiters;
  std::string receiver_audience;
  std::string sender_audience;
};

struct ResultParameters {
  std::string model_name_id;
  std::string contributing_features_table;
  std::string prospecting_scoring_table;
  std::string percentile_cluster_scores_table;
  std::string percentile_cluster_dist_table;
  std::string percentile_profile_dist_table;
};

// Table, dataset and model names are one to three dotted parts of letters,
// digits, underscores and hyphens (the first character of each part a letter
// or underscore) and reach the script back-quoted part by part; the texts
// (group separator, list keys and delimiters) reach it as BigQuery string
// literals; an empty name stays empty, and is refused where a member names
// it (RequiredNames()).
struct ProspectingParams {
  std::string seed_audience;
  std::string match_clusters_table;
  std::string features_table;
  std::string training_clusters_table;
  std::string group_separator;  // between a trait key and its value in a model feature
  int64_t max_ids_per_cluster = 0;  // > 0: at most that many identifiers of a cluster are published
  std::string universe_table;
  std::string learned_trait_values_table;
  AudienceParameters audience;
  ResultParameters result;
};

// A name without which a member that names it, itself or through the steps
// it includes, renders broken SQL: its field in the template record and the
// parameter, which is one of the three members.
struct RequiredName {
  std::string_view field;  // "SeedAudience"
  std::string ProspectingParams::*params = nullptr;
  std::string AudienceParameters::*audience = nullptr;
  std::string ResultParameters::*result = nullptr;

  const std::string& In(const ProspectingParams& p) const {
    return params ? p.*params : audience ? p.audience.*audience : p.result.*result;
  }
  std::string& In(ProspectingParams& p) const {
    return params ? p.*params : audience ? p.audience.*audience : p.result.*result;
  }
};
std::span<const RequiredName> RequiredNames();

// The members of "prospecting_queries" in the order they are parsed.
std::span<const std::string_view> ProspectingMembers();

// The set (parsed on first use; a member that does not parse ends the process).
const gotemplate::Template& ProspectingQueries();

// The record the members read, or the first refused name
// ("prospecting: <field>: invalid name").
errors::Result<gotemplate::Value> ToTemplateValue(const ProspectingParams& p);

// Renders a member of the set ("lookalike_query", "prospecting_cleanroom", or
// one step) with the checked parameters. A required name that the member
// names and the parameters leave empty fails with
// "prospecting: <field>: must not be empty".
errors::Result<std::string> RenderProspecting(std::string_view member, const ProspectingParams& p);

}  // namespace corvane::lib::cleanroom::db

#endif  // CORVANE_LIB_CLEANROOM_DB_PROSPECTING_H_
