#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/sdktemplate/bundle_config.h"
#include "lib/sdktemplate/template_data.h"
#include "lib/sdktemplate/templates.h"

namespace corvane::lib::sdktemplate {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(WrapperTemplatesTest, EveryEmbeddedFileParsesIntoOneSet) {
  std::vector<std::string> files;
  for (const embed::File& f : WrapperTemplateFiles()) files.emplace_back(f.name);
  EXPECT_THAT(files, ::testing::ElementsAre("pub.ts.tmpl", "features/analytics.ts.tmpl",
                                            "features/bot_detection.ts.tmpl", "features/contextual.ts.tmpl",
                                            "features/eid_delivery.ts.tmpl", "features/gam_reporting.ts.tmpl",
                                            "features/geo_routing.ts.tmpl", "features/secure_signals.ts.tmpl",
                                            "features/source_check.ts.tmpl", "features/split_test.ts.tmpl"));
  const gotemplate::Template& set = WrapperTemplate();
  EXPECT_EQ(set.Name(), "pub.ts.tmpl");
  std::vector<std::string> names = set.TemplateNames();
  std::set<std::string> parsed(names.begin(), names.end());
  for (const std::string& f : files) {
    std::string base = f.substr(f.rfind('/') + 1);
    EXPECT_TRUE(parsed.count(base)) << base;
  }
  // Every slot the skeleton calls is defined by a feature file.
  for (const char* slot :
       {"secureSignalsImports", "analyticsImports", "botDetectionImports", "geoRoutingImports", "splitTestImports",
        "eidDeliveryImports", "gamReportingImports", "sourceCheckImports", "analyticsFunctions", "botDetectionGuard",
        "geoRoutingHost", "contextualOption", "sourceCheck", "splitTest", "eidDelivery", "secureSignalsInstall",
        "analyticsInit", "gamReporting"}) {
    EXPECT_TRUE(parsed.count(slot)) << slot;
  }
}

TemplateData Data(void (*change)(TemplateConfig&) = nullptr) {
  TemplateConfig c;
  c.host = "h.example";
  c.site = "s";
  c.node = "n";
  c.prebid_analytics_sample = kDefaultSampleRate;
  c.analytics_sample = kDefaultSampleRate;
  c.eid_delivery = "rtd";
  c.geo_routing = "regional";
  if (change) change(c);
  auto data = NewTemplateData(c);
  EXPECT_TRUE(data) << data.error().Message();
  return data ? *data : TemplateData();
}

TEST(WrapperTemplatesTest, SlotsEmitOnlyForTheirFeature) {
  struct Case {
    const char* name;
    void (*change)(TemplateConfig&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"defaults: rtd delivery and the configured host only",
       nullptr,
       {"lib/dist/core/prebid/rtd", "corvane.rtd = buildRTD(", "const host: string = __config.host;",
        "const isControlGroup: boolean = false;", "const sourceChecked: Promise<unknown> = Promise.resolve();"},
       {"addons/gpt", "isBot", "getGeoRouting", "setupAB", "pubProvidedId", "setGAMSignalEnrichment",
        "checkSourceExists", "initContextual", "initPrebidAnalytics", "{{", "/*"}},
      {"secure signals",
       [](TemplateConfig& c) { c.enable_secure_signals = true; },
       {"import \"@corvane/web-sdk/lib/dist/addons/gpt\";", "corvaneMessage(\"Enabling secure signals\");",
        "sdk.installGPTSecureSignals();"},
       {}},
      {"bot detection",
       [](TemplateConfig& c) { c.enable_bot_detection = true; },
       {"import { isBot } from", "corvaneMessage(\"Bot detected — skipping Corvane initialization\");\n    return;"},
       {"initPrebidAnalytics"}},
      {"multi-region geo routing",
       [](TemplateConfig& c) { c.geo_routing = "multi-region"; },
       {"getGeoRouting(corvane.countryCode) || __config.host", "corvaneMessage(\"Multi-region host:\", host);"},
       {"const host: string = __config.host;"}},
      {"ppid delivery",
       [](TemplateConfig& c) { c.eid_delivery = "ppid"; },
       {"mergeIntoPubProvidedId", "targetingEventName", "window.addEventListener(targetingEventName"},
       {"buildRTD"}},
      {"no delivery",
       [](TemplateConfig& c) { c.eid_delivery = "none"; },
       {},
       {"buildRTD", "mergeIntoPubProvidedId"}},
      {"empty delivery reads as rtd",
       [](TemplateConfig& c) { c.eid_delivery = ""; },
       {"buildRTD"},
       {}},
      {"split test, source check, contextual and GAM reporting",
       [](TemplateConfig& c) {
         c.enable_split_test = true;
         c.enable_source_check = true;
         c.enable_contextual = true;
         c.enable_gam_reporting = true;
       },
       {"\"CORVANE_SPLIT_TEST\"", "{ id: \"production\", percentage: 95 }", "{ id: \"test\", percentage: 5 }",
        "corvaneMessage(\"Split test assignment\", assignment);", "checkSourceExists({ site, defaultSite",
        "    initContextual: true,\n", "setGAMSignalEnrichment({ control: isControlGroup"},
       {"const isControlGroup: boolean = false;"}},
      {"analytics with the prebid analytics part",
       [](TemplateConfig& c) { c.enable_analytics = true; },
       {"import { isBot } from", "bootstrapPrebidAnalytics(instance, pbjs", "flagEnabled(\"corvaneEnableAnalytics\")",
        "flagEnabled(\"corvaneDebug\")", "CorvanePrebidAnalyticsV1", "_analytics_v1", "initPrebidAnalytics(sdk);"},
       {"if (isBot())"}},
      {"analytics with a prebid analytics sample of 0",
       [](TemplateConfig& c) {
         c.enable_analytics = true;
         c.prebid_analytics_sample = 0;
       },
       {"bootstrapPrebidAnalytics(instance, pbjs"},
       {"CorvanePrebidAnalyticsV1", "_analytics_v1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = RenderWrapper(Data(c.change));
    ASSERT_TRUE(out) << out.error().Message();
    for (const std::string& s : c.present) EXPECT_THAT(*out, HasSubstr(s));
    for (const std::string& s : c.absent) EXPECT_THAT(*out, Not(HasSubstr(s)));
  }
}

TEST(TemplateDataTest, InjectedConfigurationObject) {
  struct Case {
    const char* name;
    void (*change)(TemplateConfig&);
    std::string json;
  };
  const Case cases[] = {
      {"required keys and both samples always",
       nullptr,
       R"({"host":"h.example","site":"s","node":"n","prebidAnalyticsSample":0.1,"analyticsSample":0.1})"},
      {"optional keys in order",
       [](TemplateConfig& c) {
         c.integration = "i";
         c.timeout = std::chrono::seconds(1);
         c.prebid_global = "pb";
         c.analytics_host = "a";
         c.tcfeu_vendor_id = "7";
         c.tcfca_vendor_id = "8";
         c.prebid_analytics_sample = 0;
         c.analytics_sample = 1;
       },
       R"({"host":"h.example","site":"s","node":"n","integration":"i","timeout":"1000","prebidGlobal":"pb",)"
       R"("analyticsHost":"a","tcfeuVendorID":"7","tcfcaVendorID":"8","prebidAnalyticsSample":0,"analyticsSample":1})"},
      {"timeout truncated to whole milliseconds",
       [](TemplateConfig& c) { c.timeout = std::chrono::microseconds(1500); },
       R"({"host":"h.example","site":"s","node":"n","timeout":"1","prebidAnalyticsSample":0.1,"analyticsSample":0.1})"},
      {"a timeout under a millisecond is 0",
       [](TemplateConfig& c) { c.timeout = std::chrono::microseconds(999); },
       R"({"host":"h.example","site":"s","node":"n","timeout":"0","prebidAnalyticsSample":0.1,"analyticsSample":0.1})"},
      {"apostrophes, backslashes, HTML and line separators",
       [](TemplateConfig& c) {
         c.site = "it's";
         c.node = "a\\b\"</script>&\xE2\x80\xA8";
         c.prebid_analytics_sample = 1e-7;
       },
       R"({"host":"h.example","site":"it\u0027s","node":"a\u005c\u005cb\u005c"\u005cu003c/script\u005cu003e)"
       R"(\u005cu0026\u005cu2028","prebidAnalyticsSample":1e-7,"analyticsSample":0.1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Data(c.change).config_json, c.json);
  }
}

TEST(TemplateDataTest, ChecksDeliveryAndRates) {
  struct Case {
    void (*change)(TemplateConfig&);
    std::string error;
  };
  const Case cases[] = {
      {[](TemplateConfig& c) { c.eid_delivery = "RTD"; }, "invalid eid delivery \"RTD\", want one of [none rtd ppid]"},
      {[](TemplateConfig& c) { c.prebid_analytics_sample = 1.5; },
       "invalid prebid analytics sample 1.5, want a rate between 0 and 1"},
      {[](TemplateConfig& c) { c.analytics_sample = -0.25; },
       "invalid analytics sample -0.25, want a rate between 0 and 1"},
      {[](TemplateConfig& c) { c.analytics_sample = std::nan(""); },
       "invalid analytics sample NaN, want a rate between 0 and 1"},
  };
  for (const Case& c : cases) {
    TemplateConfig config;
    config.prebid_analytics_sample = config.analytics_sample = kDefaultSampleRate;
    c.change(config);
    auto data = NewTemplateData(config);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().Message(), c.error);
  }
}

TEST(TemplateDataTest, PrebidAnalyticsNeedsAnalyticsAndARate) {
  EXPECT_FALSE(Data().enable_prebid_analytics);
  EXPECT_TRUE(Data([](TemplateConfig& c) { c.enable_analytics = true; }).enable_prebid_analytics);
  EXPECT_FALSE(Data([](TemplateConfig& c) {
                 c.enable_analytics = true;
                 c.prebid_analytics_sample = 0;
               }).enable_prebid_analytics);
}

TEST(TemplateConfigTest, TimeoutAndSamples) {
  FileConfig f;
  f.timeout = "1m30s";
  f.analytics_sample = 0;
  auto c = ToTemplateConfig(f);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->timeout, std::chrono::seconds(90));
  EXPECT_EQ(c->prebid_analytics_sample, kDefaultSampleRate);
  EXPECT_EQ(c->analytics_sample, 0);
  f.timeout = "fast";
  c = ToTemplateConfig(f);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "parse timeout: time: invalid duration \"fast\"");
}

TEST(BundleConfigTest, DecodesStrictly) {
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"null", "config file f.json holds no JSON object"},
      {"[]", "parse config file: json: cannot unmarshal array into a configuration object"},
      {"\"text\"", "parse config file: json: cannot unmarshal string into a configuration object"},
      {"", "parse config file: unexpected end of JSON input"},
      {" \n", "parse config file: unexpected end of JSON input"},
      {"{\"host\":\"h\"}{\"host\":\"i\"}", "config file f.json has trailing content after the JSON object"},
      {"{\"host\":\"h\"} x", "config file f.json has trailing content after the JSON object"},
      {"{\"host\":\"h\"} \n\t\n", ""},
      {"{\"hots\":\"h\"}", "parse config file: json: unknown field \"hots\""},
      {"{\"host\":5}", "parse config file: json: cannot unmarshal number 5 into field \"host\" of type string"},
      {"{\"enable_analytics\":\"yes\"}",
       "parse config file: json: cannot unmarshal string into field \"enable_analytics\" of type bool"},
      {"{\"analytics_sample\":{}}",
       "parse config file: json: cannot unmarshal object into field \"analytics_sample\" of type float64"},
      {"{\"analytics_sample\":1e400}",
       "parse config file: number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = DecodeBundleConfig(c.text, "f.json");
    if (c.error.empty()) {
      EXPECT_TRUE(config) << config.error().Message();
    } else {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error().Message(), c.error);
    }
  }
  auto syntax = DecodeBundleConfig("{\"host\":", "f.json");
  ASSERT_FALSE(syntax);
  EXPECT_THAT(syntax.error().Message(), ::testing::StartsWith("parse config file: parse error at line 1"));
}

TEST(BundleConfigTest, KeysIgnoreCaseAndTheLastRepeatWins) {
  auto config = DecodeBundleConfig(
      R"({"HOST":"a","Host":"b","host":"c","Site":"s","prebid_analytics_sample":0,"analytics_sample":0.5,)"
      R"("analytics_sample":null,"Enable_Contextual":true,"node":null})",
      "f.json");
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->host, "c");
  EXPECT_EQ(config->site, "s");
  EXPECT_EQ(config->prebid_analytics_sample, 0.0);
  EXPECT_FALSE(config->analytics_sample.has_value());
  EXPECT_TRUE(config->enable_contextual);
  EXPECT_EQ(config->node, "");
}

TEST(BundleConfigTest, ResolveModesFillsAndChecks) {
  FileConfig c;
  EXPECT_FALSE(ResolveModes(c));
  EXPECT_EQ(c.eid_delivery, "rtd");
  EXPECT_EQ(c.geo_routing, "regional");
  c.eid_delivery = "RTD";
  EXPECT_EQ(ResolveModes(c).Message(), "invalid eid_delivery \"RTD\", want one of none, rtd, ppid");
  c.eid_delivery = "ppid";
  c.geo_routing = "global";
  EXPECT_EQ(ResolveModes(c).Message(), "invalid geo_routing \"global\", want one of regional, multi-region");
}

TEST(BundleConfigTest, ExampleReadsBackAsTheDefaults) {
  EXPECT_EQ(ExampleConfigText(),
            "{\n"
            "  \"host\": \"edge.example.com\",\n"
            "  \"site\": \"\",\n"
            "  \"node\": \"\",\n"
            "  \"timeout\": \"1s\",\n"
            "  \"prebid_global\": \"pbjs\",\n"
            "  \"enable_secure_signals\": false,\n"
            "  \"enable_bot_detection\": false,\n"
            "  \"enable_analytics\": false,\n"
            "  \"enable_split_test\": false,\n"
            "  \"enable_gam_reporting\": false,\n"
            "  \"enable_source_check\": false,\n"
            "  \"enable_contextual\": false,\n"
            "  \"prebid_analytics_sample\": null,\n"
            "  \"analytics_sample\": null,\n"
            "  \"eid_delivery\": \"rtd\",\n"
            "  \"geo_routing\": \"regional\"\n"
            "}\n");
  auto config = DecodeBundleConfig(ExampleConfigText(), "example.json");
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->host, kExampleHost);
  EXPECT_EQ(config->timeout, "1s");
  EXPECT_FALSE(config->prebid_analytics_sample.has_value());
}

}  // namespace
}  // namespace corvane::lib::sdktemplate
