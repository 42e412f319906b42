#include "lib/sdktemplate/template_data.h"

#include <charconv>
#include <cmath>

#include "lib/jsonw/writer.h"
#include "lib/timex/duration.h"
#include "lib/unicode/unicode.h"

namespace corvane::lib::sdktemplate {
namespace {

// The identifier-delivery values the templates accept; empty means "rtd".
constexpr std::string_view kAcceptedEidDelivery[] = {"", "none", "rtd", "ppid"};

// A number as JSON writes a float: the shortest form that reads back the
// same, with an exponent only below 1e-6 or from 1e21 ("1e-7", "1e+21").
std::string JsonNumber(double f) {
  double a = std::fabs(f);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exponent) {
    size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  }
  return out;
}

// A number as a message prints it ("1.5", "1e+21", "NaN").
std::string FormatNumber(double f) { return gotemplate::Value(f).Format(); }

errors::Error CheckRate(std::string_view name, double rate) {
  if (!(rate >= 0 && rate <= 1)) {
    return errors::New("invalid {} {}, want a rate between 0 and 1", name, FormatNumber(rate));
  }
  return errors::Error();
}

// The injected configuration object as compact JSON, keys in a fixed order.
std::string ConfigObject(const TemplateConfig& c) {
  std::string out = "{";
  auto member = [&out](std::string_view key, const std::string& value) {
    if (out.size() > 1) out += ',';
    out += jsonw::Quote(key) + ":" + value;
  };
  auto text = [&member](std::string_view key, const std::string& value, bool omit_empty) {
    if (omit_empty && value.empty()) return;
    member(key, jsonw::Quote(value));
  };
  text("host", c.host, false);
  text("site", c.site, false);
  text("node", c.node, false);
  text("integration", c.integration, true);
  if (c.timeout.count() > 0) {
    text("timeout", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.timeout).count()), true);
  }
  text("prebidGlobal", c.prebid_global, true);
  text("analyticsHost", c.analytics_host, true);
  text("tcfeuVendorID", c.tcfeu_vendor_id, true);
  text("tcfcaVendorID", c.tcfca_vendor_id, true);
  member("prebidAnalyticsSample", JsonNumber(c.prebid_analytics_sample));
  member("analyticsSample", JsonNumber(c.analytics_sample));
  return out + "}";
}

// The JSON text made safe to stand between apostrophes in a script string
// literal whose value is the text itself.
std::string ForStringLiteral(std::string_view json) {
  std::string out;
  for (char c : json) {
    if (c == '\\') {
      out += "\\u005c";
    } else if (c == '\'') {
      out += "\\u0027";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

errors::Result<TemplateConfig> ToTemplateConfig(const FileConfig& f) {
  TemplateConfig c;
  if (!f.timeout.empty()) {
    auto timeout = timex::ParseDuration(f.timeout);
    if (!timeout) return errors::Fail(errors::Wrap(timeout.error(), "parse timeout"));
    c.timeout = *timeout;
  }
  c.prebid_analytics_sample = f.prebid_analytics_sample.value_or(kDefaultSampleRate);
  c.analytics_sample = f.analytics_sample.value_or(kDefaultSampleRate);
  c.host = f.host;
  c.site = f.site;
  c.node = f.node;
  c.integration = f.integration;
  c.prebid_global = f.prebid_global;
  c.tcfeu_vendor_id = f.tcfeu_vendor_id;
  c.tcfca_vendor_id = f.tcfca_vendor_id;
  c.enable_secure_signals = f.enable_secure_signals;
  c.enable_bot_detection = f.enable_bot_detection;
  c.enable_analytics = f.enable_analytics;
  c.enable_split_test = f.enable_split_test;
  c.enable_gam_reporting = f.enable_gam_reporting;
  c.enable_source_check = f.enable_source_check;
  c.enable_contextual = f.enable_contextual;
  c.eid_delivery = f.eid_delivery;
  c.geo_routing = f.geo_routing;
  return c;
}

errors::Result<TemplateData> NewTemplateData(const TemplateConfig& c) {
  bool accepted = false;
  for (std::string_view v : kAcceptedEidDelivery) accepted = accepted || v == c.eid_delivery;
  if (!accepted) {
    return errors::Fail(errors::New("invalid eid delivery {}, want one of [none rtd ppid]", unicode::Quote(c.eid_delivery)));
  }
  if (errors::Error err = CheckRate("prebid analytics sample", c.prebid_analytics_sample)) return errors::Fail(err);
  if (errors::Error err = CheckRate("analytics sample", c.analytics_sample)) return errors::Fail(err);

  TemplateData d;
  d.config_json = ForStringLiteral(ConfigObject(c));
  d.enable_secure_signals = c.enable_secure_signals;
  d.enable_bot_detection = c.enable_bot_detection;
  d.enable_analytics = c.enable_analytics;
  d.enable_prebid_analytics = c.enable_analytics && c.prebid_analytics_sample > 0;
  d.enable_split_test = c.enable_split_test;
  d.enable_gam_reporting = c.enable_gam_reporting;
  d.enable_source_check = c.enable_source_check;
  d.enable_contextual = c.enable_contextual;
  d.geo_routing = c.geo_routing;
  d.eid_delivery = c.eid_delivery.empty() ? "rtd" : c.eid_delivery;
  return d;
}

}  // namespace corvane::lib::sdktemplate
