#include "lib/filtering/expr.h"

namespace corvane::lib::filtering {
namespace {

std::string Join(const std::vector<ExprPtr>& args, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += sep;
    out += args[i]->String();
  }
  return out;
}

}  // namespace

std::shared_ptr<ExprString> String(NodeID id, std::string value) {
  return std::make_shared<ExprString>(id, std::move(value));
}

std::string ExprString::String() const { return Quote(value); }

std::string ExprDuration::String() const { return "duration(" + Quote(str) + ")"; }

std::string ExprTimestamp::String() const { return "timestamp(" + Quote(str) + ")"; }

std::string ExprField::String() const {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  return out;
}

std::string ExprCall::String() const {
  const std::string& f = function;
  if (f == "=" || f == "!=" || f == "<" || f == "<=" || f == ">" || f == ">=") {
    if (args.size() >= 2) return args[0]->String() + " " + f + " " + args[1]->String();
  } else if (f == ":") {
    if (args.size() >= 2) return args[0]->String() + ":" + args[1]->String();
  } else if (f == "AND" || f == "OR") {
    return "(" + Join(args, " " + f + " ") + ")";
  } else if (f == "NOT") {
    if (!args.empty()) return "(NOT " + args[0]->String() + ")";
  } else if (f == "FUZZY") {
    if (args.empty()) return "";
    if (args.size() == 1) return args[0]->String();
    return "(" + Join(args, " ") + ")";
  }
  return f + "(" + Join(args, ", ") + ")";
}

errors::Error ExprCall::RecurseTransform(const Transform& transform) {
  for (ExprPtr& arg : args) {
    auto out = ApplyTransform(arg, transform);
    if (!out) return out.error();
    arg = *out;
  }
  return {};
}

errors::Result<ExprPtr> ApplyTransform(const ExprPtr& node, const Transform& transform) {
  bool recurse = true;
  auto out = transform(node, &recurse);
  if (!out) return errors::Fail(errors::Wrap(out.error(), "Applying transform"));
  if (recurse && *out) {
    if (errors::Error err = (*out)->RecurseTransform(transform)) return errors::Fail(err);
  }
  return *out;
}

}  // namespace corvane::lib::filtering
