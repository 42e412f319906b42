// End-to-end tests of the insights command.
#include <gtest/gtest.h>

#include "tests/e2e/group_test_harness.h"

namespace corvane::tests::e2e {
namespace {

TEST(InsightsE2ETest, Commands) {
  RunGroupCases({
      {.name = "the filters are always sent",
       .args = {"insights"},
       .script = {Returns(V0("GetUniverseInsights"), "data { }")},
       .sent = {{V0("GetUniverseInsights"), "filters { }"}},
       .out = "{\n  \"data\": {}\n}\n"},
      {.name = "every flag",
       .args = {"insights", "--trait-labels", "3,4", "--include-all-configured-traits",
                "--include-unconfigured-traits", "--ignore-trait-settings-limits"},
       .sent = {{V0("GetUniverseInsights"),
                 "filters { include_all_configured_traits: true include_unconfigured_traits: true "
                 "labels { id: 3 } labels { id: 4 } } ignore_trait_settings_limits: true"}},
       .out = "{}\n"},
      {.name = "a label id must be a number",
       .args = {"insights", "--trait-labels", "3,x"},
       .status = 80,
       .err = std::nullopt},
  });
}

}  // namespace
}  // namespace corvane::tests::e2e
