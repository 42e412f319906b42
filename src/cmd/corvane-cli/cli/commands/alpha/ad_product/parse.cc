#include "cmd/corvane-cli/cli/commands/alpha/ad_product/parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;
using errors::Result;
using lib::unicode::Quote;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

errors::Error Syntax(std::string_view text) { return errors::New("parsing {}: invalid syntax", Quote(text)); }
errors::Error Range(std::string_view text) { return errors::New("parsing {}: value out of range", Quote(text)); }

// A decimal or exponent number with an optional sign, or inf/infinity/nan in
// any case.
Result<double> ParseFloat(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string word = lib::unicode::ToLower(body);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (body.empty() || body.front() == '+' || body.front() == '-') return errors::Fail(Syntax(text));
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ptr != body.data() + body.size() || ec == std::errc::invalid_argument) return errors::Fail(Syntax(text));
  if (ec == std::errc::result_out_of_range) return errors::Fail(Range(text));
  return negative ? -value : value;
}

// A signed decimal 64-bit integer.
Result<int64_t> ParseInt(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return errors::Fail(Syntax(text));
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ptr != digits.data() + digits.size() || ec == std::errc::invalid_argument) return errors::Fail(Syntax(text));
  if (ec == std::errc::result_out_of_range) return errors::Fail(Range(text));
  return value;
}

Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return errors::Fail(Syntax(text));
}

// An enumeration value by "<prefix><TEXT IN UPPER CASE>", other than 0.
template <typename Enum, typename Parse>
std::optional<Enum> ByNameEnding(std::string_view prefix, std::string_view text, Parse parse) {
  Enum value{};
  const std::string name = std::string(prefix) + Upper(text);
  if (!parse(name, &value) || static_cast<int>(value) == 0) return std::nullopt;
  return value;
}

struct Piece {
  std::string_view key;
  std::string_view value;
};

// The key=value pieces of `text`; a piece without "=" fails with "invalid
// <what> field <quoted piece>: expected key=value".
Result<std::vector<Piece>> Pieces(std::string_view text, std::string_view what) {
  std::vector<Piece> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = lib::unicode::TrimSpace(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      return errors::Fail(errors::New("invalid {} field {}: expected key=value", what, Quote(piece)));
    }
    out.push_back({lib::unicode::TrimSpace(piece.substr(0, eq)), lib::unicode::TrimSpace(piece.substr(eq + 1))});
  }
  return out;
}

template <typename T, typename Parse>
Result<std::vector<T>> EachOf(const std::vector<std::string>& texts, Parse parse) {
  std::vector<T> out;
  for (const std::string& text : texts) {
    auto one = parse(text);
    if (!one) return errors::Fail(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace

Result<v1::AdProductStatus> AdProductStatusFromString(std::string_view text) {
  if (text == "active") return v1::AD_PRODUCT_STATUS_ACTIVE;
  if (text == "inactive") return v1::AD_PRODUCT_STATUS_INACTIVE;
  return errors::Fail(errors::New("invalid status: {} (must be 'active' or 'inactive')", text));
}

Result<v1::AdProductDeliveryType> AdProductDeliveryTypeFromString(std::string_view text) {
  if (text == "guaranteed") return v1::AD_PRODUCT_DELIVERY_TYPE_GUARANTEED;
  if (text == "non_guaranteed") return v1::AD_PRODUCT_DELIVERY_TYPE_NON_GUARANTEED;
  return errors::Fail(errors::New("invalid delivery type: {} (must be 'guaranteed' or 'non_guaranteed')", text));
}

Result<v1::AdProductLineItemType> AdProductLineItemTypeFromString(std::string_view text) {
  auto value = ByNameEnding<v1::AdProductLineItemType>("AD_PRODUCT_LINE_ITEM_TYPE_", text,
                                                       &v1::AdProductLineItemType_Parse);
  if (!value) return errors::Fail(errors::New("invalid line item type: {}", text));
  return *value;
}

Result<v1::AdProductPricingModel> AdProductPricingModelFromString(std::string_view text) {
  auto value = ByNameEnding<v1::AdProductPricingModel>("AD_PRODUCT_PRICING_MODEL_", text,
                                                       &v1::AdProductPricingModel_Parse);
  if (!value) return errors::Fail(errors::New("invalid pricing model: {}", text));
  return *value;
}

Result<std::vector<v1::AdProductChannel>> AdProductChannelsFromStrings(const std::vector<std::string>& texts) {
  return EachOf<v1::AdProductChannel>(texts, [](const std::string& text) -> Result<v1::AdProductChannel> {
    auto value = ByNameEnding<v1::AdProductChannel>("AD_PRODUCT_CHANNEL_", text, &v1::AdProductChannel_Parse);
    if (!value) return errors::Fail(errors::New("invalid channel: {}", text));
    return *value;
  });
}

Result<v1::AdProductPricingOption> AdProductPricingOptionFromString(std::string_view text) {
  auto pieces = Pieces(text, "pricing option");
  if (!pieces) return errors::Fail(pieces.error());
  v1::AdProductPricingOption option;
  using Setter = void (v1::AdProductPricingOption::*)(double);
  struct Price {
    std::string_view key;
    Setter set;
  };
  static constexpr Price kPrices[] = {
      {"fixed_price", &v1::AdProductPricingOption::set_fixed_price},
      {"floor_price", &v1::AdProductPricingOption::set_floor_price},
      {"min_spend_per_package", &v1::AdProductPricingOption::set_min_spend_per_package},
  };
  for (const Piece& p : *pieces) {
    if (p.key == "id") {
      option.set_pricing_option_id(std::string(p.value));
      continue;
    }
    if (p.key == "model") {
      auto model = AdProductPricingModelFromString(p.value);
      if (!model) return errors::Fail(model.error());
      option.set_pricing_model(*model);
      continue;
    }
    if (p.key == "currency") {
      option.set_currency(std::string(p.value));
      continue;
    }
    const Price* price = nullptr;
    for (const Price& candidate : kPrices) {
      if (candidate.key == p.key) price = &candidate;
    }
    if (price == nullptr) return errors::Fail(errors::New("unknown pricing option field: {}", p.key));
    auto number = ParseFloat(p.value);
    if (!number) return errors::Fail(errors::Wrap(number.error(), "invalid {} {}", price->key, Quote(p.value)));
    (option.*(price->set))(*number);
  }
  return option;
}

Result<std::vector<v1::AdProductPricingOption>> AdProductPricingOptionsFromStrings(
    const std::vector<std::string>& texts) {
  return EachOf<v1::AdProductPricingOption>(
      texts, [](const std::string& text) { return AdProductPricingOptionFromString(text); });
}

Result<v1::AdProductGamAdUnit> AdProductGamAdUnitFromString(std::string_view text) {
  auto pieces = Pieces(text, "gam ad unit");
  if (!pieces) return errors::Fail(pieces.error());
  v1::AdProductGamAdUnit unit;
  for (const Piece& p : *pieces) {
    if (p.key == "id") {
      auto id = ParseInt(p.value);
      if (!id) return errors::Fail(errors::Wrap(id.error(), "invalid gam ad unit id {}", Quote(p.value)));
      unit.set_gam_ad_unit_id(*id);
    } else if (p.key == "include_descendants" || p.key == "is_excluded") {
      auto flag = ParseBool(p.value);
      if (!flag) return errors::Fail(errors::Wrap(flag.error(), "invalid {} {}", p.key, Quote(p.value)));
      if (p.key == "include_descendants") {
        unit.set_include_descendants(*flag);
      } else {
        unit.set_is_excluded(*flag);
      }
    } else {
      return errors::Fail(errors::New("unknown gam ad unit field: {}", p.key));
    }
  }
  if (unit.gam_ad_unit_id() == 0) return errors::Fail(errors::New("gam ad unit {} is missing an id", Quote(text)));
  return unit;
}

Result<std::vector<v1::AdProductGamAdUnit>> AdProductGamAdUnitsFromStrings(const std::vector<std::string>& texts) {
  return EachOf<v1::AdProductGamAdUnit>(texts,
                                        [](const std::string& text) { return AdProductGamAdUnitFromString(text); });
}

}  // namespace corvane::cli::commands
