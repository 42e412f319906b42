#include "client/fabric/profile/validation.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/idtype/idtype.h"

namespace corvane::client::fabric::profile {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ValidationTest : public ::testing::Test {};

// "path: description" for each field error.
std::vector<std::string> Fields(const validation::Errors& errs) {
  std::vector<std::string> out;
  for (const auto& fe : errs.All()) {
    EXPECT_EQ(fe.error.code, common::FIELD_CODE_MALFORMED);
    out.push_back(fe.field + ": " + fe.error.description);
  }
  return out;
}

std::vector<std::string> DebugPaths(const ValidationResult& r) {
  std::vector<std::string> out;
  for (const auto& d : r.debug) out.push_back(d.path);
  return out;
}

::fabric::Profile NewProfile(std::string id = "c:me") {
  ::fabric::Profile p;
  p.set_id(std::move(id));
  return p;
}

void AddTrait(::fabric::Profile& p, std::string key, std::string value) {
  auto* t = p.add_traits();
  t->set_key(std::move(key));
  t->set_value(std::move(value));
}

std::string Repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(ValidationTest, APassingRecordGivesNoError) {
  ::fabric::Profile p = NewProfile();
  p.add_neighbors()->set_id("c:other");
  AddTrait(p, "age", "42");
  EXPECT_FALSE(ValidateFabricProfile(p, false));
}

TEST_F(ValidationTest, NeighbourRules) {
  ::fabric::Profile p = NewProfile();
  for (int i = 0; i < 64; ++i) p.add_neighbors()->set_id("c:n" + std::to_string(i));
  EXPECT_FALSE(ValidateFabricProfile(p, false));

  p.add_neighbors()->set_id("c:n64");
  p.add_neighbors();                // empty: not counted, but fails its own rule
  p.add_neighbors()->set_id("c:me");  // self reference
  p.add_neighbors()->set_id("mee");   // malformed
  auto r = validateProfile(p, false);
  EXPECT_THAT(Fields(r.errs), ElementsAre("neighbors: profile neighbors can't be greater than 64",
                                          "neighbors.65.id: identifier too short",
                                          "neighbors.66.id: neighbor id can't be a self reference",
                                          "neighbors.67.id: identifier should have a colon separator"));
  EXPECT_THAT(DebugPaths(r), ElementsAre("neighbor", "neighbor[65]", "neighbor[66]", "neighbor[67]"));
  EXPECT_EQ(r.debug[0].value, "67 neighbors found");
  EXPECT_EQ(r.debug[2].reason,
            ": fields: [{Field:id Error:{Code:FIELD_CODE_MALFORMED Description:neighbor id can't be a self "
            "reference}}]");

  // A malformed identifier that is also a self reference: the parse error first.
  ::fabric::Profile bad = NewProfile("zz");
  bad.add_neighbors()->set_id("zz");
  EXPECT_THAT(Fields(validateProfile(bad, true).errs),
              ElementsAre("neighbors.0.id: identifier too short",
                          "neighbors.0.id: neighbor id can't be a self reference"));
}

TEST_F(ValidationTest, TraitRules) {
  struct Case {
    std::string key, value;
    std::vector<std::string> want;
  };
  const std::string key_fail = "traits.0.key: profile trait key should have at least 1 character, at most 128";
  const std::string key_bytes = "traits.0.key: profile trait key should have at least 1 byte, at most 256";
  const Case cases[] = {
      {Repeat("\u00e9", 128), "v", {}},
      {Repeat("a", 129), "v", {key_fail}},
      {Repeat("\U0001F600", 100), "v", {key_bytes}},
      {Repeat("\U0001F600", 200), "v", {key_fail, key_bytes}},
      {"k",
       "",
       {"traits.0.value: profile trait value should have at least 1 character, at most 8192",
        "traits.0.value: profile trait value should be at least 1 byte, at most 16384"}},
      // Invalid bytes count one character each.
      {Repeat("\xff", 128), "v", {}},
      {"oevs", "", {}},
  };
  for (const Case& c : cases) {
    ::fabric::Profile p = NewProfile();
    AddTrait(p, c.key, c.value);
    EXPECT_EQ(Fields(validateProfile(p, false).errs), c.want) << c.key.size();
  }
}

TEST_F(ValidationTest, TraitCountAndDuplicates) {
  ::fabric::Profile p = NewProfile();
  AddTrait(p, "a", "1");
  AddTrait(p, "b", "2");
  AddTrait(p, "a", "");
  AddTrait(p, "oevs", "");
  AddTrait(p, "oevs", "");
  auto r = validateProfile(p, false);
  EXPECT_THAT(Fields(r.errs),
              ElementsAre("traits.2.key: duplicate trait key",
                          "traits.2.value: profile trait value should have at least 1 character, at most 8192",
                          "traits.2.value: profile trait value should be at least 1 byte, at most 16384",
                          "traits.4.key: duplicate trait key"));
  EXPECT_THAT(DebugPaths(r), ElementsAre("trait[2]", "trait[2]", "trait[4]"));
  EXPECT_EQ(r.debug[1].value, p.traits(2).ShortDebugString());

  // Empty values do not count towards the 64; the 65th valued trait does.
  ::fabric::Profile many = NewProfile();
  for (int i = 0; i < 70; ++i) AddTrait(many, "k" + std::to_string(i), i < 64 ? "v" : "");
  EXPECT_THAT(Fields(validateProfile(many, false).errs), ::testing::Not(::testing::Contains(
                                                             "traits: profile traits can't be greater than 64")));
  AddTrait(many, "k70", "v");
  auto over = validateProfile(many, false);
  EXPECT_EQ(Fields(over.errs).front(), "traits: profile traits can't be greater than 64");
  EXPECT_EQ(over.debug.front().value, "65 traits found");
  // Past the 64 cached paths, paths are formatted.
  EXPECT_EQ(over.debug.back().path, "trait[69]");
}

TEST_F(ValidationTest, IdentifierRule) {
  ::fabric::Profile p = NewProfile("hello");
  auto r = validateProfile(p, false);
  EXPECT_THAT(Fields(r.errs), ElementsAre("id: identifier should have a colon separator"));
  EXPECT_THAT(DebugPaths(r), ElementsAre("identifier"));
  EXPECT_EQ(r.debug[0].value, "hello");
  EXPECT_FALSE(ValidateFabricProfile(p, /*skip_id=*/true));
  EXPECT_EQ(ValidateFabricProfile(p, false).Message(),
            ": fields: [{Field:id Error:{Code:FIELD_CODE_MALFORMED Description:identifier should have a colon "
            "separator}}]");
}

::fabric::Profile NewEvent(std::string type) {
  ::fabric::Profile p = NewProfile();
  p.set_event_type(std::move(type));
  p.mutable_timestamp()->set_seconds(1700000000);
  return p;
}

TEST_F(ValidationTest, EventRules) {
  EXPECT_FALSE(ValidateFabricProfile(NewEvent("Profile"), false));

  auto reserved = validateEvent(NewEvent("profile"), false);
  EXPECT_THAT(Fields(reserved.errs), ElementsAre("event_type: profile event type is reserved"));
  EXPECT_EQ(reserved.debug[0], (FieldDebug{"profile", "profile event type is reserved", "event_type"}));

  ::fabric::Profile no_ts = NewEvent("click");
  no_ts.clear_timestamp();
  auto r = validateEvent(no_ts, false);
  EXPECT_THAT(Fields(r.errs), ElementsAre("event_timestamp: invalid timestamp"));
  EXPECT_THAT(DebugPaths(r), ElementsAre("event_timestamp"));

  ::fabric::Profile bad = NewEvent(Repeat("x", 129));
  bad.set_event_id(Repeat("\U0001F600", 100));
  bad.mutable_timestamp()->set_nanos(1000000000);
  bad.add_traits();  // an event's traits are not looked at
  auto* prop = bad.add_properties();
  prop->set_value("v");
  EXPECT_THAT(Fields(validateEvent(bad, false).errs),
              ElementsAre("event_type: event type should have at least 1 character, at most 128",
                          "event_id: event id should have at most 256 bytes",
                          "event_timestamp: invalid timestamp",
                          "props.0.name: event property name should have at least 1 character, at most 128",
                          "props.0.name: event property name should have at least 1 byte, at most 256"));

  ::fabric::Profile many = NewEvent("click");
  for (int i = 0; i < 65; ++i) {
    auto* p = many.add_properties();
    p->set_name("p" + std::to_string(i));
    p->set_value("v");
  }
  EXPECT_THAT(Fields(validateEvent(many, false).errs),
              ElementsAre("properties: event properties can't be greater than 64"));
  EXPECT_THAT(validateEvent(NewEvent("click"), false).debug, IsEmpty());
}

TEST(RuneCountTest, CountsLikeUtf8Decoding) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("\u00e9\U0001F600"), 2u);
  EXPECT_EQ(RuneCount("\xe2\x82"), 2u);          // cut-off sequence: two bytes
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);      // surrogate: invalid
  EXPECT_EQ(RuneCount("\xc0\xaf"), 2u);          // overlong
  EXPECT_EQ(RuneCount("\xf4\x90\x80\x80"), 4u);  // above U+10FFFF
}

}  // namespace
}  // namespace corvane::client::fabric::profile
