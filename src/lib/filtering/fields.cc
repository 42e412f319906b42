#include "lib/filtering/fields.h"

namespace corvane::lib::filtering {
namespace {

// The boolean texts a filter may write, as the usual boolean parser reads them.
errors::Result<bool> ParseBool(const std::string& text) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return errors::Fail(errors::New("parsing {}: invalid syntax", Quote(text)));
}

}  // namespace

std::string PathToStr(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += Quote(path[i]);
  }
  return out;
}

errors::Result<std::shared_ptr<ExprString>> CoerceString(const ExprPtr& expr) {
  if (auto s = std::dynamic_pointer_cast<ExprString>(expr)) return s;
  return errors::Fail(errors::New("cannot coerce {} to string", expr->String()));
}

errors::Result<std::shared_ptr<ExprBool>> CoerceBool(const ExprPtr& expr) {
  auto s = std::dynamic_pointer_cast<ExprString>(expr);
  if (!s) return errors::Fail(errors::New("cannot coerce {} to bool", expr->String()));
  auto b = ParseBool(s->value);
  if (!b) return errors::Fail(errors::Wrap(b.error(), "parse bool"));
  return std::make_shared<ExprBool>(s->id, *b);
}

errors::Result<std::shared_ptr<ExprTimestamp>> CoerceTimestamp(const ExprPtr& expr) {
  auto call = std::dynamic_pointer_cast<ExprCall>(expr);
  if (!call || call->function != "timestamp") {
    return errors::Fail(errors::New("cannot coerce {} to timestamp", expr->String()));
  }
  if (call->args.size() != 1) {
    return errors::Fail(
        errors::New("timestamp() takes 1 argument, got {} in {}", call->args.size(), call->String()));
  }
  auto s = std::dynamic_pointer_cast<ExprString>(call->args[0]);
  if (!s) {
    return errors::Fail(
        errors::New("timestamp() takes a string argument, got {}", call->args[0]->String()));
  }
  auto t = ParseRFC3339(s->value);
  if (!t) return errors::Fail(errors::Wrap(t.error(), "parse timestamp"));
  return std::make_shared<ExprTimestamp>(s->id, s->value, *t);
}

StringFieldDecl StringFieldDecl::CoerceEnum(std::map<std::string, std::string> table) const {
  StringFieldDecl out = *this;
  out.coerce_fun_ = [previous = coerce_fun_, table = std::move(table)](
                        const ExprPtr& expr) -> errors::Result<std::shared_ptr<ExprString>> {
    auto s = previous(expr);
    if (!s) return s;
    auto it = table.find((*s)->value);
    if (it == table.end()) return errors::Fail(errors::New("invalid enum value `{}`", (*s)->value));
    return std::make_shared<ExprString>((*s)->id, it->second);
  };
  return out;
}

StringFieldDecl StringField(std::vector<std::string> path) {
  return StringFieldDecl(std::move(path), CoerceString);
}

BoolFieldDecl BoolField(std::vector<std::string> path) { return BoolFieldDecl(std::move(path), CoerceBool); }

TimestampFieldDecl TimestampField(std::vector<std::string> path) {
  return TimestampFieldDecl(std::move(path), CoerceTimestamp);
}

}  // namespace corvane::lib::filtering
