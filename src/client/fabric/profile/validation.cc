#include "client/fabric/profile/validation.h"

#include <array>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "lib/base/no_destructor.h"
#include "lib/idtype/idtype.h"
#include "lib/unicode/unicode.h"

namespace corvane::client::fabric::profile {
namespace {

// min <= n <= max, the rule of validation::InRangeFn, as a plain value:
// every field of every record is checked against a few of these.
struct InRange {
  int64_t min, max;
  bool operator()(int64_t n) const { return min <= n && n <= max; }
};

constexpr size_t kMaxListEntries = 64;
constexpr std::string_view kHiddenTraitKey = "oevs";
constexpr std::string_view kReservedEventType = "profile";

// Field codes with their messages, and the ranges they check.
struct Rules {
  validation::Error Malformed(std::string text) const {
    return validation::Error{common::FIELD_CODE_MALFORMED, std::move(text)};
  }

  InRange trait_key_chars = InRange{1, 128};
  InRange trait_key_bytes = InRange{1, 256};
  InRange trait_value_chars = InRange{1, 8192};
  InRange trait_value_bytes = InRange{1, 16384};
  InRange prop_name_chars = InRange{1, 128};
  InRange prop_name_bytes = InRange{1, 256};
  InRange prop_value_chars = InRange{1, 8192};
  InRange prop_value_bytes = InRange{1, 16384};
  InRange event_type_chars = InRange{1, 128};
  InRange event_type_bytes = InRange{1, 256};
  InRange event_id_chars = InRange{0, 128};
  InRange event_id_bytes = InRange{0, 256};

  validation::Error too_many_neighbors = Malformed("profile neighbors can't be greater than 64");
  validation::Error too_many_traits = Malformed("profile traits can't be greater than 64");
  validation::Error self_reference = Malformed("neighbor id can't be a self reference");
  validation::Error duplicate_trait = Malformed("duplicate trait key");
  validation::Error trait_key_chars_err = Malformed("profile trait key should have at least 1 character, at most 128");
  validation::Error trait_key_bytes_err = Malformed("profile trait key should have at least 1 byte, at most 256");
  validation::Error trait_value_chars_err =
      Malformed("profile trait value should have at least 1 character, at most 8192");
  validation::Error trait_value_bytes_err = Malformed("profile trait value should be at least 1 byte, at most 16384");
  validation::Error event_type_chars_err = Malformed("event type should have at least 1 character, at most 128");
  validation::Error event_type_bytes_err = Malformed("event type should have at least 1 byte, at most 256");
  validation::Error reserved_event_type = Malformed("profile event type is reserved");
  validation::Error event_id_chars_err = Malformed("event id should have at most 128 characters");
  validation::Error event_id_bytes_err = Malformed("event id should have at most 256 bytes");
  validation::Error invalid_timestamp = Malformed("invalid timestamp");
  validation::Error too_many_props = Malformed("event properties can't be greater than 64");
  validation::Error prop_name_chars_err =
      Malformed("event property name should have at least 1 character, at most 128");
  validation::Error prop_name_bytes_err = Malformed("event property name should have at least 1 byte, at most 256");
  validation::Error prop_value_chars_err =
      Malformed("event property value should have at least 1 character, at most 8192");
  validation::Error prop_value_bytes_err =
      Malformed("event property value should be at least 1 byte, at most 16384");

  std::array<std::array<std::string, kIndexedPaths>, 3> paths;

  Rules() {
    constexpr std::array<std::string_view, 3> kPrefixes = {"neighbor", "trait", "property"};
    for (size_t k = 0; k < kPrefixes.size(); ++k) {
      for (size_t i = 0; i < kIndexedPaths; ++i) paths[k][i] = fmt::format("{}[{}]", kPrefixes[k], i);
    }
  }
};

const Rules& R() {
  static const lib::base::NoDestructor<Rules> rules;
  return *rules;
}

int64_t Len(std::string_view s) { return static_cast<int64_t>(s.size()); }
int64_t Chars(std::string_view s) { return static_cast<int64_t>(RuneCount(s)); }

// The Timestamp rules: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z, and
// nanoseconds within one second.
bool ValidTimestamp(const ::google::protobuf::Timestamp& ts) {
  constexpr int64_t kMinSeconds = -62135596800;
  constexpr int64_t kMaxSeconds = 253402300799;
  return ts.seconds() >= kMinSeconds && ts.seconds() <= kMaxSeconds && ts.nanos() >= 0 && ts.nanos() <= 999999999;
}

// Adds each entry of a nested list under "<prefix>.<i>.<field>", with one
// debug record for the whole nested record.
void AddNested(ValidationResult& out, const validation::Errors& nested, std::string_view list, size_t i,
               std::string value, std::string_view debug_path) {
  if (!nested.Any()) return;
  out.debug.push_back(FieldDebug{std::move(value), nested.Text(), std::string(debug_path)});
  for (const validation::FieldError& fe : nested.All()) {
    out.errs.Add(fmt::format("{}.{}.{}", list, i, fe.field), fe.error);
  }
}

void ValidateOwnID(ValidationResult& out, const ::fabric::Profile& p) {
  const validation::Errors nested = validateProfileID(p.id());
  if (!nested.Any()) return;
  for (const validation::FieldError& fe : nested.All()) out.errs.Add("id", fe.error);
  out.debug.push_back(FieldDebug{p.id(), nested.Text(), "identifier"});
}

void Rule(ValidationResult& out, bool ok, const char* field, const validation::Error& err, std::string value,
          const char* debug_path) {
  if (ok) return;
  out.errs.Add(field, err);
  out.debug.push_back(FieldDebug{std::move(value), err.description, debug_path});
}

}  // namespace

size_t RuneCount(std::string_view s) {
  // Most keys and values are ASCII: one byte, one character.
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  if (ascii == s.size()) return ascii;
  return ascii + lib::unicode::RuneCount(s.substr(ascii));
}

bool IsPlatformHiddenTrait(std::string_view key) { return key == kHiddenTraitKey; }

std::string_view indexedPath(ListKind kind, size_t i, std::string& scratch) {
  const auto k = static_cast<size_t>(kind);
  if (i < kIndexedPaths) return R().paths[k][i];
  constexpr std::array<std::string_view, 3> kPrefixes = {"neighbor", "trait", "property"};
  scratch = fmt::format("{}[{}]", kPrefixes[k], i);
  return scratch;
}

validation::Errors validateProfileID(std::string_view id) {
  validation::Errors errs;
  if (errors::Error err = lib::idtype::DefaultRegistry().Check(id)) errs.Add("id", R().Malformed(err.Message()));
  return errs;
}

validation::Errors validateNeighborWithAcc(const ::fabric::Neighbor& neighbor, std::string_view profile_id) {
  validation::Errors errs = validateProfileID(neighbor.id());
  if (neighbor.id() == profile_id) errs.Add("id", R().self_reference);
  return errs;
}

validation::Errors validateTraitWithAcc(const ::fabric::Trait& trait) {
  const Rules& r = R();
  validation::Errors errs;
  if (!r.trait_key_chars(Chars(trait.key()))) errs.Add("key", r.trait_key_chars_err);
  if (!r.trait_key_bytes(Len(trait.key()))) errs.Add("key", r.trait_key_bytes_err);
  if (!r.trait_value_chars(Chars(trait.value()))) errs.Add("value", r.trait_value_chars_err);
  if (!r.trait_value_bytes(Len(trait.value()))) errs.Add("value", r.trait_value_bytes_err);
  return errs;
}

validation::Errors validatePropWithAcc(const ::fabric::Property& prop) {
  const Rules& r = R();
  validation::Errors errs;
  if (!r.prop_name_chars(Chars(prop.name()))) errs.Add("name", r.prop_name_chars_err);
  if (!r.prop_name_bytes(Len(prop.name()))) errs.Add("name", r.prop_name_bytes_err);
  if (!r.prop_value_chars(Chars(prop.value()))) errs.Add("value", r.prop_value_chars_err);
  if (!r.prop_value_bytes(Len(prop.value()))) errs.Add("value", r.prop_value_bytes_err);
  return errs;
}

ValidationResult validateProfile(const ::fabric::Profile& p, bool skip_id) {
  const Rules& r = R();
  ValidationResult out;
  if (!skip_id) ValidateOwnID(out, p);

  size_t neighbors = 0;
  for (const auto& n : p.neighbors()) neighbors += n.id().empty() ? 0 : 1;
  if (neighbors > kMaxListEntries) {
    out.errs.Add("neighbors", r.too_many_neighbors);
    out.debug.push_back(
        FieldDebug{fmt::format("{} neighbors found", neighbors), r.too_many_neighbors.description, "neighbor"});
  }
  size_t traits = 0;
  for (const auto& t : p.traits()) traits += t.value().empty() ? 0 : 1;
  if (traits > kMaxListEntries) {
    out.errs.Add("traits", r.too_many_traits);
    out.debug.push_back(FieldDebug{fmt::format("{} traits found", traits), r.too_many_traits.description, "trait"});
  }

  std::string scratch;
  for (int i = 0; i < p.neighbors_size(); ++i) {
    const ::fabric::Neighbor& n = p.neighbors(i);
    const validation::Errors nested = validateNeighborWithAcc(n, p.id());
    if (nested.Any()) {
      AddNested(out, nested, "neighbors", static_cast<size_t>(i), n.ShortDebugString(),
                indexedPath(ListKind::kNeighbor, static_cast<size_t>(i), scratch));
    }
  }

  // Key to the index of its first occurrence; small profiles need no table.
  std::unordered_map<std::string_view, int> seen;
  for (int i = 0; i < p.traits_size(); ++i) {
    const ::fabric::Trait& t = p.traits(i);
    const auto idx = static_cast<size_t>(i);
    bool duplicate = false;
    if (p.traits_size() <= 8) {
      for (int j = 0; j < i && !duplicate; ++j) duplicate = p.traits(j).key() == t.key();
    } else {
      duplicate = !seen.emplace(t.key(), i).second;
    }
    if (duplicate) {
      out.debug.push_back(
          FieldDebug{t.key(), r.duplicate_trait.description, std::string(indexedPath(ListKind::kTrait, idx, scratch))});
      out.errs.Add(fmt::format("traits.{}.key", i), r.duplicate_trait);
    }
    if (IsPlatformHiddenTrait(t.key())) continue;
    const validation::Errors nested = validateTraitWithAcc(t);
    if (nested.Any()) {
      AddNested(out, nested, "traits", idx, t.ShortDebugString(), indexedPath(ListKind::kTrait, idx, scratch));
    }
  }
  return out;
}

ValidationResult validateEvent(const ::fabric::Profile& p, bool skip_id) {
  const Rules& r = R();
  ValidationResult out;
  if (!skip_id) ValidateOwnID(out, p);

  const std::string& type = p.event_type();
  Rule(out, r.event_type_chars(Chars(type)), "event_type", r.event_type_chars_err, type, "event_type");
  Rule(out, r.event_type_bytes(Len(type)), "event_type", r.event_type_bytes_err, type, "event_type");
  Rule(out, type != kReservedEventType, "event_type", r.reserved_event_type, type, "event_type");
  const std::string& event_id = p.event_id();  // empty when absent
  Rule(out, r.event_id_chars(Chars(event_id)), "event_id", r.event_id_chars_err, event_id, "event_id");
  Rule(out, r.event_id_bytes(Len(event_id)), "event_id", r.event_id_bytes_err, event_id, "event_id");
  const bool has_ts = p.has_timestamp();
  Rule(out, has_ts && ValidTimestamp(p.timestamp()), "event_timestamp", r.invalid_timestamp,
       has_ts ? p.timestamp().ShortDebugString() : std::string(), "event_timestamp");

  size_t props = 0;
  for (const auto& prop : p.properties()) props += prop.value().empty() ? 0 : 1;
  if (props > kMaxListEntries) {
    out.errs.Add("properties", r.too_many_props);
    out.debug.push_back(
        FieldDebug{fmt::format("{} properties found", props), r.too_many_props.description, "property"});
  }
  std::string scratch;
  for (int i = 0; i < p.properties_size(); ++i) {
    const ::fabric::Property& prop = p.properties(i);
    const validation::Errors nested = validatePropWithAcc(prop);
    if (nested.Any()) {
      AddNested(out, nested, "props", static_cast<size_t>(i), prop.ShortDebugString(),
                indexedPath(ListKind::kProperty, static_cast<size_t>(i), scratch));
    }
  }
  return out;
}

errors::Error ValidateFabricProfile(const ::fabric::Profile& profile, bool skip_id) {
  // A profile record with nothing but identifiers checked already (an
  // identifier line) breaks no rule of validateProfile: it has no list to
  // count or walk.
  if (skip_id && profile.event_type().empty() && profile.neighbors_size() == 0 && profile.traits_size() == 0) {
    return errors::Error();
  }
  ValidationResult result = profile.event_type().empty() ? validateProfile(profile, skip_id)
                                                         : validateEvent(profile, skip_id);
  return result.errs.Maybe();
}

}  // namespace corvane::client::fabric::profile
