// Operations, jobs and the workflow packages' fixed values.
#include "lib/lro/lro.h"

#include <gtest/gtest.h>

#include "lib/jobs/jobs.h"
#include "lib/temporalx/codec/codec.h"
#include "lib/temporalx/temporalx.h"
#include "temporalspecs/temporalspecs.h"

namespace corvane::lib {
namespace {

const char* kOpPattern =
    "operations/([a-z][a-z0-9-]{2,63}|[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})";

TEST(LROTest, Names) {
  EXPECT_EQ(lro::OperationResource()->NamePattern(), kOpPattern);
  const auto& runs = *lro::OperationRunResource();
  EXPECT_EQ(runs.NamePattern(), std::string(kOpPattern) + "/runs/[1-9][0-9]{0,19}");
  EXPECT_TRUE(runs.Match("operations/export-1/runs/12"));
  EXPECT_TRUE(runs.Match("operations/f47ac10b-58cc-4372-a567-0e02b2c3d479/runs/1"));
  EXPECT_FALSE(runs.Match("operations/export-1/runs/012"));
  EXPECT_FALSE(runs.Match("operations/ex/runs/1"));
  EXPECT_EQ(runs.parent().get(), lro::OperationResource().get());
  EXPECT_TRUE(lro::OperationScheduleResource()->Match("operationSchedules/nightly"));
  EXPECT_FALSE(lro::OperationScheduleResource()->Match("operationSchedules/Nightly"));
}

TEST(LROTest, FieldErrorsAndErrors) {
  EXPECT_EQ(lro::InvalidOperationNameError(),
            (validation::Error{common::FIELD_CODE_MALFORMED,
                               std::string("invalid Operation resource name, it must match /") + kOpPattern + "/"}));
  EXPECT_EQ(lro::NegativePageSizeError(),
            (validation::Error{common::FIELD_CODE_MALFORMED, "list instances page size cannot be negative"}));
  EXPECT_EQ(lro::InvalidPageTokenError(), (validation::Error{common::FIELD_CODE_MALFORMED, "invalid page token"}));
  EXPECT_EQ(lro::OperationTimeoutRequiredError(),
            (validation::Error{common::FIELD_CODE_REQUIRED, "Operation timeout duration is required"}));
  EXPECT_EQ(lro::ErrNoMethods().Message(), "no methods for given request type");
  EXPECT_EQ(jobs::ErrJobAlreadyExists().Message(), "job already exists");
  EXPECT_EQ(jobs::ErrJobNotFound().Message(), "job not found");
  EXPECT_EQ(temporalx::codec::ErrExternalBodyMissing().Message(), "temporalx: external body is missing");
  EXPECT_EQ(temporalx::WorkflowErrorMessages(), (std::set<std::string>{"Activity error.", "Workflow panic"}));
}

TEST(LROTest, EnqueueDefaults) {
  const auto& defaults = lro::EnqueueDefaults();
  ASSERT_EQ(defaults.size(), 1u);
  const auto& opts = defaults.at("deploy-state");
  ASSERT_EQ(opts.size(), 2u);
  lro::EnqueueOptions o;
  opts[0](o);
  EXPECT_EQ(o.dedup_key, "schedule-deploy-state");
  EXPECT_EQ(o.priority, 0);
  opts[1](o);
  EXPECT_EQ(o.priority, -32768);
  EXPECT_EQ(static_cast<uint16_t>(o.priority), 0x8000);
  EXPECT_FALSE(o.start_time);
  EXPECT_EQ(o.queue, "");
  EXPECT_FALSE(o.debounce);
}

TEST(TemporalSpecsTest, CreateIndexConcurrentlyPattern) {
  const RE2& re = temporalspecs::CreateIndexConcurrentlyPattern();
  struct Case {
    const char* sql;
    const char* index;  // nullptr: no match
  } cases[] = {
      {"create unique index concurrently if not exists idx_a on t (a)", "idx_a"},
      {"CREATE INDEX CONCURRENTLY idx_b ON t (b)", "idx_b"},
      {"CREATE\n  INDEX\tCONCURRENTLY \"idx_c\"\nON t (c)", "\"idx_c\""},
      {"CREATE INDEX idx_a ON t (a)", nullptr},
      {" CREATE INDEX CONCURRENTLY idx_a ON t (a)", nullptr},
      {"-- x\nCREATE INDEX CONCURRENTLY idx_a ON t (a)", nullptr},
  };
  for (const Case& c : cases) {
    std::string index;
    bool matched = RE2::PartialMatch(c.sql, re, &index);
    EXPECT_EQ(matched, c.index != nullptr) << c.sql;
    if (c.index) {
      EXPECT_EQ(index, c.index) << c.sql;
    }
  }
}

}  // namespace
}  // namespace corvane::lib
