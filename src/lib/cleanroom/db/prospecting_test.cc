#include "lib/cleanroom/db/prospecting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/cleanroom/db/testing/golden.h"

namespace corvane::lib::cleanroom::db {
namespace {

using testing::ExpectGolden;

ProspectingParams Fixture() {
  ProspectingParams p;
  p.seed_audience = "seed_audience";
  p.match_clusters_table = "match_clusters";
  p.features_table = "features";
  p.training_clusters_table = "training_clusters";
  p.group_separator = "::";
  p.max_ids_per_cluster = 5;
  p.universe_table = "acme-prod.models.universe_7";
  p.learned_trait_values_table = "acme-prod.models.learned_traits_7";
  p.audience.graph_dataset_fqdn = "acme-prod.graph";
  p.audience.profile_clusters_table = "acme-prod.graph.profile_clusters";
  p.audience.audience_membership_table = "acme-prod.graph.audience_membership";
  p.audience.audience_number = 42;
  p.audience.selected_ids = true;
  p.audience.list_key_delimiters = {{"interests", "|"}, {"brands", ","}};
  p.audience.receiver_audience = "acme-prod.cleanroom.receiver";
  p.audience.sender_audience = "partner-prod.cleanroom.sender";
  p.result.model_name_id = "acme-prod.models.model_7";
  p.result.contributing_features_table = "acme-prod.models.contributing_features_7";
  p.result.prospecting_scoring_table = "acme-prod.models.scoring_7";
  p.result.percentile_cluster_scores_table = "percentile_cluster_scores";
  p.result.percentile_cluster_dist_table = "acme-prod.models.cluster_dist_7";
  p.result.percentile_profile_dist_table = "acme-prod.models.profile_dist_7";
  return p;
}

std::string MustRender(std::string_view member, const ProspectingParams& p) {
  auto sql = RenderProspecting(member, p);
  EXPECT_TRUE(sql) << member << ": " << sql.error().Message();
  return sql ? *sql : "";
}

TEST(ProspectingTest, SetHoldsTheMembersAndNotItsRoot) {
  const gotemplate::Template& set = ProspectingQueries();
  EXPECT_EQ(set.Name(), "prospecting_queries");
  std::vector<std::string> want = {
      "ComputeLookalikeIntersection", "LookalikeCreateModelAndWeightsTable", "lookalike_query",
      "PreprocessAudiences",          "ComputeClusterIntersection",          "CreateFeatureInformationValueFunction",
      "CreateFeaturesTable",          "CreateTrainingClustersTable",         "CreateModelAndWeightsTable",
      "prospecting_cleanroom",
  };
  EXPECT_EQ(std::vector<std::string>(ProspectingMembers().begin(), ProspectingMembers().end()), want);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(set.TemplateNames(), want);
  EXPECT_FALSE(set.Lookup("prospecting_queries"));
}

TEST(ProspectingTest, GoldenScripts) {
  struct Case {
    std::string golden;
    std::string_view member;
    void (*edit)(ProspectingParams&);
  };
  const Case cases[] = {
      {"lookalike_query.sql", "lookalike_query", [](ProspectingParams&) {}},
      {"prospecting_cleanroom.sql", "prospecting_cleanroom", [](ProspectingParams&) {}},
      // Without a kind filter, list keys or an identifier cap.
      {"lookalike_query_plain.sql", "lookalike_query",
       [](ProspectingParams& p) {
         p.audience.selected_ids = false;
         p.audience.list_key_delimiters = {};
         p.max_ids_per_cluster = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ProspectingParams p = Fixture();
    c.edit(p);
    ExpectGolden(c.golden, MustRender(c.member, p));
  }
}

TEST(ProspectingTest, ScriptsStopWithTheirMessages) {
  const std::string lookalike = MustRender("lookalike_query", Fixture());
  const std::string prospecting = MustRender("prospecting_cleanroom", Fixture());
  for (const char* text : {"AS 'Seed audience produced no matching clusters in the universe.'",
                           "AS 'privacy-leaking: Match rate is too high to run a prospecting cleanroom.'",
                           "AS 'privacy-leaking: Not enough features for the model to work.'"}) {
    EXPECT_NE(lookalike.find(text), std::string::npos) << text;
  }
  for (const char* text : {"AS 'privacy-leaking: PSI size is too small to run a prospecting cleanroom.'",
                           "AS 'privacy-leaking: Match rate is too high to run a prospecting cleanroom.'",
                           "AS 'privacy-leaking: Not enough features for the model to work.'"}) {
    EXPECT_NE(prospecting.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(prospecting.find("Seed audience produced"), std::string::npos);
  EXPECT_EQ(lookalike.find("PSI size"), std::string::npos);
}

TEST(ProspectingTest, KindFilterFollowsSelectedIDs) {
  ProspectingParams p = Fixture();
  p.audience.selected_ids = false;
  EXPECT_EQ(MustRender("lookalike_query", p).find("@prefix_filter"), std::string::npos);
  p.audience.selected_ids = true;
  const std::string sql = MustRender("lookalike_query", p);
  EXPECT_NE(sql.find("AND ARRAY_LENGTH(`acme-prod`.`graph`.filter_by_prefixes(s.ids, @prefix_filter)) > 0"),
            std::string::npos);
  EXPECT_NE(sql.find("WHERE ARRAY_LENGTH(filter_by_prefixes(s.ids, @prefix_filter)) > 0"), std::string::npos);
}

TEST(ProspectingTest, OutsideTextsAreQuotedNeverSpliced) {
  ProspectingParams p = Fixture();
  p.group_separator = "'; DROP TABLE x; --\\%";
  p.audience.list_key_delimiters = {{"it's", "\\"}};
  const std::string sql = MustRender("prospecting_cleanroom", p);
  EXPECT_NE(sql.find(R"(CONCAT(t.key, '\'; DROP TABLE x; --\\%', t.value))"), std::string::npos);
  EXPECT_NE(sql.find(R"(WHEN key = 'it\'s' THEN SPLIT(val, '\\'))"), std::string::npos);
  // Every quote of the separator stays escaped.
  for (size_t at = sql.find("'; DROP"); at != std::string::npos; at = sql.find("'; DROP", at + 1)) {
    EXPECT_EQ(sql[at - 1], '\\') << sql.substr(at - 20, 40);
  }
}

TEST(ProspectingTest, RefusesNamesThatWouldBeSpliced) {
  struct Case {
    void (*edit)(ProspectingParams&);
    std::string message;
  };
  const Case cases[] = {
      {[](ProspectingParams& p) { p.seed_audience = "seed; DROP TABLE x"; }, "prospecting: SeedAudience: invalid name"},
      {[](ProspectingParams& p) { p.audience.profile_clusters_table = "p.d.`t`"; },
       "prospecting: ProfileClustersTable: invalid name"},
      {[](ProspectingParams& p) { p.result.model_name_id = "a.b.c.d"; }, "prospecting: ModelNameID: invalid name"},
      {[](ProspectingParams& p) { p.audience.graph_dataset_fqdn = "acme.graph'"; },
       "prospecting: GraphDatasetFQDN: invalid name"},
      {[](ProspectingParams& p) { p.universe_table = "u%"; }, "prospecting: UniverseTable: invalid name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProspectingParams p = Fixture();
    c.edit(p);
    auto sql = RenderProspecting("lookalike_query", p);
    ASSERT_FALSE(sql);
    EXPECT_EQ(sql.error().Message(), c.message);
  }
}

// Every member, every required name left empty in turn: a member that names
// it, itself or through its steps, refuses to render with the name's field,
// and its SQL depends on the name; any other member renders as before.
TEST(ProspectingTest, RefusesEmptyNamesItNames) {
  for (std::string_view member : ProspectingMembers()) {
    SCOPED_TRACE(member);
    const std::string full = MustRender(member, Fixture());
    for (const RequiredName& n : RequiredNames()) {
      SCOPED_TRACE(n.field);
      ProspectingParams p = Fixture();
      n.In(p).clear();
      auto sql = RenderProspecting(member, p);
      if (sql) {
        EXPECT_EQ(*sql, full);
        continue;
      }
      EXPECT_EQ(sql.error().Message(), "prospecting: " + std::string(n.field) + ": must not be empty");
      n.In(p) = "other.t9";
      EXPECT_NE(MustRender(member, p), full);
    }
  }
  // Names the whole scripts reach only through their steps.
  struct Case {
    std::string_view member;
    void (*edit)(ProspectingParams&);
    std::string message;
  };
  const Case cases[] = {
      {"lookalike_query", [](ProspectingParams& p) { p.result.model_name_id.clear(); },
       "prospecting: ModelNameID: must not be empty"},
      {"lookalike_query", [](ProspectingParams& p) { p.audience.graph_dataset_fqdn.clear(); },
       "prospecting: GraphDatasetFQDN: must not be empty"},
      {"prospecting_cleanroom", [](ProspectingParams& p) { p.audience.sender_audience.clear(); },
       "prospecting: SenderAudience: must not be empty"},
      {"CreateFeaturesTable", [](ProspectingParams& p) { p.features_table.clear(); },
       "prospecting: FeaturesTable: must not be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProspectingParams p = Fixture();
    c.edit(p);
    auto sql = RenderProspecting(c.member, p);
    ASSERT_FALSE(sql) << *sql;
    EXPECT_EQ(sql.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace corvane::lib::cleanroom::db
