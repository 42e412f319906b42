#include "cmd/corvane-cli/cli/commands/alpha/integration/region_timeouts.h"

#include <set>

#include <nlohmann/json.hpp>

#include "lib/timex/duration.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

using lib::errors::Error;
using lib::errors::Result;

bool IsClear(std::string_view text) { return lib::unicode::ToLower(lib::unicode::TrimSpace(text)) == "clear"; }

// Decodes region to name to duration text; null (at either level) is empty.
Result<RegionTimeoutTexts> DecodeTexts(std::string_view text) {
  if (text.empty()) return lib::errors::Fail(lib::errors::New("unexpected end of JSON input"));
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return lib::errors::Fail(lib::errors::New(std::string(what)));
  }
  RegionTimeoutTexts out;
  if (doc.is_null()) return out;
  if (!doc.is_object()) {
    return lib::errors::Fail(lib::errors::New("json: cannot unmarshal {} into an object of regions", doc.type_name()));
  }
  for (const auto& [region, names] : doc.items()) {
    std::map<std::string, std::string>& entry = out[region];
    if (names.is_null()) continue;
    if (!names.is_object()) {
      return lib::errors::Fail(lib::errors::New("json: cannot unmarshal {} into the timeouts of region {}",
                                                names.type_name(), lib::unicode::Quote(region)));
    }
    for (const auto& [name, duration] : names.items()) {
      if (duration.is_null()) {
        entry[name] = "";
      } else if (duration.is_string()) {
        entry[name] = duration.get<std::string>();
      } else {
        return lib::errors::Fail(lib::errors::New("json: cannot unmarshal {} into the duration of {} in region {}",
                                                  duration.type_name(), lib::unicode::Quote(name),
                                                  lib::unicode::Quote(region)));
      }
    }
  }
  return out;
}

Result<google::protobuf::Duration> ProtoDuration(const std::string& text) {
  auto d = lib::timex::ParseDuration(text);
  if (!d) return lib::errors::Fail(d.error());
  google::protobuf::Duration out;
  out.set_seconds(d->count() / 1000000000);
  out.set_nanos(static_cast<int32_t>(d->count() % 1000000000));
  return out;
}

// The entries of `list` by region, in list order; a later entry of a region
// replaces an earlier one and takes its place.
std::vector<RegionTimeout> IndexByRegion(const std::vector<RegionTimeout>& list) {
  std::vector<RegionTimeout> out;
  for (const RegionTimeout& entry : list) {
    bool replaced = false;
    for (RegionTimeout& seen : out) {
      if (seen.region() == entry.region()) {
        seen = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(entry);
  }
  return out;
}

Result<std::vector<RegionTimeout>> ClearOrMergeRegionTimeouts(const std::vector<RegionTimeout>& existing,
                                                              const ParsedRegionTimeouts& parsed) {
  std::vector<RegionTimeout> cleared = IndexByRegion(existing);
  for (RegionTimeout& entry : cleared) {
    if (parsed.clear_endpoints) entry.clear_endpoint_timeouts();
    if (parsed.clear_resolvers) entry.clear_resolver_timeouts();
  }
  if (parsed.endpoints.empty() && parsed.resolvers.empty()) return cleared;
  auto updates = BuildRegionTimeouts(parsed.endpoints, parsed.resolvers);
  if (!updates) return updates;
  return MergeRegionTimeouts(cleared, *updates);
}

}  // namespace

Result<ParsedRegionTimeouts> ParseSourceRegionTimeouts(const std::optional<std::string>& endpoint_json,
                                                       const std::optional<std::string>& resolver_json) {
  ParsedRegionTimeouts parsed;
  struct Flag {
    const std::optional<std::string>& text;
    const char* name;
    RegionTimeoutTexts& texts;
    bool& clear;
  };
  for (const Flag& f : {Flag{endpoint_json, "region_endpoint_timeouts", parsed.endpoints, parsed.clear_endpoints},
                        Flag{resolver_json, "region_resolver_timeouts", parsed.resolvers, parsed.clear_resolvers}}) {
    if (!f.text) continue;
    std::string_view trimmed = lib::unicode::TrimSpace(*f.text);
    if (IsClear(trimmed)) {
      f.clear = true;
      continue;
    }
    auto texts = DecodeTexts(trimmed);
    if (!texts) return lib::errors::Fail(lib::errors::Wrap(texts.error(), "failed to parse {} JSON", f.name));
    f.texts = std::move(*texts);
  }
  return parsed;
}

Result<std::vector<RegionTimeout>> BuildRegionTimeouts(const RegionTimeoutTexts& endpoints,
                                                      const RegionTimeoutTexts& resolvers) {
  std::set<std::string> regions;
  for (const auto& [region, _] : endpoints) regions.insert(region);
  for (const auto& [region, _] : resolvers) regions.insert(region);
  std::vector<RegionTimeout> out;
  for (const std::string& region : regions) {
    RegionTimeout entry;
    entry.set_region(region);
    if (auto it = endpoints.find(region); it != endpoints.end()) {
      for (const auto& [name, text] : it->second) {
        auto d = ProtoDuration(text);
        if (!d) {
          return lib::errors::Fail(lib::errors::Wrap(
              d.error(), "invalid duration '{}' for endpoint '{}' in region '{}'", text, name, region));
        }
        auto* t = entry.add_endpoint_timeouts();
        t->set_endpoint(name);
        *t->mutable_timeout() = *d;
      }
    }
    if (auto it = resolvers.find(region); it != resolvers.end()) {
      for (const auto& [name, text] : it->second) {
        auto d = ProtoDuration(text);
        if (!d) {
          return lib::errors::Fail(lib::errors::Wrap(
              d.error(), "invalid duration '{}' for resolver '{}' in region '{}'", text, name, region));
        }
        auto* t = entry.add_resolver_timeouts();
        t->set_resolver(name);
        *t->mutable_timeout() = *d;
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<RegionTimeout> MergeRegionTimeouts(const std::vector<RegionTimeout>& base,
                                               const std::vector<RegionTimeout>& updates) {
  if (updates.empty()) return base;
  if (base.empty()) return updates;
  std::vector<RegionTimeout> indexed = IndexByRegion(base);
  auto find = [&indexed](const std::string& region) -> const RegionTimeout* {
    for (const RegionTimeout& e : indexed) {
      if (e.region() == region) return &e;
    }
    return nullptr;
  };
  std::vector<RegionTimeout> out;
  std::set<std::string> named;
  for (const RegionTimeout& update : updates) {
    named.insert(update.region());
    const RegionTimeout* stored = find(update.region());
    if (stored == nullptr) {
      out.push_back(update);
      continue;
    }
    RegionTimeout merged;
    merged.set_region(update.region());
    *merged.mutable_endpoint_timeouts() =
        update.endpoint_timeouts_size() > 0 ? update.endpoint_timeouts() : stored->endpoint_timeouts();
    *merged.mutable_resolver_timeouts() =
        update.resolver_timeouts_size() > 0 ? update.resolver_timeouts() : stored->resolver_timeouts();
    out.push_back(std::move(merged));
  }
  for (const RegionTimeout& stored : indexed) {
    if (!named.contains(stored.region())) out.push_back(stored);
  }
  return out;
}

Result<std::vector<RegionTimeout>> ApplyRegionTimeoutsUpdate(const std::vector<RegionTimeout>& existing,
                                                            const std::optional<std::string>& endpoint_json,
                                                            const std::optional<std::string>& resolver_json) {
  auto parsed = ParseSourceRegionTimeouts(endpoint_json, resolver_json);
  if (!parsed) return lib::errors::Fail(parsed.error());
  if (parsed->clear_endpoints && parsed->clear_resolvers) return std::vector<RegionTimeout>();
  if (parsed->clear_endpoints || parsed->clear_resolvers) return ClearOrMergeRegionTimeouts(existing, *parsed);
  if (parsed->endpoints.empty() && parsed->resolvers.empty()) return existing;
  auto updates = BuildRegionTimeouts(parsed->endpoints, parsed->resolvers);
  if (!updates) return updates;
  return MergeRegionTimeouts(existing, *updates);
}

}  // namespace corvane::cli::commands
