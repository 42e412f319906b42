#include "lib/snowflake/snowflake.h"

#include <memory>

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::lib::snowflake {
namespace {

struct Values {
  std::shared_ptr<const RE2> identifier =
      resource::MustCompile(R"(^[A-Za-z_][A-Za-z0-9_$]*(?:\.[A-Za-z_][A-Za-z0-9_$]*)?$)");
};

constinit setup::Slot<Values> values("snowflake", setup::MakeDefault<Values>);

}  // namespace

std::string QuoteLiteral(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

const RE2& IdentifierPattern() { return *values.Get().identifier; }

}  // namespace corvane::lib::snowflake
