// From a bundle configuration to what the wrapper templates see:
//
//   FileConfig --ToTemplateConfig--> TemplateConfig --NewTemplateData--> TemplateData
//
// `TemplateData::config_json` is the configuration object injected into the
// wrapper, ready to stand between apostrophes in a script string literal.
#ifndef CORVANE_LIB_SDKTEMPLATE_TEMPLATE_DATA_H_
#define CORVANE_LIB_SDKTEMPLATE_TEMPLATE_DATA_H_

#include <chrono>
#include <string>
#include <tuple>

#include "lib/errors/errors.h"
#include "lib/gotemplate/value.h"
#include "lib/sdktemplate/bundle_config.h"

namespace corvane::lib::sdktemplate {

// The sampling rate of an absent sample.
inline constexpr double kDefaultSampleRate = 0.1;

struct TemplateConfig {
  std::string host;
  std::string site;
  std::string node;
  std::string integration;
  std::chrono::nanoseconds timeout{0};  // 0: none
  std::string prebid_global;
  std::string analytics_host;  // no key in FileConfig; empty on the command line
  std::string tcfeu_vendor_id;
  std::string tcfca_vendor_id;
  bool enable_secure_signals = false;
  bool enable_bot_detection = false;
  bool enable_analytics = false;
  bool enable_split_test = false;
  bool enable_gam_reporting = false;
  bool enable_source_check = false;
  bool enable_contextual = false;
  double prebid_analytics_sample = 0;
  double analytics_sample = 0;
  std::string eid_delivery;
  std::string geo_routing;
};

struct TemplateData {
  std::string config_json;
  bool enable_secure_signals = false;
  bool enable_bot_detection = false;
  bool enable_analytics = false;
  bool enable_prebid_analytics = false;
  bool enable_split_test = false;
  bool enable_gam_reporting = false;
  bool enable_source_check = false;
  bool enable_contextual = false;
  std::string geo_routing;
  std::string eid_delivery;

  static constexpr std::string_view kTemplateTypeName = "sdktemplate.TemplateData";
  static constexpr auto TemplateFields() {
    namespace gt = lib::gotemplate;
    using D = TemplateData;
    return std::tuple{
        gt::Field("ConfigJSON", &D::config_json),
        gt::Field("EnableSecureSignals", &D::enable_secure_signals),
        gt::Field("EnableBotDetection", &D::enable_bot_detection),
        gt::Field("EnableAnalytics", &D::enable_analytics),
        gt::Field("EnablePrebidAnalytics", &D::enable_prebid_analytics),
        gt::Field("EnableSplitTest", &D::enable_split_test),
        gt::Field("EnableGamReporting", &D::enable_gam_reporting),
        gt::Field("EnableSourceCheck", &D::enable_source_check),
        gt::Field("EnableContextual", &D::enable_contextual),
        gt::Field("GeoRouting", &D::geo_routing),
        gt::Field("EidDelivery", &D::eid_delivery),
    };
  }
};

// Parses the timeout text (failure "parse timeout: ..."), gives absent
// samples the default rate and copies the rest.
errors::Result<TemplateConfig> ToTemplateConfig(const FileConfig& config);

// Checks the identifier delivery and both samples, then builds the injected
// configuration object and the feature switches.
errors::Result<TemplateData> NewTemplateData(const TemplateConfig& config);

}  // namespace corvane::lib::sdktemplate

#endif  // CORVANE_LIB_SDKTEMPLATE_TEMPLATE_DATA_H_
