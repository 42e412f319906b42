// A repeatable flag whose every value is kept whole, commas included: the
// command-line layer splits list flags at commas, which would cut a pricing
// option or an ad unit ("id=opt-1,model=cpm") into pieces.
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_FLAGS_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_FLAGS_H_

#include <string>
#include <vector>

#include "lib/cli/command.h"

namespace corvane::cli::commands {

// One value per occurrence of the flag, in order.
struct WholeValues {
  std::vector<std::string> values;
};

}  // namespace corvane::cli::commands

namespace corvane::lib::cli::internal {

// The layer's binding for WholeValues: every text as given, never split; an
// empty text gives no value, as for the other list flags.
template <>
class FieldBinding<corvane::cli::commands::WholeValues> final : public Binding {
 public:
  FieldBinding(corvane::cli::commands::WholeValues* target, bool) : target_(target) {}
  errors::Error Set(const std::vector<std::string>& texts) override {
    std::vector<std::string> values;
    for (const std::string& text : texts) {
      if (!text.empty()) values.push_back(text);
    }
    target_->values = std::move(values);
    return errors::Error();
  }
  bool IsList() const override { return true; }

 private:
  corvane::cli::commands::WholeValues* target_;
};

}  // namespace corvane::lib::cli::internal

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_ALPHA_AD_PRODUCT_FLAGS_H_
